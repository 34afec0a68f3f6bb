#pragma once
// JPEG images through libjpeg, from memory. A damaged or unsupported JPEG is
// logged at error level and gives a failure; the program goes on.
// Nothing here keeps state; any thread may use it.

#include <cstddef>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/Image/zeBitmap.h"

namespace ZE {

// Images with more pixels than this are refused before anything is allocated.
constexpr uint64_t ZE_JPEG_MAX_PIXELS = uint64_t(1) << 28;

// Decodes a grey or colour JPEG into a bitmap record: 8 bits per component,
// rows padded to 4 bytes, bottom row first, colour pixels blue, green, red.
// Null when the bytes are missing or do not hold a whole, sound JPEG.
zesBitmap* decodeJpeg(const void* bytes, size_t count);
// Reads the whole file (through readPackagedFile) and decodes it.
zesBitmap* readJpegFile(const std::wstring& path);
// Encodes an 8-bit grey, BGR or BGRA image (alpha dropped) at the given quality
// (1..100) into out; false, with out untouched, on failure.
bool encodeJpeg(const cv::Mat& image, int quality, std::string& out);

}  // namespace ZE
