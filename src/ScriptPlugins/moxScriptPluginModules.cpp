/*
 * Forwards each module's start and start count to its plug-in, so callers need no plug-in header;
 * the barcode count is read straight from the module record.
 */
#include "src/ScriptPlugins/moxScriptPluginModules.h"

#include "src/ScriptPlugins/moxBarCodePlugin.h"
#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"

namespace MOX {

int startTrackingModule() { return startDOZPlugin(); }

int startImageModule() { return startImagePlugin(); }

int startBarcodeModule() { return startBarCodePlugin(); }

int trackingModuleUsers() { return dozPluginStarts(); }
int imageModuleUsers() { return imagePluginStarts(); }
int barcodeModuleUsers() { return barCodeModule().starts(); }

}  // namespace MOX
