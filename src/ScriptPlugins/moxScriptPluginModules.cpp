#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include <atomic>

#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"

namespace MOX {

namespace {
std::atomic<int> g_barcodeStarts{0};
}  // namespace

int startTrackingModule() { return startDOZPlugin(); }

int startImageModule() { return startImagePlugin(); }

int startBarcodeModule() {
    ++g_barcodeStarts;
    return 0;
}

int trackingModuleUsers() { return dozPluginStarts(); }
int imageModuleUsers() { return imagePluginStarts(); }
int barcodeModuleUsers() { return g_barcodeStarts; }

}  // namespace MOX
