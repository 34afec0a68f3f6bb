#pragma once
// Memory layouts of the pixels that the video devices, readers and writers of
// this layer hand over: rows top first, packed, with no padding between rows
// (one plane after the other for the planar layout).

#include <cstddef>
#include <cstdint>

namespace ZE {
namespace zePlatform {

enum class zePixelLayout : int {
    Gray8,  // one byte per pixel
    Rgb24,  // bytes R, G, B
    Bgr24,  // bytes B, G, R
    Rgba32,  // bytes R, G, B, A
    Bgra32,  // bytes B, G, R, A
    Argb32,  // bytes A, R, G, B
    Abgr32,  // bytes A, B, G, R
    Rgb565,  // little-endian 16-bit words, red in the high bits
    Bgr565,  // little-endian 16-bit words, blue in the high bits
    Rgb555,  // little-endian 16-bit words, red in bits 10-14
    Bgr555,  // little-endian 16-bit words, blue in bits 10-14
    Yuyv422,  // bytes Y0, U, Y1, V
    Uyvy422,  // bytes U, Y0, V, Y1
    Yuv420p,  // planes Y, U, V; chroma halved both ways (rounded up)
    Nv12,  // planes Y and interleaved U, V; chroma halved both ways (rounded up)
};

// Bytes of one width x height picture in the layout; 0 for a non-positive size.
size_t pixelLayoutFrameBytes(zePixelLayout layout, int32_t width, int32_t height);

}  // namespace zePlatform
}  // namespace ZE
