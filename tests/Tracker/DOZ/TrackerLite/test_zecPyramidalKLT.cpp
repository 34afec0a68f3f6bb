/*
 * Checks a pyramidal point tracker on synthetic frames whose true motion is known, and against
 * OpenCV's own tracker. The fixture's track() builds a pyramid for each of the two frames, runs
 * the tracker over them and returns the new positions with one status per point. The tests look at
 * accuracy, brightness compensation, the status codes, points on the image edge and refused
 * arguments. The last test calls the tracker directly, because track() expects success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/video/tracking.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/TrackerLite/zecPyramidalKLT.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {
namespace {

// The pyramids are built at this size, half of the 320 x 240 frames that some tests make
// themselves, while points are given and returned in frame coordinates.
constexpr int32_t kProcW = 160, kProcH = 120, kLevels = 4;

struct Tracked {
    std::vector<cv::Point2f> points;
    std::vector<uint8_t> status;
};

class PyramidalKLT : public ::testing::Test {
protected:
    Tracked track(const cv::Mat& prev, const cv::Mat& cur, const std::vector<cv::Point2f>& points,
                  bool normalize = true, int32_t errorThreshold = -1, float eigenThreshold = -1.0f, int32_t win = 3) {
        prevLevels.Allocate(kProcW, kProcH, kLevels);
        curLevels.Allocate(kProcW, kProcH, kLevels);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one.
        EXPECT_TRUE(prevLevels.Build(prev));
        EXPECT_TRUE(curLevels.Build(cur));
        // The tracker writes through raw pointers, so both vectors need their full length
        // beforehand.
        Tracked out{std::vector<cv::Point2f>(points.size()), std::vector<uint8_t>(points.size())};
        EXPECT_EQ(klt.TrackPoints(prev, cur, prevLevels.level.data(), curLevels.level.data(), points.data(),
                                  out.points.data(), int32_t(points.size()), win, win, kLevels, out.status.data(), 3,
                                  20, 0.01, 0, kProcW, kProcH, normalize, errorThreshold, eigenThreshold),
                  0);
        return out;
    }
    zecPyramidLevels prevLevels, curLevels;
    zecPyramidalKLT klt;
};

// Takes a copy because nth_element reorders it. For an even count this is the upper of the two
// middle values (index 2 of 4), and the vector must not be empty.
double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

TEST_F(PyramidalKLT, FollowsKnownHomographiesAndAgreesWithOpenCV) {
    const test::FlowSequence sequence = test::flowSequence(200);
    ASSERT_EQ(sequence.points.size(), 200u);
    for (size_t f = 0; f < sequence.frames.size(); ++f) {
        SCOPED_TRACE(f);
        const Tracked ours = track(sequence.first, sequence.frames[f].image, sequence.points);
        // The library's tracker, on the frame without a brightness offset (it has no compensation).
        std::vector<cv::Point2f> theirs;
        std::vector<uint8_t> theirStatus;
        std::vector<float> error;
        // The stop criteria repeat the 20 iterations and the 0.01 that track() passes, so both
        // trackers work under the same limits.
        cv::calcOpticalFlowPyrLK(sequence.first, sequence.frames[f].unlit, sequence.points, theirs, theirStatus, error,
                                 cv::Size(7, 7), kLevels,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01));
        int kept = 0, agreeing = 0;
        std::vector<double> errors;
        for (size_t i = 0; i < sequence.points.size(); ++i) {
            // Lost or doubtful points are left out of the error, so the lower bound on kept is
            // needed as well: without it a tracker that gave up on most points could still pass.
            if (ours.status[i] != zecPyramidalKLT::kTracked) continue;
            ++kept;
            errors.push_back(cv::norm(ours.points[i] - sequence.truth(f, sequence.points[i])));
            if (theirStatus[i] && cv::norm(ours.points[i] - theirs[i]) <= 0.2) ++agreeing;
        }
        EXPECT_GE(kept, 190);
        EXPECT_LE(median(errors), 0.1);
        EXPECT_GE(agreeing, 180);
    }
}

TEST_F(PyramidalKLT, BrightnessCompensationMakesABrighterFrameTrackLikeTheSameFrame) {
    const test::FlowSequence sequence = test::flowSequence(60);
    const test::FlowFrame& frame = sequence.frames[2];  // the brighter one
    const Tracked lit = track(sequence.first, frame.image, sequence.points);
    const Tracked unlit = track(sequence.first, frame.unlit, sequence.points);
    const Tracked uncompensated = track(sequence.first, frame.image, sequence.points, false);
    double worstDifference = 0, uncompensatedError = 0, compensatedError = 0;
    for (size_t i = 0; i < sequence.points.size(); ++i) {
        const cv::Point2f truth = sequence.truth(2, sequence.points[i]);
        // Compensation is judged in two ways: with it, the brighter frame has to give nearly the
        // same positions as the unlit one, and its summed error has to be less than half of what
        // the same frame gives without it.
        worstDifference = std::max(worstDifference, double(cv::norm(lit.points[i] - unlit.points[i])));
        compensatedError += cv::norm(lit.points[i] - truth);
        uncompensatedError += cv::norm(uncompensated.points[i] - truth);
    }
    EXPECT_LT(worstDifference, 0.02);
    EXPECT_LT(compensatedError * 2, uncompensatedError);
}

TEST_F(PyramidalKLT, StatusesOfLostWeakAndBadlyMatchedPoints) {
    const test::FlowSequence sequence = test::flowSequence(1);
    cv::Mat flat(240, 320, CV_8UC1, cv::Scalar(90));
    // A uniform region has a singular gradient matrix.
    EXPECT_EQ(track(flat, flat, {{100.f, 100.f}}).status[0], zecPyramidalKLT::kLost);

    const cv::Mat& next = sequence.frames[1].image;
    const Tracked plain = track(sequence.first, next, sequence.points);
    ASSERT_EQ(plain.status[0], zecPyramidalKLT::kTracked);
    // An eigenvalue threshold above the corner's keeps the position.
    const Tracked weak = track(sequence.first, next, sequence.points, true, -1, 1e9f);
    EXPECT_EQ(weak.status[0], zecPyramidalKLT::kWeakCorner);
    // A weak corner changes only the status: the point is still tracked, to exactly the same
    // position as without the threshold.
    EXPECT_EQ(weak.points[0], plain.points[0]);
    // Noise leaves a residual above a small error threshold, but not above a large one.
    cv::Mat noisy = next.clone();
    // Noise has negative values, so it is added in signed 16-bit. Converting back to 8 bits
    // saturates: 250 + 12 becomes 255, and 5 - 12 becomes 0.
    cv::Mat noise(next.size(), CV_16SC1);
    cv::randn(noise, 0, 12);
    next.convertTo(noisy, CV_16SC1);
    noisy += noise;
    noisy.convertTo(noisy, CV_8UC1);
    EXPECT_EQ(track(sequence.first, noisy, sequence.points, true, 5).status[0], zecPyramidalKLT::kHighResidual);
    // Both conditions hold at once here and have a status of their own, so neither hides the
    // other.
    EXPECT_EQ(track(sequence.first, noisy, sequence.points, true, 5, 1e9f).status[0],
              zecPyramidalKLT::kWeakAndHighResidual);
    EXPECT_EQ(track(sequence.first, noisy, sequence.points, true, 10000).status[0], zecPyramidalKLT::kTracked);
}

TEST_F(PyramidalKLT, WholePixelShiftsAndPointsOnTheEdge) {
    const cv::Mat scene = test::flowTexture(cv::Size(340, 260), 9);
    const cv::Mat prev = scene(cv::Rect(10, 10, 320, 240)).clone();
    // Scene point (110, 90) is at (100, 80) in the first cut and at (104, 82) in this one. Cutting
    // both from a larger scene brings real texture in at the borders instead of a filled edge.
    const cv::Mat cur = scene(cv::Rect(6, 8, 320, 240)).clone();  // content moves by (+4, +2)
    const std::vector<cv::Point2f> points = {{100.f, 80.f}, {0.f, 120.f}, {200.f, 0.f}, {60.f, 200.f}};
    const Tracked out = track(prev, cur, points);
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        // Windows clipped on the left and top edges are less precise.
        const double tolerance = points[i].x == 0 || points[i].y == 0 ? 0.3 : 0.1;
        EXPECT_EQ(out.status[i], zecPyramidalKLT::kTracked);
        EXPECT_NEAR(out.points[i].x, points[i].x + 4, tolerance);
        EXPECT_NEAR(out.points[i].y, points[i].y + 2, tolerance);
    }
}

// Each case spoils one argument: the window, either point array or the processing width, which
// does not match the pyramid's 160. The call has to return -1 before it writes anything, which is
// why status still holds 7.
TEST_F(PyramidalKLT, RefusesBadArguments) {
    const cv::Mat frame(240, 320, CV_8UC1, cv::Scalar(0));
    prevLevels.Allocate(kProcW, kProcH, kLevels);
    const cv::Point2f p(10, 10);
    cv::Point2f q;
    uint8_t status = 7;
    const cv::Mat* levels = prevLevels.level.data();
    struct Case {
        int32_t win;
        const cv::Point2f* prev;
        cv::Point2f* cur;
        int32_t procW;
    };
    for (const Case& c :
         {Case{1, &p, &q, kProcW}, Case{3, nullptr, &q, kProcW}, Case{3, &p, nullptr, kProcW}, Case{3, &p, &q, 640}}) {
        EXPECT_EQ(klt.TrackPoints(frame, frame, levels, levels, c.prev, c.cur, 1, c.win, c.win, kLevels, &status, 3, 20,
                                  0.01, 0, c.procW, kProcH, true, -1, -1.0f),
                  -1);
        EXPECT_EQ(status, 7);
    }
}

}  // namespace
}  // namespace ZE
