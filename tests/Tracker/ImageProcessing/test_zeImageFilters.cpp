/*
 * Compares hand-written smoothing, derivative and box filters, and the gradient pyramid built on
 * them, with OpenCV or with values worked out by hand. The single filters write only pixels whose
 * whole neighbourhood lies in the image, so outputs are filled beforehand and comparisons keep to
 * the interior. The pyramid is different: its gradients are compared over whole levels, borders
 * included. An image must be set before its gradients are computed.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/pyramid_image.h"
#include "Tracker/ImageProcessing/zeImageFilters.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

// Leaves out the one-pixel border that a 3 x 3 filter does not write.
const cv::Rect kInterior3(1, 1, 38, 28);  // of a 40 x 30 image

// Each pixel holds its own x or y, so the slope is 1 in one direction and 0 in the other, and the
// derivatives are constant.
cv::Mat floatRamp(bool downwards) {
    cv::Mat ramp(30, 40, CV_32FC1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ramp.at<float>(y, x) = float(downwards ? y : x);
    return ramp;
}

TEST(zeImageFilters, BinomialFiltersEqualOpenCVsIntegerFilterOnTheInterior) {
    const cv::Mat image = test::noiseImage(cv::Size(40, 30), 4);
    cv::Mat sum3, sum5;
    // The weights sum to 4 and 16, so applied both ways they scale by 16 and 256. OpenCV's sums
    // are left undivided, at most 255 * 256, which a float holds exactly.
    const cv::Mat k3 = (cv::Mat_<float>(3, 1) << 1, 2, 1), k5 = (cv::Mat_<float>(5, 1) << 1, 4, 6, 4, 1);
    cv::sepFilter2D(image, sum3, CV_32F, k3, k3);
    cv::sepFilter2D(image, sum5, CV_32F, k5, k5);
    // The outputs start at 7 so that a write to the border, one pixel wide for 3 x 3 and two for 5
    // x 5, would be noticed.
    cv::Mat out3(30, 40, CV_8UC1, cv::Scalar(7)), out5(30, 40, CV_8UC1, cv::Scalar(7)), temporary(30, 40, CV_32SC1);
    binomial3x3U8(image, out3, temporary);
    binomial5x5U8(image, out5, temporary);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inner3 = x >= 1 && y >= 1 && x < 39 && y < 29, inner5 = x >= 2 && y >= 2 && x < 38 && y < 28;
            // Adding half the divisor before the shift rounds to nearest: 8 for 16 here, 128 for
            // 256 below.
            ASSERT_EQ(out3.at<uint8_t>(y, x), inner3 ? (int(sum3.at<float>(y, x)) + 8) >> 4 : 7) << x << "," << y;
            ASSERT_EQ(out5.at<uint8_t>(y, x), inner5 ? (int(sum5.at<float>(y, x)) + 128) >> 8 : 7) << x << "," << y;
        }
    }
    // A single 255 spreads as 64, 32 and 16.
    cv::Mat spot = cv::Mat::zeros(5, 5, CV_8UC1), spread = cv::Mat::zeros(5, 5, CV_8UC1), t(5, 5, CV_32SC1);
    // The centre weight is 2 * 2 = 4: (255 * 4 + 8) >> 4 = 64. Beside it (510 + 8) >> 4 = 32, and
    // at the corner (255 + 8) >> 4 = 16.
    spot.at<uint8_t>(2, 2) = 255;
    binomial3x3U8(spot, spread, t);
    EXPECT_EQ(spread.at<uint8_t>(2, 2), 64);
    EXPECT_EQ(spread.at<uint8_t>(1, 2), 32);
    EXPECT_EQ(spread.at<uint8_t>(1, 1), 16);
    cv::Mat fspot, fspread = cv::Mat::zeros(5, 5, CV_32FC1), ft(5, 5, CV_32FC1);
    spot.convertTo(fspot, CV_32F);
    binomial3x3F32(fspot, fspread, ft);
    // The float version divides without rounding and gives 63.75.
    EXPECT_FLOAT_EQ(fspread.at<float>(2, 2), 255.f * 4 / 16);
}

TEST(zeImageFilters, DerivativesOnRamps) {
    struct Case {
        const char* name;
        bool downwards;
        float across, down, differenceAcross, differenceDown;
    };
    // Sobel weights 1, 2, 1 times a difference of 2 give 8. The plain difference across is right
    // minus left, +2, but the one down is upper minus lower, hence -2.
    for (const Case& c : {Case{"I = x", false, 8.f, 0.f, 2.f, 0.f}, Case{"I = y", true, 0.f, 8.f, 0.f, -2.f}}) {
        const cv::Mat ramp = floatRamp(c.downwards);
        cv::Mat a = cv::Mat::zeros(30, 40, CV_32FC1), d = a.clone(), da = a.clone(), dd = a.clone(), t = a.clone();
        sobelAcross(ramp, a, t);
        sobelDown(ramp, d, t);
        differenceAcross(ramp, da);
        differenceDown(ramp, dd);
        EXPECT_EQ(cv::norm(a(kInterior3) - c.across, cv::NORM_INF), 0) << c.name;
        EXPECT_EQ(cv::norm(d(kInterior3) - c.down, cv::NORM_INF), 0) << c.name;
        EXPECT_EQ(cv::norm(da(kInterior3) - c.differenceAcross, cv::NORM_INF), 0) << c.name;
        EXPECT_EQ(cv::norm(dd(kInterior3) - c.differenceDown, cv::NORM_INF), 0) << c.name;
        EXPECT_EQ(a.at<float>(0, 5), 0.f) << "border untouched";
    }
    // Sobel across and down are OpenCV's 3 x 3 Sobel filters on the interior.
    cv::Mat image;
    test::discsImage(cv::Size(40, 30), 2).convertTo(image, CV_32F);
    cv::Mat a = cv::Mat::zeros(30, 40, CV_32FC1), d = a.clone(), t = a.clone(), ra, rd;
    sobelAcross(image, a, t);
    sobelDown(image, d, t);
    cv::Sobel(image, ra, CV_32F, 1, 0, 3);
    cv::Sobel(image, rd, CV_32F, 0, 1, 3);
    EXPECT_EQ(cv::norm(a(kInterior3), ra(kInterior3), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(d(kInterior3), rd(kInterior3), cv::NORM_INF), 0);
}

TEST(zeImageFilters, BoxSumPerChannel) {
    for (int channels = 1; channels <= 4; ++channels) {
        cv::Mat source(30, 40, CV_32FC(channels)), out = cv::Mat::zeros(30, 40, CV_32FC(channels)), reference;
        cv::randu(source, 0.0, 1.0);
        boxSum3x3(source, out);
        if (channels == 4) {
            // With four channels the call leaves the output as it was, here all zero.
            EXPECT_EQ(cv::norm(out, cv::NORM_INF), 0) << "four channels write nothing";
            continue;
        }
        // The last argument turns normalisation off, so this is the plain sum of nine pixels.
        // Float sums depend on the order of adding, hence the small tolerance.
        cv::boxFilter(source, reference, CV_32F, cv::Size(3, 3), cv::Point(-1, -1), false);
        EXPECT_LT(cv::norm(out(kInterior3), reference(kInterior3), cv::NORM_INF), 1e-5) << channels;
        EXPECT_EQ(out.at<cv::Vec2f>(0, 0)[0], 0.f);
    }
}

TEST(gradient_pyramid, SmoothsOrCopiesThenBuildsAndDifferentiates) {
    const cv::Mat image = test::blocksImage(cv::Size(64, 48), 8);
    gradient_pyramid pyramid(64, 48, 3);
    // A second argument of -1 smooths the image with a 3 x 3 Gaussian before the levels are built;
    // 0 copies it unchanged.
    pyramid.set_image(image, -1);
    cv::Mat smoothed;
    cv::GaussianBlur(image, smoothed, cv::Size(3, 3), 0);
    EXPECT_EQ(cv::norm(pyramid.grey.level(0), smoothed, cv::NORM_INF), 0);
    cv::Mat down;
    cv::pyrDown(smoothed, down, cv::Size(32, 24));
    EXPECT_EQ(cv::norm(pyramid.grey.level(1), down, cv::NORM_INF), 0);

    pyramid.set_image(image, 0);
    EXPECT_EQ(cv::norm(pyramid.grey.level(0), image, cv::NORM_INF), 0);
    // The gradients are taken from the grey levels, so this has to follow set_image().
    pyramid.compute_gradients();
    const cv::Mat& grey = pyramid.grey.level(2);
    ASSERT_EQ(pyramid.dx.level(2).size(), cv::Size(16, 12));
    // The right neighbour minus the left, not halved: values run from -255 to 255 and need a
    // signed 16-bit type. The pyramid's dy is lower minus upper, opposite in sign to
    // differenceDown().
    EXPECT_EQ(pyramid.dx.level(2).at<int16_t>(5, 5), grey.at<uint8_t>(5, 6) - grey.at<uint8_t>(5, 4));
    EXPECT_EQ(pyramid.dy.level(2).at<int16_t>(5, 5), grey.at<uint8_t>(6, 5) - grey.at<uint8_t>(4, 5));
}

// Every level's gradients against cv::Sobel of aperture 1, over sizes whose
// levels are odd, a few pixels wide or high, or a single row or column.
TEST(gradient_pyramid, GradientsAreSobelOfApertureOneOnEveryLevel) {
    const cv::Size sizes[] = {{64, 48}, {67, 45}, {37, 5}, {5, 37}, {1, 9}, {9, 1}, {2, 2}, {3, 3}};
    for (const cv::Size& size : sizes) {
        cv::Mat image(size, CV_8UC1);
        cv::randu(image, 0, 256);
        gradient_pyramid pyramid(size.width, size.height, 3);
        pyramid.set_image(image, 0);
        pyramid.compute_gradients();
        for (int k = 0; k < 3; ++k) {
            const cv::Mat& grey = pyramid.grey.level(k);
            // Halving a side of 1 gives 0, so 1 x 9 has nothing left to compare at level 1.
            if (grey.empty()) continue;
            cv::Mat dx, dy;
            // OpenCV's default border mirrors about the edge pixel, so in the first and last
            // column both neighbours are the same pixel and dx is 0; the same holds for dy in the
            // outer rows.
            cv::Sobel(grey, dx, CV_16S, 1, 0, 1);
            cv::Sobel(grey, dy, CV_16S, 0, 1, 1);
            ASSERT_EQ(pyramid.dx.level(k).size(), grey.size()) << size << " level " << k;
            EXPECT_EQ(cv::norm(pyramid.dx.level(k), dx, cv::NORM_INF), 0) << size << " level " << k;
            EXPECT_EQ(cv::norm(pyramid.dy.level(k), dy, cv::NORM_INF), 0) << size << " level " << k;
        }
    }
}

}  // namespace
}  // namespace ZE
