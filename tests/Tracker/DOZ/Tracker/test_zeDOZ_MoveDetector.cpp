// The move detector: learning fixed points on a still textured frame and
// finding them again, losing them when the textured block shifts, the radius a
// fixed point survives within, restarts, and the principal-axes box of
// axis-aligned and turned point sets.
#include "Tracker/DOZ/Tracker/zeDOZ_MoveDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace ZE {
namespace test {
namespace {

// A feature of a frame: where it is and whether it has a model point.
struct Feature {
    double x, y;
    bool valid;
};

// Writes the entries first and sets the count afterwards, so the list is indexed beyond its
// current count while it is being filled.
std::unique_ptr<zecDOZ_FeaturePointList> listOf(const std::vector<Feature>& features) {
    auto list = std::make_unique<zecDOZ_FeaturePointList>();
    for (size_t i = 0; i < features.size(); ++i) {
        (*list)[int32_t(i)].x = features[i].x;
        (*list)[int32_t(i)].y = features[i].y;
        (*list)[int32_t(i)].valid = features[i].valid;
    }
    list->SetCount(int32_t(features.size()));
    return list;
}

// A grey frame with a smoothed random texture in the block at (x, y).
cv::Mat texturedFrame(int x, int y) {
    cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(128));
    cv::Mat texture(120, 160, CV_8UC1);
    // The seed is fixed, so each call draws the same texture and two frames differ only in where
    // the block lies. The 160 x 120 block must fit into the 320 x 240 frame, which limits x to 160
    // and y to 120.
    cv::RNG rng(7);
    rng.fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.5);
    texture.copyTo(frame(cv::Rect(x, y, texture.cols, texture.rows)));
    return frame;
}

std::vector<Feature> featuresOf(const cv::Mat& frame) {
    std::vector<cv::Point2f> corners;
    // Corners are at least 6 pixels apart, well over the 1.5 pixel radius used below, so a fixed
    // point cannot be mistaken for its neighbour.
    cv::goodFeaturesToTrack(frame, corners, 300, 0.01, 6);
    std::vector<Feature> points;
    for (const cv::Point2f& c : corners) points.push_back({c.x, c.y, true});
    return points;
}

// Points run row by row, which firstOf and the fixed indexes below rely on: the first 24 of a 12 x
// 12 grid are its top two rows.
std::vector<Feature> grid(int columns, int rows, double step, double x0 = 20, double y0 = 20) {
    std::vector<Feature> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) points.push_back({x0 + i * step, y0 + j * step, true});
    return points;
}

void learn(zeDOZ_MoveDetector& detector, const std::vector<Feature>& points, int frames) {
    const auto list = listOf(points);
    for (int i = 0; i < frames; ++i) detector.Update(*list);
}

TEST(MoveDetector, LearnsAStillTexturedFrameAndLosesItWhenTheBlockShifts) {
    const std::vector<Feature> still = featuresOf(texturedFrame(80, 60));
    ASSERT_GE(still.size(), 50u);
    zeDOZ_MoveDetector detector;
    detector.Init(10, 1.5f, 20, 0.1f, 1000);
    // Nine of the ten learning frames. Asking IsStill at this stage answers false but does not
    // disturb the learning, as the counter is still 9 afterwards.
    learn(detector, still, 9);
    EXPECT_FALSE(detector.IsReady());
    EXPECT_FALSE(detector.IsStill(*listOf(still))) << "not ready yet";
    EXPECT_EQ(detector.GetFrameCounter(), 9);
    learn(detector, still, 1);
    ASSERT_TRUE(detector.IsReady());
    EXPECT_EQ(detector.GetFixedPointCount(), int(still.size()));

    // The reference area is the outline of the points, as OpenCV's hull has it.
    std::vector<cv::Point2f> xy, hull;
    // OpenCV's hull gives an independent value for the area, compared with a relative tolerance of
    // one in a thousand.
    for (const Feature& p : still) xy.push_back(cv::Point2f(float(p.x), float(p.y)));
    cv::convexHull(xy, hull);
    EXPECT_NEAR(detector.GetReferenceArea(), cv::contourArea(hull), 1e-3 * cv::contourArea(hull));

    EXPECT_TRUE(detector.IsStill(*listOf(still)));
    std::vector<cv::Point2f> matched;
    ASSERT_TRUE(detector.GetMatchedPoints(*listOf(still), matched));
    EXPECT_EQ(matched.size(), still.size());

    // The block moves by (4, 3), or 5 pixels, far beyond the radius of 1.5.
    const std::vector<Feature> shifted = featuresOf(texturedFrame(84, 63));
    // A negative answer from a ready detector also changes its state: the learned points are given
    // up and the counter returns to 0. The checks on the still frame therefore have to come first.
    EXPECT_FALSE(detector.IsStill(*listOf(shifted)));
    EXPECT_FALSE(detector.IsReady()) << "learning starts again";
    EXPECT_EQ(detector.GetFrameCounter(), 0);
    EXPECT_FALSE(detector.GetMatchedPoints(*listOf(still), matched));
    // The vector still held the earlier matches, so the failed call must have cleared it.
    EXPECT_TRUE(matched.empty());
}

