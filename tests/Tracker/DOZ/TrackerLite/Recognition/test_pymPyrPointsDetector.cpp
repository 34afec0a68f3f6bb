/*
 * Checks the three detection calls of the pyramid detector against references worked out here:
 * OpenCV's FAST and goodFeaturesToTrack run on the same pyramid levels, and drawn spots at known
 * places. A typical test builds a pyramid, a detector of the same size and level count, and a
 * buffer owned by the test; a call fills the buffer from the front and returns how many entries
 * are valid. The results are then split by scale, which is level + 1 for detect_fast and
 * detect_good_features but the zero-based level for detect_image_pyramid. The last test asks for
 * more than the detector's limits and looks for writes past them through a guard value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/TrackerLite/Recognition/pymPyrPointsDetector.h"
#include "Tracker/zeVisionTestImages.h"

namespace ZE {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

// The keypoints of one scale as whole level pixels.
PixelSet pixelsOfScale(const std::vector<keypoint>& points, int count, float scale) {
    // A set merges keypoints that truncate to the same pixel, so a size check on the result also
    // shows that the pixels are distinct. Comparing scales with == works because they are small
    // whole numbers, which a float holds exactly.
    PixelSet pixels;
    for (int i = 0; i < count; ++i) {
        if (points[size_t(i)].scale == scale) {
            pixels.insert({int(points[size_t(i)].u), int(points[size_t(i)].v)});
        }
    }
    return pixels;
}

// Dark squares on a light ground, sized so that each level keeps some corners.
cv::Mat squaresImage() {
    cv::Mat image(240, 320, CV_8UC1, cv::Scalar(200));
    int x = 12;
    for (const int side : {10, 18, 26, 40, 56}) {
        // Each side length fills one column with gaps of 14 pixels, and the bound leaves at least
        // 12 rows free below the last square.
        for (int y = 12; y + side < 228; y += side + 14) {
            cv::rectangle(image, cv::Rect(x, y, side, side), cv::Scalar(40), cv::FILLED);
        }
        x += side + 14;
    }
    // Soft edges give the corners a score that the suppressions can rank.
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0);
    return image;
}

TEST(pymPyrPointsDetector, FastFindsOnEachLevelTheCornersOfOpenCVsFastAtThatLevel) {
    for (const cv::Mat& image : {squaresImage(), test::blocksImage(cv::Size(320, 240), 4)}) {
        const zecImagePyramid pyramid(image, 3);
        pymPyrPointsDetector detector(320, 240, 3);
        std::vector<keypoint> points(3000);
        const int count = detector.detect_fast(pyramid, points.data(), int(points.size()));
        ASSERT_GT(count, 0);
        for (int level = 0; level < 3; ++level) {
            SCOPED_TRACE(level);
            const PixelSet ours = pixelsOfScale(points, count, float(level + 1));
            std::vector<cv::KeyPoint> theirs;
            cv::FAST(pyramid.GetLevel(level), theirs, 20, true, cv::FastFeatureDetector::TYPE_9_16);
            PixelSet reference;
            for (const cv::KeyPoint& k : theirs) {
                reference.insert({int(k.pt.x), int(k.pt.y)});
            }
            // With no reference corners and none found, both bounds below would read 0 >= 0 and
            // pass without testing anything.
            ASSERT_FALSE(reference.empty());
            size_t shared = 0;
            for (const auto& pixel : ours) {
                shared += reference.count(pixel);
            }
            // The same segment test; the suppressions may keep a different pixel of a plateau.
            EXPECT_GE(double(shared), 0.9 * double(reference.size()));
            // The bound above limits missed corners, this one limits extra ones: 95 shared of 100
            // reference corners passes above, but with 110 found it fails here because 95 < 99.
            EXPECT_GE(double(shared), 0.9 * double(ours.size()));
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(points[size_t(i)].score, 20.0f);
        }
    }
}

TEST(pymPyrPointsDetector, GoodFeaturesAreOpenCVsOnEachLevelWithTheLevelsShareOfTheMaximum) {
    const cv::Mat image = test::discsImage(cv::Size(320, 240), 8);
    struct Case {
        int levels, maximum;
    };
    // The shares are 50 + 33 + 25 = 108 for the first case and 200 + 133 + 100 + 80 = 513 for the
    // second, so full levels overrun the maximum; the third gives 3 + 2 + 1 = 6 and stays below
    // its 7.
    for (const Case& c : {Case{3, 100}, Case{4, 400}, Case{3, 7}}) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, maximum " << c.maximum);
        const zecImagePyramid pyramid(image, c.levels);
        pymPyrPointsDetector detector(320, 240, c.levels);
        std::vector<keypoint> points(size_t(c.maximum));
        const int count = detector.detect_good_features(pyramid, points.data(), c.maximum);
        EXPECT_LE(count, c.maximum);
        int expectedTotal = 0;
        for (int b = 0; b < c.levels; ++b) {
            const cv::Mat& level = pyramid.GetLevel(b);
            const int wanted = c.maximum / (b + 2);
            std::vector<cv::Point2f> corners;
            // OpenCV reads a maximum of 0 as "no limit", so a share of 0 has to skip the call
            // instead of passing it on.
            if (wanted > 0) {
                // The minimum distance halves with each level (8, 4, 2, 1), and the max keeps it
                // from reaching 0 on deeper ones. Corners are ranked by the Harris response with k
                // = 0.01, the same response the scores are compared with below.
                cv::goodFeaturesToTrack(level, corners, wanted, 0.001, std::max(8 >> b, 1), cv::noArray(), 3, true,
                                        0.01);
            }
            expectedTotal += int(corners.size());
            PixelSet reference;
            for (const cv::Point2f& p : corners) {
                reference.insert({int(p.x), int(p.y)});
            }
            // Once the running total passes the maximum, the level has been cut short and its set
            // can't equal the reference; from there on only the scores and the final count are
            // checked.
            if (expectedTotal <= c.maximum) {
                EXPECT_EQ(pixelsOfScale(points, count, float(b + 1)), reference) << "level " << b;
            }
            cv::Mat harris;
            cv::cornerHarris(level, harris, 3, 3, 0.01);
            for (int i = 0; i < count; ++i) {
                const keypoint& k = points[size_t(i)];
                if (k.scale == float(b + 1)) {
                    // The score has to be the raw Harris response at the keypoint's pixel; at()
                    // takes the row first, hence v before u.
                    EXPECT_FLOAT_EQ(k.score, harris.at<float>(int(k.v + 0.5f), int(k.u + 0.5f)));
                }
            }
        }
        EXPECT_EQ(count, std::min(expectedTotal, c.maximum));
    }
}

TEST(pymPyrPointsDetector, OneThreeLevelRequestOfAHundredAsksFiftyThirtyThreeAndTwentyFive) {
    const cv::Mat image = test::noiseImage(cv::Size(320, 240), 2);
    const zecImagePyramid pyramid(image, 3);
    pymPyrPointsDetector detector(320, 240, 3);
    std::vector<keypoint> points(100);
    // The shares 100 / 2, 100 / 3 and 100 / 4 add up to 108, so the last level loses the 8 that
    // don't fit.
    ASSERT_EQ(detector.detect_good_features(pyramid, points.data(), 100), 100);
    EXPECT_EQ(pixelsOfScale(points, 100, 1.0f).size(), 50u);
    EXPECT_EQ(pixelsOfScale(points, 100, 2.0f).size(), 33u);
    EXPECT_EQ(pixelsOfScale(points, 100, 3.0f).size(), 17u);  // 25 asked; the first hundred are kept
}

TEST(pymPyrPointsDetector, YapeGivesZeroBasedScalesAtLevelCoordinates) {
    // Bright spots of growing size: the small ones show on the base level, the large ones on reduced levels.
    cv::Mat image(256, 320, CV_8UC1, cv::Scalar(60));
    std::vector<std::pair<cv::Point, int>> spots;
    int x = 20;
    for (const int radius : {2, 3, 5, 8, 12}) {
        for (int y = 30; y < 230; y += 4 * radius + 24) {
            spots.push_back({cv::Point(x, y), radius});
            cv::circle(image, cv::Point(x, y), radius, cv::Scalar(230), cv::FILLED);
        }
        x += 4 * radius + 30;
    }
    const zecImagePyramid pyramid(image, 3);
    pymPyrPointsDetector detector(320, 256, 3);
    detector.set_radius(3);
    detector.set_use_bins(false);
    std::vector<keypoint> points(500);
    const int count = detector.detect_image_pyramid(pyramid, points.data(), 500);
    ASSERT_GT(count, 0);
    std::set<int> levels;
    for (int i = 0; i < count; ++i) {
        const keypoint& k = points[size_t(i)];
        const int level = int(k.scale);
        // Truncating and comparing back proves that the scale is a whole number before it is used
        // as a level index.
        ASSERT_EQ(float(level), k.scale);
        ASSERT_GE(level, 0);
        ASSERT_LT(level, 3);
        levels.insert(level);
        const cv::Mat& levelImage = pyramid.GetLevel(level);
        EXPECT_LT(k.u, float(levelImage.cols));
        EXPECT_LT(k.v, float(levelImage.rows));
        // Taken to the base, every keypoint sits on a spot.
        const cv::Point2f base(scaleBetweenLevels(k.u, level, 0), scaleBetweenLevels(k.v, level, 0));
        double nearest = 1e9;
        for (const auto& [centre, radius] : spots) {
            // The distance is measured from the spot's rim, so it is negative inside a spot. The
            // tolerance below grows with the pixel size of the level: 2, 4 and 8 base pixels on
            // levels 0, 1 and 2.
            nearest = std::min(nearest, cv::norm(cv::Point2f(centre) - base) - radius);
        }
        EXPECT_LT(nearest, 2.0 * (1 << level)) << "level " << level << " at " << k.u << ", " << k.v;
    }
    EXPECT_TRUE(levels.count(0));
    EXPECT_GT(levels.size(), 1u);
}

TEST(pymPyrPointsDetector, RequestsBeyondTheBuffersAreBounded) {
    cv::RNG rng(5);
    cv::Mat image(960, 1280, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    const zecImagePyramid pyramid(image, 3);
    pymPyrPointsDetector detector(1280, 960, 3);
    const int asked = 30000;
    // No detected point has a negative coordinate, so an entry still holding this value was not
    // written.
    const float guard = -77.0f;
    std::vector<keypoint> points(static_cast<size_t>(asked));
    for (keypoint& k : points) {
        k.u = guard;
    }
    const int fast = detector.detect_fast(pyramid, points.data(), asked);
    EXPECT_EQ(fast, pymPyrPointsDetector::kMaxKeypoints);
    EXPECT_EQ(points[size_t(fast)].u, guard);

    const int good = detector.detect_good_features(pyramid, points.data(), asked);
    EXPECT_LE(good, pymPyrPointsDetector::kMaxKeypoints);
    // The buffer is reused and detect_fast has already overwritten the first kMaxKeypoints
    // entries, so the guard is looked for at that limit and not at this call's own count.
    EXPECT_EQ(points[size_t(pymPyrPointsDetector::kMaxKeypoints)].u, guard);
    // The base level asks for 15000 and gets the 5000 a level may ask.
    EXPECT_EQ(pixelsOfScale(points, good, 1.0f).size(), size_t(pymPyrPointsDetector::kMaxLevelCorners));

    const int yape = detector.detect_image_pyramid(pyramid, points.data(), asked);
    EXPECT_LE(yape, pymPyrPointsDetector::kMaxKeypoints);
    EXPECT_EQ(points[size_t(pymPyrPointsDetector::kMaxKeypoints)].u, guard);
}

}  // namespace
}  // namespace ZE
