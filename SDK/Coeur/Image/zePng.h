#pragma once
// PNG images through libpng, into memory. Nothing here keeps state; any thread
// may use it.

#include <string>

#include <opencv2/core.hpp>

namespace ZE {

// Encodes an 8-bit grey, BGR or BGRA image (alpha kept) into out; false, with
// out untouched and the reason logged, on failure.
bool encodePng(const cv::Mat& image, std::string& out);

// Decodes a PNG file's bytes into an 8-bit image: grey, BGR, or BGRA when the
// file has alpha (grey with alpha included). False, with image untouched and
// the reason logged, on failure.
bool decodePng(const std::string& bytes, cv::Mat& image);

}  // namespace ZE
