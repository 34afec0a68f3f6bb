#pragma once
// The entry points of the image codecs module, libkelvra_imagecodecs.so: it
// encodes images with OpenCV's writers. The core loads it the first time it
// saves a format that its own code does not write, so that OpenCV's image
// codecs, and the libraries they bring, stay out of the player's start.

#include <cstddef>

#define KELVRA_IMAGECODECS_EXPORT __attribute__((visibility("default")))

extern "C" {

// Encodes 8-bit pixels (1 grey, 3 BGR or 4 BGRA channels, rows `step` bytes
// apart) in the format OpenCV's writer gives the extension ("tiff", no dot).
// On success returns 1 and hands out a block from malloc, which
// kelvraFreeEncodedImage releases. On failure returns 0 and writes the writer's
// error text, cut to errorSize, into error (empty when it only declined).
KELVRA_IMAGECODECS_EXPORT int kelvraEncodeImage(int width, int height, int channels, size_t step,
                                                const unsigned char* pixels, const char* extension,
                                                unsigned char** bytes, size_t* size, char* error, size_t errorSize);

KELVRA_IMAGECODECS_EXPORT void kelvraFreeEncodedImage(unsigned char* bytes);

}  // extern "C"

namespace ZE {

constexpr const char* kImageCodecsModuleFile = "libkelvra_imagecodecs.so";
constexpr const char* kEncodeImageSymbol = "kelvraEncodeImage";
constexpr const char* kFreeEncodedImageSymbol = "kelvraFreeEncodedImage";

}  // namespace ZE
