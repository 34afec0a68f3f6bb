#pragma once

// Counted starts of the three script plug-in modules: tracking instances,
// image analysis (moxImagePluginManager.h) and barcodes. The tracking and
// image starts answer their plug-in's result; the barcode start 0.

namespace MOX {

int startTrackingModule();
int startImageModule();
int startBarcodeModule();

// The number of starts of each module (for tests).
int trackingModuleUsers();
int imageModuleUsers();
int barcodeModuleUsers();

}  // namespace MOX
