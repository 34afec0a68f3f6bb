/*
 * Checks image pyramids that halve at each level, pyramids with a free ratio, and the conversion
 * of coordinates between levels. Random images go in, and the levels are compared exactly with
 * OpenCV's pyrDown and resize. The halving pyramid has its level sizes from construction, but
 * build() must run before its coarser levels hold picture data.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Tracker/ImageProcessing/pyramid_image.h"

namespace ZE {
namespace {

TEST(pyramid_image, LevelSizesRegionsAndBuild) {
    cv::Mat image(75, 101, CV_8UC1);
    cv::randu(image, 0, 256);
    pyramid_image pyramid(image, 3);
    EXPECT_TRUE(pyramid.owns_base());
    EXPECT_NE(pyramid.level(0).data, image.data);
    EXPECT_EQ(pyramid.level(1).size(), cv::Size(50, 37));
    // Halving rounds down each time: 101 x 75, 50 x 37, 25 x 18.
    EXPECT_EQ(pyramid.level(2).size(), cv::Size(25, 18));

    pyramid.set_region(10, 10, 100, 50);
    // Each number is divided by 4 and rounded down: 10 gives 2, 100 gives 25, 50 gives 12.
    EXPECT_EQ(pyramid.region(2), cv::Rect(2, 2, 25, 12));
    pyramid.reset_region();
    EXPECT_TRUE(pyramid.region(2).empty());

    pyramid.build();
    cv::Mat down;
    // The size is given because pyrDown would by default round up to 51 x 38.
    cv::pyrDown(image, down, cv::Size(50, 37));
    EXPECT_EQ(cv::norm(pyramid.level(1), down, cv::NORM_INF), 0);

    pyramid_image taken(image, 2, pyramid_image::TAKE_BASE);
    EXPECT_EQ(taken.level(0).data, image.data);
    taken.build();
    taken.set_pixel(20, 10, 7);
    // Setting a pixel also writes the coarser level, at (20 / 2, 10 / 2).
    EXPECT_EQ(taken.level(1).at<uint8_t>(5, 10), 7);
    taken.set_pixel(101, 0, 9);  // outside: nothing
    pyramid_image copy = taken.clone();
    EXPECT_NE(copy.level(1).data, taken.level(1).data);
    EXPECT_EQ(cv::norm(copy.level(1), taken.level(1), cv::NORM_INF), 0);
}

TEST(pymScalePyramid, LevelsAtTheRatioResizedFromTheImage) {
    cv::Mat image(240, 320, CV_8UC1);
    cv::randu(image, 0, 256);
    pymScalePyramid pyramid(image, 2, 0.75);
    EXPECT_EQ(pyramid.GetLevel(1).size(), cv::Size(240, 180));
    EXPECT_EQ(pyramid.GetLevel(2).size(), cv::Size(180, 135));
    EXPECT_DOUBLE_EQ(pyramid.GetScale(2), 320.0 / 180.0);
    EXPECT_DOUBLE_EQ(pyramid.GetScale(0), 1.0);
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(180, 135), 0, 0, cv::INTER_LINEAR);
    // Level 2 is resized straight from the image, not from level 1, which would interpolate twice.
    EXPECT_EQ(cv::norm(pyramid.GetLevel(2), resized, cv::NORM_INF), 0);
    pymScalePyramid clamped(image, 15, 0.9);
    EXPECT_EQ(clamped.GetLevelCount(), pymScaleLevels::kMaxLevels);
}

TEST(convCoord, BetweenLevels) {
    struct Case {
        int value, from, to;
        pymCoordRounding rounding;
        int expected;
    };
    // Going down two levels, 3 covers 12 to 15 and its centre is taken as 13. Going up, -3 / 2
    // rounds down to -2, not towards zero.
    for (const Case& c : {Case{5, 1, 0, COORD_UPPER, 11}, Case{5, 1, 0, COORD_LOWER, 10}, Case{5, 1, 0, COORD_CENTRE, 10},
                          Case{11, 0, 1, COORD_UPPER, 5}, Case{11, 0, 1, COORD_LOWER, 5}, Case{-3, 0, 1, COORD_LOWER, -2},
                          Case{3, 2, 0, COORD_CENTRE, 13}, Case{4, 2, 2, COORD_UPPER, 4}}) {
        EXPECT_EQ(convCoord(c.value, c.from, c.to, c.rounding), c.expected)
            << c.value << " " << c.from << "->" << c.to << " kind " << c.rounding;
    }
}

}  // namespace
}  // namespace ZE
