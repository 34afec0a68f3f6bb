#pragma once

// Counted starts of the three script plug-in modules: tracking instances,
// image analysis (moxImagePluginManager.h) and barcodes (moxBarCodePlugin.h).
// The image and barcode starts answer their plug-in's result; the tracking one 0.

namespace MOX {

int startTrackingModule();
int startImageModule();
int startBarcodeModule();

// The number of starts of each module (for tests).
int trackingModuleUsers();
int imageModuleUsers();
int barcodeModuleUsers();

}  // namespace MOX
