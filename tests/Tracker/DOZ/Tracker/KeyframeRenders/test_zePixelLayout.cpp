// The pixel layout routines of every row and orientation against OpenCV's
// colour conversion and flips of the same pixels, for the plain, the
// colour-and-grey and the grey-only tables.
#include "Tracker/DOZ/Tracker/KeyframeRenders/zePixelLayout.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {
namespace {

// Byte counts and channel orders of one table row: a 4 flag means four bytes a pixel instead of
// three, a Bgr flag means blue comes first instead of red.
struct RowLayout {
    bool source4, destination4, sourceBgr, destinationBgr;
};

// The row number is a four-bit code, source size in the highest bit and destination order in the
// lowest. Row 5 is binary 0101: three-byte RGB in, four-byte BGRA out.
RowLayout layoutOf(int row) { return {(row & 8) != 0, (row & 4) != 0, (row & 2) != 0, (row & 1) != 0}; }

// What OpenCV makes of the source for that row: channels named by layout.
cv::Mat expectedColour(const cv::Mat& source, const RowLayout& l) {
    // Exchanging red and blue is its own inverse, so the RGB-to-BGR codes below also serve sources
    // that are BGR.
    const bool swap = l.sourceBgr != l.destinationBgr;
    cv::Mat out;
    // Both arms of the conditional must have type void, as cvtColor returns nothing; hence the
    // cast on the clone.
    if (!l.source4 && !l.destination4)
        swap ? cv::cvtColor(source, out, cv::COLOR_RGB2BGR) : (void)(out = source.clone());
    else if (!l.source4 && l.destination4)
        cv::cvtColor(source, out, swap ? cv::COLOR_RGB2BGRA : cv::COLOR_RGB2RGBA);
    else if (l.source4 && !l.destination4)
        cv::cvtColor(source, out, swap ? cv::COLOR_RGBA2BGR : cv::COLOR_RGBA2RGB);
    else
        swap ? cv::cvtColor(source, out, cv::COLOR_RGBA2BGRA) : (void)(out = source.clone());
    return out;
}

// As-is returns a header sharing the caller's pixels, the others a new picture. OpenCV's flip
// codes are 0 for top to bottom, 1 for left to right and -1 for both at once.
cv::Mat oriented(const cv::Mat& image, int orientation) {
    if (orientation == ZE_PIXEL_AS_IS) return image;
    cv::Mat out;
    cv::flip(image, out, orientation == ZE_PIXEL_FLIP_VERTICAL ? 0 : orientation == ZE_PIXEL_MIRROR ? 1 : -1);
    return out;
}

// The expected grey is the source's green byte, not a weighted sum. Green has index 1 in RGB and
// in BGR, so no layout is needed here.
cv::Mat greyOf(const cv::Mat& source, int orientation) {
    cv::Mat grey;
    cv::extractChannel(source, grey, 1);
    return oriented(grey, orientation);
}

// Size and type are compared first because cv::norm throws on pictures that do not match; a
// maximum difference of 0 then means equal bytes.
bool same(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class PixelLayoutTest : public ::testing::TestWithParam<cv::Size> {};

TEST_P(PixelLayoutTest, EveryRowAndOrientationMatchesOpenCv) {
    const cv::Size size = GetParam();
    cv::RNG rng(size.width * 131 + size.height);
    for (int row = 0; row < kPixelLayoutRows; ++row) {
        const RowLayout l = layoutOf(row);
        cv::Mat source(size, l.source4 ? CV_8UC4 : CV_8UC3);
        // The upper bound is exclusive, so bytes run from 0 to 255. Alpha is random too, which
        // makes four-to-four rows prove that they carry it over.
        rng.fill(source, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat colour = expectedColour(source, l);
        for (int orientation = 0; orientation < kPixelOrientations; ++orientation) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " orientation " << orientation);
            const cv::Mat want = oriented(colour, orientation);
            // One guard byte past each picture catches a write beyond it.
            const int destinationBytes = size.area() * (l.destination4 ? 4 : 3);
            std::vector<uint8_t> destination(destinationBytes + 1, 0xA5), grey(size.area() + 1, 0xA5);
            g_pixelCopy[row][orientation](destination.data(), source.data, size.width, size.height);
            EXPECT_TRUE(same(cv::Mat(size, want.type(), destination.data()), want));
            EXPECT_EQ(destination.back(), 0xA5);

            // Refilling keeps the plain copy's result from passing for this routine's output.
            std::fill(destination.begin(), destination.end(), 0xA5);
            g_pixelCopyWithGrey[row][orientation](grey.data(), destination.data(), source.data, size.width,
                                                  size.height);
            EXPECT_TRUE(same(cv::Mat(size, want.type(), destination.data()), want));
            EXPECT_TRUE(same(cv::Mat(size, CV_8UC1, grey.data()), greyOf(source, orientation)));
            EXPECT_EQ(destination.back(), 0xA5);
            EXPECT_EQ(grey.back(), 0xA5);

            std::fill(grey.begin(), grey.end(), 0xA5);
            // The grey-only table has no row index: it takes the bytes per pixel as an argument,
            // and channel order cannot matter to the green byte.
            g_pixelGrey[orientation](grey.data(), source.data, size.width, size.height, l.source4 ? 4 : 3);
            EXPECT_TRUE(same(cv::Mat(size, CV_8UC1, grey.data()), greyOf(source, orientation)));
            EXPECT_EQ(grey.back(), 0xA5);
        }
    }
}

// A single pixel, a single column and a single row are the degenerate cases; 13 x 6 has an odd
// width and an even height.
INSTANTIATE_TEST_SUITE_P(Sizes, PixelLayoutTest,
                         ::testing::Values(cv::Size(1, 1), cv::Size(1, 5), cv::Size(7, 1), cv::Size(13, 6)),
                         [](const ::testing::TestParamInfo<cv::Size>& info) {
                             // Test names may hold only letters, digits and underscores, so a size
                             // is written like 13x6.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(PixelLayout, RgbRowsTurnIntoFlippedBgraWithOpaqueAlpha) {
    const uint8_t rgb[2][3] = {{1, 2, 3}, {4, 5, 6}};  // one pixel a row
    uint8_t bgra[8] = {};
    // The vertical flip brings the second row first: 4, 5, 6 becomes 6, 5, 4 with alpha 255, then
    // 1, 2, 3 becomes 3, 2, 1, 255.
    const int row = pixelLayoutRow(false, true, false, true);
    ASSERT_EQ(row, 5);
    g_pixelCopy[row][ZE_PIXEL_FLIP_VERTICAL](bgra, &rgb[0][0], 1, 2);
    EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 8), std::vector<uint8_t>({6, 5, 4, 255, 3, 2, 1, 255}));
}

}  // namespace
}  // namespace test
}  // namespace ZE
