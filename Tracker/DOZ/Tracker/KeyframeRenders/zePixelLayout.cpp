/*
 * Provides tables of pixel copy routines, one template instance for each pairing of layout and
 * orientation. The table index is decoded at compile time into pixel sizes and a swap flag, so the
 * inner loops carry no run-time decisions about layout. Destinations are written front to back
 * while the matching source pixel is computed, which is how flips and mirrors come about.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zePixelLayout.h"

#include <cstring>

namespace ZE {

namespace {

// The source pixel that lands on destination pixel (x, y).
template <int Orientation>
inline const uint8_t* sourcePixel(const uint8_t* source, int x, int y, int width, int height, int pixelSize) {
    // Bit 1 is set in both the mirror (2) and the half turn (3). In a 4 x 3 picture of 3-byte
    // pixels, a half turn takes destination (0, 0) from column 3, row 2, at byte (2 * 4 + 3) * 3 =
    // 33.
    const int sx = (Orientation & 2) ? width - 1 - x : x;
    const int sy = (Orientation == ZE_PIXEL_FLIP_VERTICAL || Orientation == ZE_PIXEL_HALF_TURN) ? height - 1 - y : y;
    return source + (static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)) * pixelSize;
}

template <int SourceSize, int DestinationSize, bool Swap>
inline void convertPixel(uint8_t* d, const uint8_t* s) {
    // Source and destination must not be the same memory: with a swap, s[0] is still read after
    // d[0] has been written.
    d[0] = Swap ? s[2] : s[0];
    d[1] = s[1];
    d[2] = Swap ? s[0] : s[2];
    if (DestinationSize == 4) d[3] = SourceSize == 4 ? s[3] : 255;
}

template <int SourceSize, int DestinationSize, bool Swap, int Orientation, bool Grey>
void convert(uint8_t* grey, uint8_t* destination, const uint8_t* source, int width, int height) {
    // Also protects the memcpy below, where a negative size cast to size_t would become huge.
    if (width <= 0 || height <= 0) return;
    // With nothing to rearrange the picture is copied as one block; a grey plane rules this out
    // because it needs every pixel visited.
    if (SourceSize == DestinationSize && !Swap && Orientation == ZE_PIXEL_AS_IS && !Grey) {
        std::memcpy(destination, source, static_cast<size_t>(width) * static_cast<size_t>(height) * SourceSize);
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = sourcePixel<Orientation>(source, x, y, width, height, SourceSize);
            convertPixel<SourceSize, DestinationSize, Swap>(destination, s);
            destination += DestinationSize;
            if (Grey) *grey++ = s[1];
        }
}

template <int Orientation>
void greyOnly(uint8_t* grey, const uint8_t* source, int width, int height, int sourcePixelSize) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *grey++ = sourcePixel<Orientation>(source, x, y, width, height, sourcePixelSize)[1];
}

constexpr int sourceSize(int row) { return (row & 8) ? 4 : 3; }
constexpr int destinationSize(int row) { return (row & 4) ? 4 : 3; }
// Red and blue trade places when exactly one side is BGR ordered. Row 9 (8 + 1) is RGBA to BGR and
// swaps; row 11 (8 + 2 + 1) is BGRA to BGR and does not.
constexpr bool swaps(int row) { return ((row >> 1) & 1) != (row & 1); }

template <int Row, int Orientation>
void copyEntry(uint8_t* destination, const uint8_t* source, int width, int height) {
    // The null grey pointer is never written, since the last template argument is false.
    convert<sourceSize(Row), destinationSize(Row), swaps(Row), Orientation, false>(nullptr, destination, source,
                                                                                   width, height);
}

template <int Row, int Orientation>
void copyWithGreyEntry(uint8_t* grey, uint8_t* destination, const uint8_t* source, int width, int height) {
    convert<sourceSize(Row), destinationSize(Row), swaps(Row), Orientation, true>(grey, destination, source, width,
                                                                                  height);
}

}  // namespace

// The four entries must follow the values of zePixelOrientation, which callers use as the column.
#define ZE_PIXEL_ROW(entry, row) {entry<row, 0>, entry<row, 1>, entry<row, 2>, entry<row, 3>}

// Each row must stand at its own index, as computed by pixelLayoutRow. Rows 0, 3, 12 and 15 keep
// the layout, so their first column is the block copy.
const zePixelCopy g_pixelCopy[kPixelLayoutRows][kPixelOrientations] = {
    ZE_PIXEL_ROW(copyEntry, 0),
    ZE_PIXEL_ROW(copyEntry, 1),
    ZE_PIXEL_ROW(copyEntry, 2),
    ZE_PIXEL_ROW(copyEntry, 3),
    ZE_PIXEL_ROW(copyEntry, 4),
    ZE_PIXEL_ROW(copyEntry, 5),
    ZE_PIXEL_ROW(copyEntry, 6),
    ZE_PIXEL_ROW(copyEntry, 7),
    ZE_PIXEL_ROW(copyEntry, 8),
    ZE_PIXEL_ROW(copyEntry, 9),
    ZE_PIXEL_ROW(copyEntry, 10),
    ZE_PIXEL_ROW(copyEntry, 11),
    ZE_PIXEL_ROW(copyEntry, 12),
    ZE_PIXEL_ROW(copyEntry, 13),
    ZE_PIXEL_ROW(copyEntry, 14),
    ZE_PIXEL_ROW(copyEntry, 15)};

const zePixelCopyWithGrey g_pixelCopyWithGrey[kPixelLayoutRows][kPixelOrientations] = {
    ZE_PIXEL_ROW(copyWithGreyEntry, 0),
    ZE_PIXEL_ROW(copyWithGreyEntry, 1),
    ZE_PIXEL_ROW(copyWithGreyEntry, 2),
    ZE_PIXEL_ROW(copyWithGreyEntry, 3),
    ZE_PIXEL_ROW(copyWithGreyEntry, 4),
    ZE_PIXEL_ROW(copyWithGreyEntry, 5),
    ZE_PIXEL_ROW(copyWithGreyEntry, 6),
    ZE_PIXEL_ROW(copyWithGreyEntry, 7),
    ZE_PIXEL_ROW(copyWithGreyEntry, 8),
    ZE_PIXEL_ROW(copyWithGreyEntry, 9),
    ZE_PIXEL_ROW(copyWithGreyEntry, 10),
    ZE_PIXEL_ROW(copyWithGreyEntry, 11),
    ZE_PIXEL_ROW(copyWithGreyEntry, 12),
    ZE_PIXEL_ROW(copyWithGreyEntry, 13),
    ZE_PIXEL_ROW(copyWithGreyEntry, 14),
    ZE_PIXEL_ROW(copyWithGreyEntry, 15)};

#undef ZE_PIXEL_ROW

// Needs no layout rows: green is the second byte in both orders, and the pixel size is passed at
// run time.
const zePixelGrey g_pixelGrey[kPixelOrientations] = {greyOnly<0>, greyOnly<1>, greyOnly<2>, greyOnly<3>};

}  // namespace ZE
