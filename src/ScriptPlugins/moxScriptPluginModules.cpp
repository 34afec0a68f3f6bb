#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include <atomic>

namespace MOX {

namespace {
std::atomic<int> g_trackingStarts{0};
std::atomic<int> g_imageStarts{0};
std::atomic<int> g_barcodeStarts{0};
}  // namespace

int startTrackingModule() {
    ++g_trackingStarts;
    return 0;
}

int startImageModule() {
    ++g_imageStarts;
    return 0;
}

int startBarcodeModule() {
    ++g_barcodeStarts;
    return 0;
}

int trackingModuleUsers() { return g_trackingStarts; }
int imageModuleUsers() { return g_imageStarts; }
int barcodeModuleUsers() { return g_barcodeStarts; }

}  // namespace MOX
