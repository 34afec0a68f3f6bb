#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include <atomic>

#include "src/ScriptPlugins/moxBarCodePlugin.h"

namespace MOX {

namespace {
std::atomic<int> g_trackingStarts{0};
std::atomic<int> g_imageStarts{0};
}  // namespace

int startTrackingModule() {
    ++g_trackingStarts;
    return 0;
}

int startImageModule() {
    ++g_imageStarts;
    return 0;
}

int startBarcodeModule() { return startBarCodePlugin(); }

int trackingModuleUsers() { return g_trackingStarts; }
int imageModuleUsers() { return g_imageStarts; }
int barcodeModuleUsers() { return barCodeModule().starts(); }

}  // namespace MOX
