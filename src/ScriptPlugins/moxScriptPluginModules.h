#pragma once

// Counted starts of the three script plug-in modules: tracking instances,
// image analysis and barcodes. The first two return 0; the barcode start is
// the barcode plug-in's (moxBarCodePlugin.h).

namespace MOX {

int startTrackingModule();
int startImageModule();
int startBarcodeModule();

// The number of starts of each module (for tests).
int trackingModuleUsers();
int imageModuleUsers();
int barcodeModuleUsers();

}  // namespace MOX
