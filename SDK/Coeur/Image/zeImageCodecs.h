#pragma once
// The image formats of OpenCV's writers beyond BMP, JPEG and PNG (TIFF, WebP,
// JPEG 2000, OpenEXR, Radiance HDR, PBM/PGM/PPM, Sun raster...), encoded by the
// image codecs module. The module is loaded from one folder only, the running
// program's own, the first time it is needed.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {

// Encodes an 8-bit grey, BGR or BGRA image in the format OpenCV's writer gives
// the extension (no dot). False, with one logged line, when the module cannot
// be loaded; false when the writer refuses (its error text logged, if any).
bool encodeWithImageCodecs(const cv::Mat& image, const std::string& extension, std::string& bytes);

// The folder the module is loaded from; empty, the default, is the running
// program's folder. Tests point it at the build's bin folder. A module already
// loaded is set aside: the libraries it brings are not made to be unloaded.
void setImageCodecsFolder(const std::wstring& folder);

}  // namespace ZE
