// The masked binomial smoothing against OpenCV's filter2D with the same kernel.

#include <gtest/gtest.h>

#include <random>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/zeImageFilters.h"

namespace ZE {
namespace {

cv::Mat randomImage(cv::Size size, uint64_t seed) {
    cv::Mat image(size, CV_8UC1);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// (Σ kernel·in + half) >> shift, computed by filter2D in floating point (exact for these sums).
cv::Mat reference(const cv::Mat& in, int taps) {
    const cv::Mat k1 = taps == 3 ? (cv::Mat_<float>(1, 3) << 1, 2, 1) : (cv::Mat_<float>(1, 5) << 1, 4, 6, 4, 1);
    const cv::Mat kernel = k1.t() * k1;
    // The shift divides by the sum of the weights: 4 x 4 = 16 for three taps and 16 x 16 = 256 for
    // five.
    const int shift = taps == 3 ? 4 : 8;
    cv::Mat sum;
    // The float output keeps the raw sums, up to 255 x 256 = 65280, which a byte image would
    // saturate before the shift.
    cv::filter2D(in, sum, CV_32F, kernel);
    cv::Mat out(in.size(), CV_8UC1);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) out.at<uint8_t>(y, x) = uint8_t((int(sum.at<float>(y, x)) + (1 << (shift - 1))) >> shift);
    return out;
}

using Smoothing = void (*)(const cv::Mat&, cv::Mat&, cv::Mat&, const zeDOZ_ExclusionMask&, bool);

TEST(zeMaskedSmoothing, KeptBlocksMatchTheFullFilterAndMaskedBlocksAreUntouched) {
    // shift sets the block size of the mask: one cell covers 2^shift pixels each way, so 3 means 8
    // x 8 blocks and 0 one cell per pixel. The sizes 97 x 61 and 75 x 53 do not divide evenly into
    // blocks.
    const struct {
        Smoothing smooth;
        int taps;
        int shift;
        cv::Size size;
    } cases[] = {
        {smoothMasked3x3, 3, 3, {160, 120}}, {smoothMasked3x3, 3, 2, {97, 61}}, {smoothMasked3x3, 3, 0, {40, 30}},
        {smoothMasked5x5, 5, 3, {160, 120}}, {smoothMasked5x5, 5, 1, {75, 53}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, shift " << c.shift << ", " << c.size);
        const cv::Mat in = randomImage(c.size, 7 + c.shift);
        zeDOZ_ExclusionMask mask;
        mask.Create(c.size.width, c.size.height, c.shift, false);
        std::mt19937 random(3);
        // 0 masks a block and 255 keeps it; about a third of the blocks end up masked.
        for (uint8_t& cell : cv::Mat_<uint8_t>(mask.GetMask())) cell = random() % 3 == 0 ? 0 : 255;
        // The output starts as noise unrelated to the input, so a write to a pixel that should be
        // left alone shows up.
        const cv::Mat before = randomImage(c.size, 99);
        cv::Mat out = before.clone(), work;
        c.smooth(in, out, work, mask, false);
        const cv::Mat expected = reference(in, c.taps);
        const int r = c.taps / 2;
        int kept = 0;
        for (int y = 0; y < c.size.height; ++y) {
            for (int x = 0; x < c.size.width; ++x) {
                const int cy = y >> c.shift, cx = x >> c.shift;
                // Pixels past the last mask cell count as kept. With 97 columns and shift 2,
                // column 96 belongs to cell 24, which a mask of 24 columns, 0 to 23, does not
                // have.
                const bool inMask = cy < mask.GetMask().rows && cx < mask.GetMask().cols;
                const bool searched = !inMask || mask.GetMask().at<uint8_t>(cy, cx) != 0;
                // The kernel needs r pixels on each side, so a frame of 1 pixel for three taps or
                // 2 for five is never written, even in kept blocks.
                const bool interior = x >= r && y >= r && x < c.size.width - r && y < c.size.height - r;
                if (searched && interior) {
                    ++kept;
                    ASSERT_EQ(out.at<uint8_t>(y, x), expected.at<uint8_t>(y, x)) << x << "," << y;
                } else {
                    ASSERT_EQ(out.at<uint8_t>(y, x), before.at<uint8_t>(y, x)) << x << "," << y;
                }
            }
        }
        // Guards against a run that compares almost nothing: about two thirds of the blocks are
        // kept, so over a third of the pixels must have been checked against the filter.
        EXPECT_GT(kept, c.size.area() / 3);
    }
}

TEST(zeMaskedSmoothing, AllMaskedLeavesTheOutputAndConstantStaysConstant) {
    const cv::Mat constant(64, 48, CV_8UC1, cv::Scalar(77));
    zeDOZ_ExclusionMask mask;
    mask.Create(48, 64, 2, false);
    for (Smoothing smooth : {smoothMasked3x3, smoothMasked5x5}) {
        cv::Mat out(64, 48, CV_8UC1, cv::Scalar(5)), work;
        mask.GetMask().setTo(0);
        smooth(constant, out, work, mask, false);
        EXPECT_EQ(cv::countNonZero(out != 5), 0);
        mask.GetMask().setTo(255);
        smooth(constant, out, work, mask, false);
        // The rectangle leaves out the 2-pixel frame that the five-tap filter does not write; the
        // three-tap one leaves 1. Inside it a constant survives the rounding: (77 x 16 + 8) >> 4 =
        // 77.
        EXPECT_EQ(cv::countNonZero(out(cv::Rect(2, 2, 44, 60)) != 77), 0);
    }
}

}  // namespace
}  // namespace ZE
