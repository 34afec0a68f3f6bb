#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include <atomic>

#include "src/ScriptPlugins/moxBarCodePlugin.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"

namespace MOX {

namespace {
std::atomic<int> g_trackingStarts{0};
}  // namespace

int startTrackingModule() {
    ++g_trackingStarts;
    return 0;
}

int startImageModule() { return startImagePlugin(); }

int startBarcodeModule() { return startBarCodePlugin(); }

int trackingModuleUsers() { return g_trackingStarts; }
int imageModuleUsers() { return imagePluginStarts(); }
int barcodeModuleUsers() { return barCodeModule().starts(); }

}  // namespace MOX
