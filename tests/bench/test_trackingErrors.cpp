/*
 * Builds a ten-frame truth, derives a tracked run from it by dropping, turning or shifting poses,
 * and compares what evaluateTracking reports with figures worked out by hand. Visibility comes
 * from the truth's corners against the 640 by 480 frame, while the pose errors come from rotation
 * and translation, so a test can alter one without the other. The truth has seven frames in view,
 * two out and one between, with a single return into view at frame 7. Changes index the lines by
 * frame number, so they must come before any erasing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "bench/trackingErrors.h"

namespace {

using ZE::bench::TargetPose;
using ZE::bench::TrackerCsvLine;

const cv::Size kFrame(640, 480);

// The corners are set directly and not projected from the pose, so moving the target across the
// frame edge leaves rotation and translation the same. The rectangle is 100 by 80 pixels.
TargetPose poseWithCorners(double x, double y) {
    TargetPose pose;
    cv::Rodrigues(cv::Vec3d(0.3, -0.2, 1.1), pose.rotation);
    pose.translation = cv::Vec3d(0.2, -0.1, 2.0);
    pose.corners = {cv::Point2d(x, y), cv::Point2d(x + 100, y), cv::Point2d(x + 100, y + 80),
                    cv::Point2d(x, y + 80)};
    return pose;
}

// Frames 0-3 and 7-9 wholly in view, 4 partly visible, 5 and 6 wholly out.
std::vector<TrackerCsvLine> truth() {
    std::vector<TrackerCsvLine> lines(10);
    for (int i = 0; i < 10; ++i) {
        lines[i].frame = i;
        lines[i].state = (i >= 4 && i <= 6) ? 0 : 1;
        // At x = 200 the target spans 200 to 300 and is wholly inside; at -60 it spans -60 to 40,
        // with 40 % inside; at -300 it ends at -200, wholly outside.
        lines[i].pose = poseWithCorners(i == 4 ? -60 : (i == 5 || i == 6) ? -300 : 200, 150);
    }
    return lines;
}

// Adds a rotation error of exactly the given angle. The axis (0.6, 0, 0.8) has length 1, so the
// Rodrigues vector's length is the angle in radians. The line must have a pose, and its corners
// stay as they are.
void turn(TrackerCsvLine& line, double degrees) {
    cv::Matx33d rotation;
    cv::Rodrigues(cv::Vec3d(0.6, 0.0, 0.8) * (degrees * CV_PI / 180.0), rotation);
    line.pose->rotation = rotation * line.pose->rotation;
}

// Moves the translation sideways by the given percentage of its own length. The direction is
// perpendicular to t, which must not be parallel to the y axis, or the cross product would be
// zero.
void shift(TrackerCsvLine& line, double percent) {
    const cv::Vec3d t = line.pose->translation;
    const cv::Vec3d across = cv::normalize(t.cross(cv::Vec3d(0, 1, 0)));
    line.pose->translation = t + across * (cv::norm(t) * percent / 100.0);
}

struct Case {
    const char* name;
    std::function<void(std::vector<TrackerCsvLine>&)> change;
    // A relockFrames of -1 stands for a run that has no good pose again after the return.
    int withPose, withinTolerance, outOfViewWithPose, relockFrames;
    double medianTranslation, worstTranslation, medianRotation, worstRotation;
};

TEST(TrackingErrors, HandMadeRuns) {
    // Drops the poses of frames not listed but keeps their lines. The list is captured by value
    // because the returned lambda outlives this call.
    const auto only = [](std::vector<int> frames) {
        return [frames](std::vector<TrackerCsvLine>& lines) {
            for (TrackerCsvLine& line : lines) {
                if (std::find(frames.begin(), frames.end(), line.frame) == frames.end()) line.pose.reset();
            }
        };
    };
    const Case cases[] = {
        {"exact poses in view", only({0, 1, 2, 3, 7, 8, 9}), 7, 7, 0, 0, 0, 0, 0, 0},
        {"a pose on the partly visible frame", only({0, 1, 2, 3, 4, 7, 8, 9}), 7, 7, 0, 0, 0, 0, 0, 0},
        {"poses while wholly out", [](std::vector<TrackerCsvLine>&) {}, 7, 7, 2, 0, 0, 0, 0, 0},
        {"3 % off on the two frames back in view",
         [&](std::vector<TrackerCsvLine>& lines) {
             only({0, 1, 2, 3, 7, 8, 9})(lines);
             // Frames 7 and 8 are beyond the default tolerance, so 5 of 7 remain within it and the
             // relock takes 2 frames, until frame 9. The errors are five zeros and two threes:
             // median 0, worst 3.
             shift(lines[7], 3.0);
             shift(lines[8], 3.0);
         },
         7, 5, 0, 2, 0, 3, 0, 0},
        {"1.5 degrees off stays within tolerance, 2.5 does not",
         [&](std::vector<TrackerCsvLine>& lines) {
             only({0, 1, 2, 3, 7, 8, 9})(lines);
             // The sorted errors are 0, 0, 0, 1.5, 1.5, 1.5, 2.5, so the median is 1.5. Frame 7
             // stays exact, so the relock takes 0 frames.
             turn(lines[1], 1.5);
             turn(lines[2], 1.5);
             turn(lines[3], 2.5);
             turn(lines[9], 1.5);
         },
         7, 6, 0, 0, 0, 0, 1.5, 2.5},
        {"never locked again", only({0, 1, 2, 3}), 4, 4, 0, -1, 0, 0, 0, 0},
        {"locked again late", only({0, 1, 2, 3, 9}), 5, 5, 0, 2, 0, 0, 0, 0},
        {"frames missing from the run",
         [&](std::vector<TrackerCsvLine>& lines) {
             only({0, 1, 2, 3, 7, 8, 9})(lines);
             // Once frames 0 to 2 are gone, index 4 holds frame 7. With that erased too, poses
             // remain on frames 3, 8 and 9, and the relock comes one frame after the return. Lines
             // must therefore be matched by frame number, not by position.
             lines.erase(lines.begin(), lines.begin() + 3);
             lines.erase(lines.begin() + 4);  // frame 7
         },
         3, 3, 0, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackerCsvLine> tracked = truth();
        c.change(tracked);
        const ZE::bench::TrackingEvaluation result = ZE::bench::evaluateTracking(truth(), tracked, kFrame);
        // These totals depend on the truth alone, so they hold for every case, even with lines
        // missing from the run.
        EXPECT_EQ(result.framesInView, 7);
        EXPECT_EQ(result.framesOutOfView, 2);
        EXPECT_EQ(result.inViewWithPose, c.withPose);
        EXPECT_EQ(int(result.errors.size()), c.withPose);
        EXPECT_EQ(result.inViewWithinTolerance, c.withinTolerance);
        EXPECT_EQ(result.outOfViewWithPose, c.outOfViewWithPose);
        ASSERT_EQ(result.relocks.size(), 1u);
        EXPECT_EQ(result.relocks[0].returnFrame, 7);
        EXPECT_EQ(result.relocks[0].frames, c.relockFrames);
        EXPECT_NEAR(result.translationPercent.median, c.medianTranslation, 1e-6);
        EXPECT_NEAR(result.translationPercent.worst, c.worstTranslation, 1e-6);
        EXPECT_NEAR(result.rotationDegrees.median, c.medianRotation, 1e-6);
        EXPECT_NEAR(result.rotationDegrees.worst, c.worstRotation, 1e-6);
    }
}

TEST(TrackingErrors, ToleranceAndFramesWithoutTruthPose) {
    std::vector<TrackerCsvLine> expected = truth();
    std::vector<TrackerCsvLine> tracked = truth();
    // Both errors of 3 lie within the wider tolerance of 4 passed below, so all seven frames in
    // view count as within it.
    shift(tracked[0], 3.0);
    turn(tracked[1], 3.0);
    expected[5].pose.reset();  // a wholly out frame whose truth carries no pose
    const ZE::bench::TrackingEvaluation result =
        ZE::bench::evaluateTracking(expected, tracked, kFrame, ZE::bench::PoseTolerance{4.0, 4.0});
    EXPECT_EQ(result.inViewWithinTolerance, 7);
    EXPECT_EQ(result.framesOutOfView, 2);
    EXPECT_EQ(result.outOfViewWithPose, 2);
    ASSERT_EQ(result.errors.size(), 7u);
    EXPECT_EQ(result.errors[0].frame, 0);
    EXPECT_NEAR(result.errors[0].translationPercent, 3.0, 1e-9);
    EXPECT_NEAR(result.errors[1].rotationDegrees, 3.0, 1e-9);
}

TEST(TrackingErrors, WrongPosesCountWhereAtLeastHalfOfTheTargetIsInView) {
    struct Wrong {
        const char* name;
        double partlyX;  // frame 4's left edge: -60 leaves 40 % of it in view, -40 60 %
        std::function<void(std::vector<TrackerCsvLine>&)> change;
        std::vector<int> wrongFrames;
    };
    // An error in translation or in rotation is enough to make a pose wrong: 12 % alone and 11
    // degrees alone do, 8 % and 9 degrees do not. Missing the default tolerance is thus not yet
    // being wrong.
    const Wrong cases[] = {
        {"exact", -40, [](std::vector<TrackerCsvLine>&) {}, {}},
        {"12 % and 11 degrees off in view", -40,
         [](std::vector<TrackerCsvLine>& lines) {
             shift(lines[2], 12.0);
             turn(lines[8], 11.0);
         },
         {2, 8}},
        {"8 % and 9 degrees off are not wrong", -40,
         [](std::vector<TrackerCsvLine>& lines) {
             shift(lines[2], 8.0);
             turn(lines[8], 9.0);
         },
         {}},
        {"far off with 60 % in view", -40, [](std::vector<TrackerCsvLine>& lines) { turn(lines[4], 30.0); }, {4}},
        {"far off with 40 % in view", -60, [](std::vector<TrackerCsvLine>& lines) { turn(lines[4], 30.0); }, {}},
    };
    for (const Wrong& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackerCsvLine> expected = truth();
        expected[4].pose = poseWithCorners(c.partlyX, 150);
        // Copied after frame 4 is replaced, so the run starts out exact for this case's
        // visibility.
        std::vector<TrackerCsvLine> tracked = expected;
        c.change(tracked);
        const ZE::bench::TrackingEvaluation result = ZE::bench::evaluateTracking(expected, tracked, kFrame);
        EXPECT_EQ(result.wrongFrames, c.wrongFrames);
        EXPECT_EQ(result.framesInView, 7);
        EXPECT_EQ(result.framesOutOfView, 2);
    }
}

TEST(TrackingErrors, PartlyCoveredFramesWithAndWithoutAPose) {
    std::vector<TrackerCsvLine> expected = truth();
    expected[1].covered = 0.5;
    expected[2].covered = 0.35;
    // A fraction of 0 does not count as covered, nor does an unset one, so frames 1 and 2 remain;
    // of these, frame 2 alone keeps its pose.
    expected[3].covered = 0.0;
    expected[5].covered = 0.4;  // out of view: not a covered in-view frame
    std::vector<TrackerCsvLine> tracked = truth();
    tracked[1].pose.reset();
    const ZE::bench::TrackingEvaluation result = ZE::bench::evaluateTracking(expected, tracked, kFrame);
    EXPECT_EQ(result.framesCovered, 2);
    EXPECT_EQ(result.coveredWithPose, 1);
}

// Corners a pixel to the right and to the left of the truth's by turns, one
// frame 3 pixels off: the farthest corner of each frame, and the jitter about
// the mean error; frames with less than half of the target in view do not count.
TEST(TrackingErrors, CornerErrorsAndTheirJitter) {
    for (const double partlyX : {-40.0, -60.0}) {
        SCOPED_TRACE(partlyX);
        std::vector<TrackerCsvLine> expected = truth();
        expected[4].pose = poseWithCorners(partlyX, 150);
        std::vector<TrackerCsvLine> tracked = expected;
        for (int i : {0, 1, 2, 3, 4, 7, 8}) {
            // Moves all four corners alike, so the farthest corner of these frames is off by
            // exactly 1 pixel.
            for (cv::Point2d& corner : tracked[i].pose->corners) corner.x += i % 2 ? -1.0 : 1.0;
        }
        tracked[9].pose->corners[2].y += 3.0;
        const ZE::bench::TrackingEvaluation result = ZE::bench::evaluateTracking(expected, tracked, kFrame);
        const bool partlyCounts = partlyX == -40.0;
        // The seven frames in view count in both rounds; frame 4 joins them at -40, where 60 % of
        // it is visible.
        const int n = partlyCounts ? 8 : 7;
        EXPECT_EQ(result.cornerFrames, n);
        EXPECT_DOUBLE_EQ(result.cornerPixels.median, 1.0);
        EXPECT_DOUBLE_EQ(result.cornerPixels.worst, 3.0);
        // The errors along x: +1 on even frames, -1 on odd ones (frame 4 even, frame 9 none); along y one 3.
        const double plus = partlyCounts ? 4 : 3, minus = 3, meanX = (plus - minus) / n;
        // Squared deviations from the mean x error, for four corners. At -60 there are three +1,
        // three -1 and one 0, so the mean is 0 and the sum 4 * 6 = 24.
        double sum = 4 * (plus * (1 - meanX) * (1 - meanX) + minus * (1 + meanX) * (1 + meanX) + meanX * meanX);
        const double meanY = 3.0 / n;  // of corner 2
        // The other n - 1 frames have no y error at this corner. For n = 7 this adds 54/49 +
        // 324/49, about 7.71.
        sum += (n - 1) * meanY * meanY + (3 - meanY) * (3 - meanY);
        // Root mean square over 4 * n corner deviations: for n = 7, the square root of 31.71 / 28,
        // about 1.064.
        EXPECT_NEAR(result.cornerJitter, std::sqrt(sum / (4.0 * n)), 1e-12);
    }
    // An empty run has no frames to average over; the jitter must then be 0, not the result of a
    // division by zero.
    const ZE::bench::TrackingEvaluation none = ZE::bench::evaluateTracking(truth(), {}, kFrame);
    EXPECT_EQ(none.cornerFrames, 0);
    EXPECT_EQ(none.cornerJitter, 0.0);
}

}  // namespace