struct StillCase {
    const char* name;
    std::vector<Feature> learned;
    std::vector<Feature> seen;
    bool still;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct. It has to stay in the same namespace as StillCase.
void PrintTo(const StillCase& c, std::ostream* out) { *out << c.name; }

class MoveDetectorStillTest : public ::testing::TestWithParam<StillCase> {};

TEST_P(MoveDetectorStillTest, AnswersIsStill) {
    const StillCase& c = GetParam();
    zeDOZ_MoveDetector detector;
    detector.Init(10, 1.5f, 20, 0.1f, 1000);
    learn(detector, c.learned, 10);
    ASSERT_TRUE(detector.IsReady());
    EXPECT_EQ(detector.IsStill(*listOf(c.seen)), c.still);
}

std::vector<Feature> turned(std::vector<Feature> points, double degrees) {
    const double a = degrees * M_PI / 180.0;
    // The braces are evaluated completely before the assignment, so the y formula still sees the
    // old x. Points turn about the origin and then move by (100, 100), which keeps the strips at
    // positive coordinates.
    for (Feature& p : points) p = {100 + p.x * std::cos(a) - p.y * std::sin(a), 100 + p.x * std::sin(a) + p.y * std::cos(a), true};
    return points;
}

// The caller must keep skip + count within the size, since the iterators are not checked.
std::vector<Feature> firstOf(std::vector<Feature> points, size_t count, size_t skip = 0) {
    return std::vector<Feature>(points.begin() + skip, points.begin() + skip + count);
}

std::vector<Feature> invalidated(std::vector<Feature> points) {
    for (Feature& p : points) p.valid = false;
    return points;
}

// The failing cases each miss one limit. MovedTwoPixels is 2 off against a radius of 1.5, and
// TooFewFound has 19 points against a minimum of 20. TooLittleArea has 24 points, enough in
// number, but they span 110 x 10 = 1100 of an outline of 12100, about 9 %, below the 0.1 given to
// Init.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveDetectorStillTest,
    ::testing::Values(
        // An axis-aligned set has no covariance between x and y.
        StillCase{"AxisAlignedGrid", grid(6, 6, 10), grid(6, 6, 10), true},
        StillCase{"TurnedStrip", turned(grid(20, 2, 4, -40, 0), 35), turned(grid(20, 2, 4, -40, 0), 35), true},
        StillCase{"DiagonalStrip", turned(grid(20, 2, 4, -40, 0), 45), turned(grid(20, 2, 4, -40, 0), 45), true},
        StillCase{"FeaturesNeedNotBeValid", grid(6, 6, 10), invalidated(grid(6, 6, 10)), true},
        StillCase{"MovedTwoPixels", grid(6, 6, 10), grid(6, 6, 10, 22, 20), false},
        // Found points all in one corner cover too little of the outline.
        StillCase{"TooLittleArea", grid(12, 12, 10), firstOf(grid(12, 12, 10), 24), false},
        StillCase{"TooFewFound", grid(6, 6, 10), firstOf(grid(6, 6, 10), 19), false},
        StillCase{"NoFeatures", grid(6, 6, 10), {}, false}),
    [](const ::testing::TestParamInfo<StillCase>& info) { return std::string(info.param.name); });

