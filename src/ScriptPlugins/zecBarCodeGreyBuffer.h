#pragma once
// The grey copy of a rectangle of a capture picture that the barcode readers
// decode: one byte per pixel, rows packed, of the picture's size. Bytes
// outside the rectangle keep what they held.

#include <cstdint>
#include <vector>

namespace ZE {
struct zesImage;
}

namespace MOX {

struct zesBarCodeRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class zecBarCodeGreyBuffer {
public:
    enum class zeFillResult {
        Filled,  // the region (when it lies inside the picture) is copied
        NoPicture,  // no pixels, a width or height of 0, or no memory for the buffer
        UnknownFormat,  // a pixel format without a grey conversion
    };

    // Takes the picture's size (the buffer is remade when it changes) and
    // copies the region when it lies inside the picture; a region reaching out
    // of it copies nothing. The picture's rows are width x bits-per-pixel / 8
    // bytes (the luma plane's width for NV12), as the captures deliver them.
    // Grey values: the mean of the three colour bytes (RGB and BGR in 24 or 32
    // bits; the last three bytes for RGB32_1 and BGR32_1), the luma byte for NV12.
    zeFillResult fill(const ZE::zesImage& picture, const zesBarCodeRegion& region);

    const uint8_t* data() const { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    bool resize(int width, int height);

    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

}  // namespace MOX
