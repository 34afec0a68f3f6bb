#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include <atomic>

#include "src/ScriptPlugins/moxImagePluginManager.h"

namespace MOX {

namespace {
std::atomic<int> g_trackingStarts{0};
std::atomic<int> g_barcodeStarts{0};
}  // namespace

int startTrackingModule() {
    ++g_trackingStarts;
    return 0;
}

int startImageModule() { return startImagePlugin(); }

int startBarcodeModule() {
    ++g_barcodeStarts;
    return 0;
}

int trackingModuleUsers() { return g_trackingStarts; }
int imageModuleUsers() { return imagePluginStarts(); }
int barcodeModuleUsers() { return g_barcodeStarts; }

}  // namespace MOX
