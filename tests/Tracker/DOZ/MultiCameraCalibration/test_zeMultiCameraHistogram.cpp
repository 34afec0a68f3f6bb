// The refinement's error histogram: bar heights on a scale whose top is 1.2
// times the largest mean, each view's bars at its share of the width, the
// one-pixel line, and labels only over the tall bars.
#include "Tracker/DOZ/MultiCameraCalibration/zeMultiCameraHistogram.h"

#include <gtest/gtest.h>

namespace ZE {
namespace {

const cv::Vec3b kLine(0, 0, 255);

bool dark(const cv::Mat& picture, int x, int y) { return picture.at<cv::Vec3b>(y, x) == cv::Vec3b(0, 0, 0); }

// The topmost row of column x that is neither background nor the one-pixel line, below the labels' band.
int barTop(const cv::Mat& picture, int x) {
    for (int y = 60; y < picture.rows; ++y)
        if (!dark(picture, x, y) && picture.at<cv::Vec3b>(y, x) != kLine) return y;
    return picture.rows;
}

TEST(ErrorHistogram, BarsStandOnTheScaleOfTheLargestMean) {
    // Two cameras, four views: means 0.5 and 2.0 (camera 0), 1.0 (camera 1, view 2).
    const std::vector<zesCameraErrorBar> bars = {{0, 0, 0.5}, {0, 3, 2.0}, {1, 2, 1.0}};
    const cv::Mat picture = drawErrorHistogram(bars, 4, 2);
    ASSERT_EQ(picture.size(), cv::Size(1024, 768));
    ASSERT_EQ(picture.type(), CV_8UC3);
    // Scale top 2.4: rows 767 - 767 e / 2.4. Bars are 128 wide, views 256 apart.
    const int half = 767 - int(767 * 0.5 / 2.4), two = 767 - int(767 * 2.0 / 2.4);
    EXPECT_EQ(barTop(picture, 20), half);
    EXPECT_EQ(barTop(picture, 3 * 256 + 20), two);
    EXPECT_FALSE(dark(picture, 2 * 256 + 128 + 20, 700)) << "camera 1's bar beside camera 0's place";
    EXPECT_TRUE(dark(picture, 2 * 256 + 20, 700)) << "no bar of camera 0 in view 2";
    EXPECT_TRUE(dark(picture, 256 + 20, 700)) << "no bar in view 1";
    // The one-pixel line crosses the empty view 1.
    const int line = 767 - int(767 * 1.0 / 2.4);
    EXPECT_EQ(picture.at<cv::Vec3b>(line, 256 + 60), kLine);
    // Labels: over the bar of 2.0 (above 0.3 of the scale), none over the bar of 0.5.
    const auto labelled = [&](int x0, int top) {
        for (int y = top - 20; y < top; ++y)
            for (int x = x0; x < x0 + 40; ++x)
                if (!dark(picture, x, y) && picture.at<cv::Vec3b>(y, x) != kLine) return true;
        return false;
    };
    EXPECT_TRUE(labelled(3 * 256, two));
    EXPECT_FALSE(labelled(0, half));
}

TEST(ErrorHistogram, NothingToDrawGivesNoPicture) {
    EXPECT_TRUE(drawErrorHistogram({}, 4, 2).empty());
    EXPECT_TRUE(drawErrorHistogram({{0, 0, 1.0}}, 0, 1).empty());
}

}  // namespace
}  // namespace ZE
