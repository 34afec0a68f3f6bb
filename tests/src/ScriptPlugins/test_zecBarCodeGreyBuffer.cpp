// The grey copy of a capture picture's region: the grey value of each pixel
// format, the bytes outside the region, regions outside the picture and
// pictures whose size changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "src/ScriptPlugins/zecBarCodeGreyBuffer.h"

namespace MOX {
namespace test {
namespace {

using Fill = zecBarCodeGreyBuffer::zeFillResult;

// A picture over bytes of its own, rows packed as the captures deliver them.
class Picture {
public:
    Picture(int32_t format, int width, int height)
        : m_bytes(static_cast<size_t>(width) * height * 4 + 16, 0),
          m_bytesPerPixel(format == 32 ? 1 : ZE::pixelFormatBitsPerPixel(format) / 8),
          m_width(width) {
        image.initEmpty();
        image.format = format;
        image.resetHeader(width, height);
        image.setPixels(m_bytes.data());
    }
    // The bytes of a pixel (of the luma plane for NV12).
    uint8_t* at(int x, int y) {
        return m_bytes.data() + (static_cast<size_t>(y) * m_width + x) * static_cast<size_t>(m_bytesPerPixel);
    }
    void set(int x, int y, std::vector<uint8_t> bytes) {
        for (size_t k = 0; k < bytes.size(); ++k) at(x, y)[k] = bytes[k];
    }

    ZE::zesImage image;

private:
    std::vector<uint8_t> m_bytes;
    int m_bytesPerPixel;
    int m_width;
};

uint8_t greyAt(const zecBarCodeGreyBuffer& buffer, int x, int y) { return buffer.data()[y * buffer.width() + x]; }

TEST(BarCodeGreyBuffer, EachPixelFormatGivesItsGreyValue) {
    struct Case {
        int32_t format;
        std::vector<uint8_t> pixel;
        uint8_t grey;
    };
    const Case cases[] = {
        {23, {30, 60, 91, 255}, 60},  // BGR32: the first three bytes, truncated mean
        {34, {255, 30, 60, 91}, 60},  // RGB32_1: the last three
        {35, {7, 200, 201, 203}, 201},  // BGR32_1
        {7, {255, 255, 254, 0}, 254},  // RGB32
        {3, {1, 2, 4}, 2},  // RGB24
        {4, {255, 255, 255}, 255},  // BGR24
        {32, {77}, 77},  // NV12: the luma byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // An odd width: rows are width x bytes-per-pixel, no padding.
        Picture picture(c.format, 5, 3);
        picture.set(3, 2, c.pixel);
        picture.set(1, 1, std::vector<uint8_t>(c.pixel.size(), 9));
        zecBarCodeGreyBuffer buffer;
        ASSERT_EQ(Fill::Filled, buffer.fill(picture.image, {1, 1, 3, 2}));
        ASSERT_EQ(5, buffer.width());
        ASSERT_EQ(3, buffer.height());
        EXPECT_EQ(c.grey, greyAt(buffer, 3, 2));
        EXPECT_EQ(9, greyAt(buffer, 1, 1));
        EXPECT_EQ(0, greyAt(buffer, 2, 2));
    }
}

TEST(BarCodeGreyBuffer, OnlyTheRegionInsideThePictureIsCopied) {
    Picture white(4, 8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) white.set(x, y, {250, 250, 250});
    Picture dark(4, 8, 6);
    zecBarCodeGreyBuffer buffer;
    ASSERT_EQ(Fill::Filled, buffer.fill(white.image, {0, 0, 8, 6}));
    // The region alone changes; the bytes around it keep what they held.
    ASSERT_EQ(Fill::Filled, buffer.fill(dark.image, {2, 1, 3, 4}));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 5;
            EXPECT_EQ(inside ? 0 : 250, greyAt(buffer, x, y)) << x << "," << y;
        }
    }
    // Regions reaching out of the picture copy nothing.
    const zesBarCodeRegion outside[] = {{0, 0, 9, 6}, {0, 0, 8, 7}, {7, 5, 2, 1}, {0, 0, 2147483647, 1}, {0, 0, 0, 0}};
    for (const zesBarCodeRegion& region : outside) {
        ASSERT_EQ(Fill::Filled, buffer.fill(white.image, region));
        EXPECT_EQ(0, greyAt(buffer, 2, 1));
    }
}

TEST(BarCodeGreyBuffer, APictureOfAnotherSizeRemakesTheBuffer) {
    Picture large(23, 16, 12);
    Picture small(23, 4, 2);
    small.set(3, 1, {90, 90, 90, 90});
    zecBarCodeGreyBuffer buffer;
    ASSERT_EQ(Fill::Filled, buffer.fill(large.image, {8, 6, 8, 6}));
    ASSERT_EQ(16, buffer.width());
    // The region lay inside the large picture, not inside the small one.
    ASSERT_EQ(Fill::Filled, buffer.fill(small.image, {8, 6, 8, 6}));
    EXPECT_EQ(4, buffer.width());
    EXPECT_EQ(2, buffer.height());
    ASSERT_EQ(Fill::Filled, buffer.fill(small.image, {0, 0, 4, 2}));
    EXPECT_EQ(90, greyAt(buffer, 3, 1));
}

TEST(BarCodeGreyBuffer, PicturesThatCannotBeReadAreRefused) {
    zecBarCodeGreyBuffer buffer;
    for (int32_t format : {0, 1, 2, 12, 21, 33, 38, 42}) {
        Picture picture(format, 4, 4);
        EXPECT_EQ(Fill::UnknownFormat, buffer.fill(picture.image, {0, 0, 4, 4})) << format;
    }
    ZE::zesImage empty;
    empty.initEmpty();
    empty.format = 4;
    EXPECT_EQ(Fill::NoPicture, buffer.fill(empty, {0, 0, 1, 1}));
    Picture flat(4, 4, 0);
    EXPECT_EQ(Fill::NoPicture, buffer.fill(flat.image, {0, 0, 1, 1}));
}

}  // namespace
}  // namespace test
}  // namespace MOX
