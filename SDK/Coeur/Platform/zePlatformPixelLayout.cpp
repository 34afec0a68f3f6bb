/*
 * Computes the size of a packed picture from its layout and dimensions, in size_t so that the
 * products are not limited to the range of int.
 */
#include "Coeur/Platform/zePlatformPixelLayout.h"

namespace ZE {
namespace zePlatform {

size_t pixelLayoutFrameBytes(zePixelLayout layout, int32_t width, int32_t height) {
    // Tested before the casts, which would turn a negative size into a huge one.
    if (width <= 0 || height <= 0) return 0;
    const size_t columns = static_cast<size_t>(width);
    const size_t rows = static_cast<size_t>(height);
    switch (layout) {
        case zePixelLayout::Gray8: return columns * rows;
        case zePixelLayout::Rgb24:
        case zePixelLayout::Bgr24: return 3 * columns * rows;
        case zePixelLayout::Rgba32:
        case zePixelLayout::Bgra32:
        case zePixelLayout::Argb32:
        case zePixelLayout::Abgr32: return 4 * columns * rows;
        case zePixelLayout::Rgb565:
        case zePixelLayout::Bgr565:
        case zePixelLayout::Rgb555:
        case zePixelLayout::Bgr555: return 2 * columns * rows;
        case zePixelLayout::Yuyv422:
        // An odd width still takes a whole pair: 5 columns give 4 * 3 = 12 bytes per row.
        case zePixelLayout::Uyvy422: return 4 * ((columns + 1) / 2) * rows;  // two pixels per four bytes
        case zePixelLayout::Yuv420p:
        // A 5x3 picture takes 15 bytes of Y and 2 * 3 * 2 = 12 of chroma, 27 in all.
        case zePixelLayout::Nv12: return columns * rows + 2 * ((columns + 1) / 2) * ((rows + 1) / 2);
    }
    return 0;
}

}  // namespace zePlatform
}  // namespace ZE