TEST(MoveDetector, AFixedPointSurvivesWithinItsRadiusOnly) {
    struct Case {
        double offset;
        int fixed;
    };
    for (const Case c : {Case{1.2, 25}, Case{1.6, 24}}) {
        zeDOZ_MoveDetector detector;
        detector.Init(10, 1.5f, 20, 0.1f, 1000);
        std::vector<Feature> points = grid(5, 5, 10);
        learn(detector, points, 1);
        // Index 12 is the middle of the 5 x 5 grid. A shift of 1.2 stays inside the radius of 1.5
        // and keeps all 25 points; 1.6 loses this one. The 24 left are still above the minimum of
        // 20, so learning goes on and the counter reaches 2.
        points[12].x += c.offset;
        learn(detector, points, 1);
        EXPECT_EQ(detector.GetFixedPointCount(), c.fixed) << c.offset;
        EXPECT_EQ(detector.GetFrameCounter(), 2);
    }
}

TEST(MoveDetector, LearningRestartsBelowTheMinimumAndTheMinimumIsAtLeastFour) {
    zeDOZ_MoveDetector detector;
    detector.Init(10, 1.5f, 20, 0.1f, 1000);
    std::vector<Feature> points = grid(5, 5, 10);
    learn(detector, points, 3);
    EXPECT_EQ(detector.GetFrameCounter(), 3);
    for (size_t i = 0; i < 6; ++i) points[i].valid = false;  // 19 valid features
    learn(detector, points, 1);
    // The counter is 1, not 0, because the frame that ended the old learning already serves as the
    // first frame of the new one.
    EXPECT_EQ(detector.GetFrameCounter(), 1);
    EXPECT_EQ(detector.GetFixedPointCount(), 19) << "refilled from the valid features";

    zeDOZ_MoveDetector small;
    // The requested minimum of 2 is raised to 4 while there is room for only 3 points, so even
    // after the full 3 frames this detector cannot become ready.
    small.Init(3, 1.5f, 2, 0.1f, 3);
    EXPECT_EQ(small.GetMinFixedPoints(), 4);
    learn(small, grid(5, 5, 10), 3);
    EXPECT_FALSE(small.IsReady()) << "three points of capacity never reach four";
    EXPECT_EQ(small.GetFixedPointCount(), 3);
}

TEST(MoveDetector, ThePrincipalBoxHalfExtentsFollowTheSetsAxes) {
    struct Case {
        double degrees;
        double length, width;
    };
    for (const Case c : {Case{0, 40, 10}, Case{90, 40, 10}, Case{30, 40, 10}, Case{45, 60, 0}, Case{-60, 20, 20}}) {
        std::vector<float> xy;
        const double a = c.degrees * M_PI / 180.0;
        // Six points, symmetric about (50, 50). The middle pair matters for the 20 x 20 case: it
        // lowers the variance along u to about 67 against 100 along v, so the principal axes are
        // well defined even though the sides are equal.
        for (double u : {-c.length / 2, 0.0, c.length / 2})
            for (double v : {-c.width / 2, c.width / 2}) {
                xy.push_back(float(50 + u * std::cos(a) - v * std::sin(a)));
                xy.push_back(float(50 + u * std::sin(a) + v * std::cos(a)));
            }
        float e1, e2;
        // The count is in points, half the number of floats. The larger half extent comes first
        // whatever the angle, hence the max and min below; the 60 x 0 case checks that a set
        // without width gives 0.
        ASSERT_TRUE(zeDOZ_MoveDetector::PrincipalBox(xy.data(), int(xy.size() / 2), e1, e2));
        EXPECT_NEAR(e1, std::max(c.length, c.width) / 2, 1e-3) << c.degrees;
        EXPECT_NEAR(e2, std::min(c.length, c.width) / 2, 1e-3) << c.degrees;
    }
    // The corners of a 4 x 4 square plus its centre, which lies inside the outline and adds
    // nothing to the 16. The first two points alone form a segment, whose area is 0.
    const float square[] = {0, 0, 4, 0, 4, 4, 0, 4, 2, 2};
    EXPECT_FLOAT_EQ(zeDOZ_MoveDetector::OutlineArea(square, 5), 16.0f);
    EXPECT_FLOAT_EQ(zeDOZ_MoveDetector::OutlineArea(square, 2), 0.0f);
}

}  // namespace
}  // namespace test
}  // namespace ZE
