#pragma once

// Counted starts of the three script plug-in modules: tracking instances
// (moxDOZPluginManager.h), image analysis (moxImagePluginManager.h) and
// barcodes (moxBarCodePlugin.h). Each start answers its plug-in's result.

namespace MOX {

int startTrackingModule();
int startImageModule();
int startBarcodeModule();

// The number of starts of each module (for tests).
int trackingModuleUsers();
int imageModuleUsers();
int barcodeModuleUsers();

}  // namespace MOX
