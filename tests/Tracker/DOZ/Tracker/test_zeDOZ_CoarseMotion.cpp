// The coarse-level motion of a region between two frames: large shifts found
// within their reach, through motion blur and a change of light, and refusals.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Tracker/zeDOZ_CoarseMotion.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

using ZE::zeDOZ_CoarseMotion;

// The scene shifted by (dx, dy), optionally blurred along the shift and lit anew.
cv::Mat moved(const cv::Mat& scene, double dx, double dy, bool blur, double gain, double offset) {
    // The matrix maps source to destination, so scene content at (x, y) appears at (x + dx, y +
    // dy), the sign that Measure's result is compared with. Reflecting at the border fills the
    // uncovered strip with texture rather than a flat band.
    cv::Mat shifted;
    const cv::Matx23d shift(1, 0, dx, 0, 1, dy);
    cv::warpAffine(scene, shifted, shift, scene.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    if (blur) {
        // The smear covers half the shift: (-41, 41) is 58 pixels long, giving a smear of 29 in a
        // 29 x 29 kernel, whose line runs from the centre by about 10.25 pixels on each axis both
        // ways. The side is made odd so that the kernel has a middle pixel and adds no shift. A
        // blurred case needs a non-zero shift, as its length is a divisor below.
        const double length = 0.5 * std::hypot(dx, dy);
        cv::Mat kernel = cv::Mat::zeros(int(length) | 1, int(length) | 1, CV_32F);
        const cv::Point2d centre(kernel.cols / 2, kernel.rows / 2), along = cv::Point2d(dx, dy) * (0.5 * length / std::hypot(dx, dy));
        cv::line(kernel, centre - along, centre + along, cv::Scalar(1.0), 1, cv::LINE_AA);
        // Weights that sum to one keep the mean grey level, so only gain and offset change the
        // light.
        kernel /= cv::sum(kernel)[0];
        cv::filter2D(shifted, shifted, -1, kernel);
    }
    shifted.convertTo(shifted, CV_8U, gain, offset);
    return shifted;
}

TEST(CoarseMotion, FindsTheShiftOfTheRegionWithinItsReach) {
    const cv::Mat scene = ZE::test::blocksImage(cv::Size(640, 480), 7);
    struct Case {
        const char* name;
        cv::Rect2d region;
        double dx, dy;
        cv::Point2d expected;
        double reach;
        bool blur;
        double gain, offset;
    };
    // The distance between the expected and the true shift is what the reach has to cover: the
    // reversal is 90 pixels off in x and 60 in y against a reach of 160, while the darker case is
    // only 3.5 and 1.25 off against 20.
    const Case cases[] = {
        {"still", {260, 180, 120, 90}, 0, 0, {0, 0}, 16, false, 1, 0},
        {"60 px, predicted nowhere", {260, 180, 120, 90}, 60, -8, {0, 0}, 80, false, 1, 0},
        {"reversal against the prediction", {260, 180, 120, 90}, -45, 30, {45, -30}, 160, false, 1, 0},
        {"blurred along 58 px", {240, 170, 140, 110}, -41, 41, {-30, 30}, 50, true, 1, 0},
        {"darker and offset", {260, 180, 120, 90}, 23.5, 11.25, {20, 10}, 20, false, 0.5, 30},
        {"a small region, fine level", {300, 220, 30, 26}, 9.5, -6.5, {0, 0}, 20, false, 1, 0},
    };
    zeDOZ_CoarseMotion motion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat current = moved(scene, c.dx, c.dy, c.blur, c.gain, c.offset);
        cv::Point2d shift;
        ASSERT_TRUE(motion.Measure(scene, current, c.region, c.expected, c.reach, shift))
            << "score " << motion.GetLastScore();
        EXPECT_GE(motion.GetLastScore(), zeDOZ_CoarseMotion::kMinimumScore);
        // Two pixels of tolerance leave room for a coarse measurement and for the fractional
        // shifts in the table.
        EXPECT_NEAR(shift.x, c.dx, 2.0);
        EXPECT_NEAR(shift.y, c.dy, 2.0);
    }
}

// A target locked on a blurred frame: the next frame smears its fine texture along
// another motion, turned and nearer, and the two correlate weakly; the shift is still
// found at a lower score.
TEST(CoarseMotion, FindsTheShiftBetweenFramesSmearedTwoWaysAtALowerScore) {
    const cv::Mat scene = ZE::test::noiseImage(cv::Size(640, 480), 7);
    const cv::Rect2d region(240, 170, 140, 110);
    cv::Mat turned;
    // The turn and the scale are about (310, 225), the region's middle, so that point stays in
    // place and the shift applied later is the region's true motion.
    cv::warpAffine(scene, turned, cv::getRotationMatrix2D(cv::Point2f(310, 225), 6.0, 1.06), scene.size(),
                   cv::INTER_LINEAR, cv::BORDER_REFLECT);
    // Shifting with blur and then back without it leaves the scene in its place but smeared along
    // (44, -20), about 24 pixels; the current frame is smeared about 29 pixels along (-33, 47).
    const cv::Mat previous = moved(moved(scene, 44, -20, true, 1, 0), -44, 20, false, 1, 0);
    const cv::Mat current = moved(turned, -33, 47, true, 1, 0);
    zeDOZ_CoarseMotion motion;
    cv::Point2d shift;
    // The default minimum has to refuse this pair first, otherwise the lower one passed below
    // would prove nothing.
    EXPECT_FALSE(motion.Measure(previous, current, region, {0, 0}, 64, shift));
    const double weak = motion.GetLastScore();
    ASSERT_TRUE(motion.Measure(previous, current, region, {0, 0}, 64, shift, 0.4)) << "score " << weak;
    EXPECT_NEAR(shift.x, -33, 2.0);
    EXPECT_NEAR(shift.y, 47, 2.0);
}

TEST(CoarseMotion, RefusesWhatItCannotMeasure) {
    const cv::Mat scene = ZE::test::blocksImage(cv::Size(640, 480), 7);
    const cv::Mat other = ZE::test::noiseImage(cv::Size(640, 480), 8);
    struct Case {
        const char* name;
        cv::Mat current;
        cv::Rect2d region;
        cv::Point2d expected;
    };
    // The first region fails on its width of 10 alone. The second is expected at x = 1200, beyond
    // a 640-pixel frame even with the reach of 40. The region for two sizes fits in both frames,
    // so the sizes are what differs.
    const Case cases[] = {
        {"a region under 12 pixels", moved(scene, 3, 3, false, 1, 0), {300, 200, 10, 40}, {0, 0}},
        {"the search wholly outside the frame", moved(scene, 3, 3, false, 1, 0), {300, 200, 80, 60}, {900, 0}},
        {"another picture", other, {260, 180, 120, 90}, {0, 0}},
        {"frames of two sizes", cv::Mat(240, 320, CV_8UC1, cv::Scalar(9)), {60, 60, 80, 60}, {0, 0}},
        {"colour frames", cv::Mat(480, 640, CV_8UC3, cv::Scalar(9, 9, 9)), {260, 180, 120, 90}, {0, 0}},
    };
    zeDOZ_CoarseMotion motion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no case expects shows that a refused measurement leaves the caller's shift
        // as it was.
        cv::Point2d shift(-1, -1);
        EXPECT_FALSE(motion.Measure(scene, c.current, c.region, c.expected, 40, shift));
        EXPECT_EQ(shift, cv::Point2d(-1, -1));
    }
}

}  // namespace
