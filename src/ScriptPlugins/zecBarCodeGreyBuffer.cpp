/*
 * Converts one region of a picture to 8-bit grey inside a buffer of the whole picture's size, so a
 * pixel keeps its coordinates. The fill first fits the buffer to the picture, then picks a
 * conversion from the pixel format, checks the region and writes its rows. Pixels outside the
 * region are not written and keep earlier values while the size stays the same.
 */
#include "src/ScriptPlugins/zecBarCodeGreyBuffer.h"

#include <cstring>
#include <new>

#include "Coeur/Image/zeImage.h"

namespace MOX {

namespace {

enum class zeGreyConversion { None, FirstThreeBytes, LastThreeBytes, LumaPlane };

// RGB and BGR orders share a case because a plain mean of three bytes does not depend on their
// order.
zeGreyConversion conversionOf(int32_t format) {
    switch (format) {
        case 3:  // RGB24
        case 4:  // BGR24
        case 7:  // RGB32
        case 23:  // BGR32
            return zeGreyConversion::FirstThreeBytes;
        case 34:  // RGB32_1
        case 35:  // BGR32_1
            return zeGreyConversion::LastThreeBytes;
        case 32:  // NV12
            return zeGreyConversion::LumaPlane;
        default: return zeGreyConversion::None;
    }
}

// The sums are 64-bit so that a large x plus width cannot overflow int and pass. At width 640, x
// 600 with 40 columns fits and x 601 does not.
bool regionInside(const zesBarCodeRegion& region, int width, int height) {
    return region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0 &&
           static_cast<int64_t>(region.x) + region.width <= width &&
           static_cast<int64_t>(region.y) + region.height <= height;
}

}  // namespace

bool zecBarCodeGreyBuffer::resize(int width, int height) {
    if (width == m_width && height == m_height) return true;
    try {
        m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        // Releases the old storage; the zero size makes the next call try to allocate again.
        m_pixels = std::vector<uint8_t>();
        m_width = 0;
        m_height = 0;
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

zecBarCodeGreyBuffer::zeFillResult zecBarCodeGreyBuffer::fill(const ZE::zesImage& picture,
                                                              const zesBarCodeRegion& region) {
    const uint8_t* pixels = picture.pixels();
    const int width = picture.width();
    const int height = picture.height();
    if (pixels == nullptr || width <= 0 || height <= 0 || !resize(width, height)) return zeFillResult::NoPicture;
    const zeGreyConversion conversion = conversionOf(picture.format);
    if (conversion == zeGreyConversion::None) return zeFillResult::UnknownFormat;
    // A region outside the picture still counts as filled, but no pixel is written.
    if (!regionInside(region, width, height)) return zeFillResult::Filled;

    // NV12 starts with a plane of one luma byte per pixel, so the chroma after it is never read.
    const size_t bytesPerPixel = conversion == zeGreyConversion::LumaPlane
                                     ? 1
                                     : static_cast<size_t>(ZE::pixelFormatBitsPerPixel(picture.format)) / 8;
    // Rows are taken as packed, with no padding between them.
    const size_t rowBytes = bytesPerPixel * static_cast<size_t>(width);
    const size_t first = conversion == zeGreyConversion::LastThreeBytes ? 1 : 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        const uint8_t* source =
            pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(region.x) * bytesPerPixel;
        uint8_t* target = m_pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) + region.x;
        if (conversion == zeGreyConversion::LumaPlane) {
            std::memcpy(target, source, static_cast<size_t>(region.width));
            continue;
        }
        for (int x = 0; x < region.width; ++x, source += bytesPerPixel) {
            // The sum reaches at most 765, too much for a byte; 200, 100 and 31 give 331 / 3 =
            // 110, the remainder dropped.
            const unsigned sum = unsigned{source[first]} + source[first + 1] + source[first + 2];
            target[x] = static_cast<uint8_t>(sum / 3);
        }
    }
    return zeFillResult::Filled;
}

}  // namespace MOX
