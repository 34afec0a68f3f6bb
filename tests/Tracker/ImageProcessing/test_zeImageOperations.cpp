// Per-byte image operations against OpenCV's, on regions given as views.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Tracker/ImageProcessing/zeImageOperations.h"

namespace ZE {
namespace {

// The fixed seed makes the pixels repeatable from run to run. The upper bound 256 is exclusive, so
// the bytes cover 0 to 255.
cv::Mat randomImage(int rows, int cols, int type, uint64_t seed) {
    cv::Mat image(rows, cols, type);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

TEST(zeImageOperations, DifferenceAndAndOverTheFirstImagesRegion) {
    for (int type : {CV_8UC1, CV_8UC3}) {
        const cv::Mat a = randomImage(50, 70, type, 1), b = randomImage(60, 80, type, 2);
        cv::Mat out = randomImage(55, 90, type, 3);
        const cv::Mat before = out.clone();
        // Regions at different offsets in each image, the first one's size.
        const cv::Mat ra = a(cv::Rect(5, 4, 30, 20)), rb = b(cv::Rect(20, 30, 40, 25));
        // The second input and the output are larger than the first input's 30 x 20, so the write
        // has to stop at columns 50 to 79 and rows 10 to 29 of out.
        cv::Mat ro = out(cv::Rect(50, 10, 35, 30));
        ASSERT_TRUE(AbsDiffImages(ra, rb, ro));
        cv::Mat expected = before.clone();
        cv::Mat region = expected(cv::Rect(50, 10, 30, 20));
        cv::absdiff(ra, rb(cv::Rect(0, 0, 30, 20)), region);
        // The whole output image is compared, not just the region, so a stray write beside the 30
        // x 20 block would fail here too.
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
        ASSERT_TRUE(AndImages(ra, rb, ro));
        cv::bitwise_and(ra, rb(cv::Rect(0, 0, 30, 20)), region);
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
    }
}

TEST(zeImageOperations, MismatchedImagesAreRefused) {
    const cv::Mat a = randomImage(20, 20, CV_8UC1, 1);
    cv::Mat small(10, 20, CV_8UC1, cv::Scalar(9)), colour(20, 20, CV_8UC3, cv::Scalar(9)), out(20, 20, CV_8UC1, cv::Scalar(9));
    EXPECT_FALSE(AbsDiffImages(a, small, out));
    EXPECT_FALSE(AndImages(a, a, small));
    EXPECT_FALSE(AbsDiffImages(a, colour, out));
    EXPECT_FALSE(ThresholdImage(a, small, 10));
    EXPECT_FALSE(ThresholdImage(colour, out, 10));
    // A refused call has to leave its output alone: both possible targets still hold the 9 they
    // were filled with.
    EXPECT_EQ(cv::countNonZero(out != 9) + cv::countNonZero(small != 9), 0);
}

TEST(zeImageOperations, ThresholdIsGreaterOrEqual) {
    cv::Mat in(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) in.at<uint8_t>(0, i) = uint8_t(i);
    // 0 turns all pixels on and 256 turns them all off. The 256 has to be compared as an int,
    // since cut down to a byte it would become 0.
    for (int t : {0, 1, 128, 255, 256}) {
        cv::Mat out(1, 256, CV_8UC1, cv::Scalar(7));
        ASSERT_TRUE(ThresholdImage(in, out, t));
        for (int i = 0; i < 256; ++i) ASSERT_EQ(out.at<uint8_t>(0, i), i >= t ? 255 : 0) << "t " << t << " at " << i;
    }
}

}  // namespace
}  // namespace ZE
