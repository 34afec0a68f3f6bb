#pragma once
// Copies of packed 8-bit colour pictures between the layouts RGB, BGR (3 bytes
// a pixel) and RGBA, BGRA (4 bytes), as they are or flipped on the way, with or
// without a grey plane (each source pixel's second byte, green in both orders)
// beside the colour copy. Rows follow each other without a gap. A caller picks
// a routine by layouts and orientation:
//   row = pixelLayoutRow(...), column = a zePixelOrientation.
// A 3-byte destination drops alpha; a 4-byte destination keeps the source's
// alpha or, from 3 bytes, gets 255.

#include <cstdint>

namespace ZE {

enum zePixelOrientation : int {
    ZE_PIXEL_AS_IS = 0,
    ZE_PIXEL_FLIP_VERTICAL = 1,    // rows in reverse order
    ZE_PIXEL_MIRROR = 2,           // each row's pixels in reverse order
    ZE_PIXEL_HALF_TURN = 3,        // all pixels in reverse order
};

constexpr int kPixelLayoutRows = 16;
constexpr int kPixelOrientations = 4;

// 8 x (source has 4 bytes) + 4 x (destination has 4 bytes) + 2 x (source is
// BGR ordered) + (destination is BGR ordered).
constexpr int pixelLayoutRow(bool source4, bool destination4, bool sourceBgr, bool destinationBgr) {
    return 8 * source4 + 4 * destination4 + 2 * sourceBgr + destinationBgr;
}

using zePixelCopy = void (*)(uint8_t* destination, const uint8_t* source, int width, int height);
using zePixelCopyWithGrey = void (*)(uint8_t* grey, uint8_t* destination, const uint8_t* source, int width,
                                     int height);
using zePixelGrey = void (*)(uint8_t* grey, const uint8_t* source, int width, int height, int sourcePixelSize);

extern const zePixelCopy g_pixelCopy[kPixelLayoutRows][kPixelOrientations];
extern const zePixelCopyWithGrey g_pixelCopyWithGrey[kPixelLayoutRows][kPixelOrientations];
// By orientation; the source pixel size is 3 or 4.
extern const zePixelGrey g_pixelGrey[kPixelOrientations];

}  // namespace ZE
