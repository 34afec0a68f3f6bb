// The KLT method of the full tracker: the detection rectangle's cut as a table,
// model points cast onto a plane checked against the plane's own homography,
// compaction of lost points, and 30 frames of a textured plane under known poses.
#include "Tracker/DOZ/Tracker/zeDOZ_KLTTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "../../zeFlowTestSequence.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace {

// A 640 x 480 texture laid on a 64 x 48 plane centred in z = 0: ten texture
// pixels per unit, texture pixel (s, t) at (s / 10 - 32, t / 10 - 24).
constexpr double kPlaneWidth = 64.0, kPlaneHeight = 48.0;
const cv::Matx33d kTextureToPlane(0.1, 0, -32, 0, 0.1, -24, 0, 0, 1);

pymProjectivePose cameraPose(double tx, double ty, double tz, double a1, double a2, double a3) {
    zesCameraBaseParameters camera;
    camera.width = 320;
    camera.height = 240;
    camera.px = 160.0;
    camera.py = 120.0;
    camera.fx = camera.fy = 300.0;
    pymProjectivePose pose;
    pose.SetCameraParameters(camera);
    pose.SetPoseFromAngles(tx, ty, tz, a1, a2, a3);
    return pose;
}

// Plane point (X, Y, 0) to frame pixel under the pose.
cv::Matx33d planeToImage(const pymProjectivePose& pose) {
    double P[12];
    pose.GetProjectionMatrix(P);
    return cv::Matx33d(P[0], P[1], P[3], P[4], P[5], P[7], P[8], P[9], P[11]);
}

cv::Mat renderPlane(const cv::Mat& texture, const pymProjectivePose& pose) {
    cv::Mat frame;
    cv::warpPerspective(texture, frame, cv::Mat(planeToImage(pose) * kTextureToPlane), cv::Size(320, 240),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return frame;
}

// The sequence's smooth texture with structures three times larger, so that
// they stay several pixels wide at the processing size.
cv::Mat planeTexture() {
    cv::Mat texture;
    cv::resize(test::flowTexture(cv::Size(214, 160), 11), texture, cv::Size(640, 480), 0, 0, cv::INTER_CUBIC);
    return texture;
}

class KLTTracker : public ::testing::Test {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = 320;
        context.GetPreProcessingConfig()->ProcessingHeight = 240;
        tracker.Configure(context, context.GetMultiTargetConfig()->AddTarget(new zecTargetConfig()));
        tracker.SetObservations(observations.data(), int32_t(observations.size()));
    }
    zecTrackingContext context;
    zeDOZ_KLTTracker tracker;
    std::vector<zecObservation2d3d> observations = std::vector<zecObservation2d3d>(1000);
    const cv::Mat texture = planeTexture();
};

TEST_F(KLTTracker, ConfigureTakesTheKeysAndTheScalesToTheProcessingSize) {
    EXPECT_EQ(tracker.GetProcessingSize(), cv::Size(160, 120));
    EXPECT_DOUBLE_EQ(tracker.GetScaleX(), 0.5);
    EXPECT_DOUBLE_EQ(tracker.GetScaleY(), 0.5);
    EXPECT_EQ(tracker.GetWindowHalfSize(), 3);
    EXPECT_EQ(tracker.GetLevelCount(), 4);
    EXPECT_EQ(tracker.GetCount(), 0);
}

TEST_F(KLTTracker, ALargerWindowSetLaterBuildsThePreviousPyramidAgain) {
    const cv::Mat first = renderPlane(texture, cameraPose(0, 0, 50, 0, 0, 0));
    const cv::Mat second = renderPlane(texture, cameraPose(0.1, 0, 50, 0, 0, 0));
    ASSERT_TRUE(tracker.DetectFeatures(first, 0, 0, 320, 240, cv::Mat()));
    ASSERT_GT(tracker.Track(second), 0);
    ASSERT_NE(tracker.GetFlags(), 0);
    auto* wider = new zecTargetConfig();
    wider->GetKLTEngineConfig()->KLTWinSize = 6;
    tracker.Configure(context, context.GetMultiTargetConfig()->AddTarget(wider));
    EXPECT_EQ(tracker.GetFlags(), 0);
    int32_t followed = 0;
    EXPECT_NO_THROW(followed = tracker.Track(first));
    EXPECT_GT(followed, 0);
}

TEST_F(KLTTracker, TheDetectionRectangleIsScaledAndCutToTheProcessingImage) {
    struct Case {
        int32_t x, y, width, height;
        cv::Rect expected;
        bool detects;
    };
    const Case cases[] = {
        {40, 30, 200, 100, {20, 15, 100, 50}, true},
        {-20, 10, 100, 60, {0, 5, 50, 30}, true},       // starts at 0 with its full width
        {-20, 10, 400, 60, {0, 5, 160, 30}, true},      // ... cut at the right edge
        {200, 100, 200, 200, {100, 50, 60, 70}, true},  // overruns both edges
        {400, 10, 50, 60, {0, 5, 25, 30}, true},        // a start beyond the image becomes 0
        {20, 20, 0, 50, {10, 10, 150, 25}, true},       // no width: up to the edge
        {318, 20, 60, 50, {159, 10, 1, 25}, false},     // one pixel left
        {20, 20, 3, 50, {10, 10, 1, 25}, false},
        {20, 236, 40, 40, {10, 118, 20, 2}, true},
    };
    const cv::Mat frame = renderPlane(texture, cameraPose(0, 0, 50, 0, 0, 0));
    for (const Case& c : cases) {
        EXPECT_EQ(tracker.ProcessingRect(c.x, c.y, c.width, c.height), c.expected) << c.x << "," << c.y;
        EXPECT_EQ(tracker.DetectFeatures(frame, c.x, c.y, c.width, c.height, cv::Mat()), c.detects)
            << c.x << "," << c.y;
        for (int32_t i = 0; i < tracker.GetCount(); ++i) {
            const cv::Point2f p = tracker.GetPoints()[i];
            ASSERT_TRUE(c.expected.contains(cv::Point(int(p.x), int(p.y)))) << p << " outside " << c.expected;
        }
    }
}

TEST_F(KLTTracker, FeaturesAreFoundOnlyWhereTheMaskLetsThem) {
    const cv::Mat frame = renderPlane(texture, cameraPose(0, 0, 50, 0, 0, 0));
    cv::Mat mask(120, 160, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(80, 0, 80, 120)).setTo(255);
    ASSERT_TRUE(tracker.DetectFeatures(frame, 0, 0, 320, 240, mask));
    ASSERT_GT(tracker.GetCount(), 20);
    for (int32_t i = 0; i < tracker.GetCount(); ++i) EXPECT_GE(tracker.GetPoints()[i].x, 80.0f);
    EXPECT_FALSE(tracker.DetectFeatures(frame, 0, 0, 320, 240, cv::Mat(240, 320, CV_8UC1, cv::Scalar(255))))
        << "a mask of another size";
}

TEST_F(KLTTracker, RaysOntoThePlaneGiveItsPointsAndMissesAreDropped) {
    // The textured plane seen from 120 units; the model is its middle half (|X| < 16).
    const pymProjectivePose pose = cameraPose(20, 0, 120, 0.05, -0.1, 0.2);
    const cv::Mat frame = renderPlane(texture, pose);
    ASSERT_TRUE(tracker.DetectFeatures(frame, 0, 0, 320, 240, cv::Mat()));
    const int32_t detected = tracker.GetCount();
    std::vector<cv::Point2f> before(tracker.GetPoints(), tracker.GetPoints() + detected);
    const cv::Matx33d imageToPlane = planeToImage(pose).inv();
    std::vector<cv::Point2d> onPlane;  // frame positions whose plane point lies on the model
    for (const cv::Point2f& p : before) {
        const cv::Point2d frameAt(p.x / 0.5, p.y / 0.5);
        const cv::Vec3d q = imageToPlane * cv::Vec3d(frameAt.x, frameAt.y, 1.0);
        if (std::fabs(q[0] / q[2]) < kPlaneWidth / 4 && std::fabs(q[1] / q[2]) < kPlaneHeight / 2)
            onPlane.push_back(frameAt);
    }
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kPlaneWidth / 2, kPlaneHeight, 4, 4);
    const int32_t kept = tracker.AssignModelPoints(pose, *plane, nullptr, true);
    ASSERT_LT(kept, detected) << "some points lie beside the model";
    ASSERT_EQ(kept, int32_t(onPlane.size()));
    for (int32_t i = 0; i < kept; ++i) {
        const zecObservation2d3d& o = observations[size_t(i)];
        EXPECT_NEAR(o.u, onPlane[size_t(i)].x, 1e-4) << i;
        EXPECT_NEAR(o.v, onPlane[size_t(i)].y, 1e-4) << i;
        const cv::Vec3d q = imageToPlane * cv::Vec3d(o.u, o.v, 1.0);
        EXPECT_NEAR(o.X, q[0] / q[2], 1e-6) << i;
        EXPECT_NEAR(o.Y, q[1] / q[2], 1e-6) << i;
        EXPECT_NEAR(o.Z, 0.0, 1e-9) << i;
    }
}

TEST_F(KLTTracker, LostPointsAreDroppedAndTheOthersKeepTheirOrderAndModelPoints) {
    const cv::Mat frame = renderPlane(texture, cameraPose(0, 0, 50, 0, 0, 0));
    // The picture moves 16 processing pixels to the left: the points near its left edge are lost.
    const cv::Mat moved = renderPlane(texture, cameraPose(-32.0 * 50.0 / 300.0, 0, 50, 0, 0, 0));
    ASSERT_TRUE(tracker.DetectFeatures(frame, 0, 0, 320, 240, cv::Mat()));
    const int32_t detected = tracker.GetCount();
    const std::vector<cv::Point2f> before(tracker.GetPoints(), tracker.GetPoints() + detected);
    for (int32_t i = 0; i < detected; ++i) {
        observations[size_t(i)].X = i;
        observations[size_t(i)].Y = 2.0 * i;
        observations[size_t(i)].Z = -i;
    }
    // The library's own run on the same processing pictures says which points survive.
    cv::Mat first, second;
    cv::resize(frame, first, cv::Size(160, 120), 0, 0, cv::INTER_LINEAR);
    cv::resize(moved, second, cv::Size(160, 120), 0, 0, cv::INTER_LINEAR);
    std::vector<cv::Point2f> expected;
    std::vector<uint8_t> status;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(first, second, before, expected, status, error, cv::Size(7, 7), 4,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
    std::vector<int32_t> survivors;
    for (int32_t i = 0; i < detected; ++i) {
        if (status[size_t(i)] != 0) survivors.push_back(i);
    }
    ASSERT_LT(survivors.size(), size_t(detected) * 9 / 10) << "a tenth of the points at least is lost";

    ASSERT_EQ(tracker.Track(moved), int32_t(survivors.size()));
    EXPECT_EQ(tracker.GetFlags() & zeDOZ_KLTTracker::kPreviousPyramidReady, zeDOZ_KLTTracker::kPreviousPyramidReady);
    for (size_t i = 0; i < survivors.size(); ++i) {
        const int32_t k = survivors[i];
        const zecObservation2d3d& o = observations[i];
        EXPECT_EQ(o.X, double(k));
        EXPECT_EQ(o.Y, 2.0 * k);
        EXPECT_EQ(o.Z, -double(k));
        const cv::Point2f p = tracker.GetPoints()[i];
        EXPECT_NEAR(p.x, expected[size_t(k)].x, 1e-3f) << k;
        EXPECT_NEAR(p.y, expected[size_t(k)].y, 1e-3f) << k;
        EXPECT_DOUBLE_EQ(o.u, p.x / 0.5);
        EXPECT_DOUBLE_EQ(o.v, p.y / 0.5);
    }
}

TEST_F(KLTTracker, WithoutPointsTrackFollowsNothing) {
    const cv::Mat frame = renderPlane(texture, cameraPose(0, 0, 50, 0, 0, 0));
    EXPECT_EQ(tracker.Track(frame), 0);
    EXPECT_EQ(tracker.GetFlags(), 0);
    EXPECT_FALSE(tracker.DetectFeatures(frame, 318, 0, 60, 240, cv::Mat()));
    EXPECT_EQ(tracker.Track(frame), 0);
}

// 30 frames of the plane moving a little each frame (up to 0.8 pixel and 0.3
// degree). The points tracked from the first frame keep their model points. A
// frame-to-frame tracker drifts (here by about 0.02 processing pixel a frame):
// every kept point must stay within 4 frame pixels (2 processing pixels) of its
// model point's projection under the frame's true pose, and half of them within 1.
TEST_F(KLTTracker, PointsFollowATexturedPlaneOverThirtyFramesOnTheirTrueProjections) {
    constexpr int32_t kFrames = 30;
    constexpr double kBound = 4.0, kMedianBound = 1.0;
    std::vector<pymProjectivePose> poses;
    for (int32_t f = 0; f < kFrames; ++f)
        poses.push_back(cameraPose(0.12 * f, -0.07 * f, 50.0 - 0.08 * f, 0.002 * f, -0.0015 * f, 0.005 * f));
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(kPlaneWidth, kPlaneHeight, 2, 2);
    ASSERT_TRUE(tracker.DetectFeatures(renderPlane(texture, poses[0]), 60, 40, 200, 160, cv::Mat()));
    const int32_t detected = tracker.AssignModelPoints(poses[0], *plane, nullptr, true);
    ASSERT_GE(detected, 100);
    int32_t count = detected;
    std::vector<double> errors;
    for (int32_t f = 1; f < kFrames; ++f) {
        count = tracker.Track(renderPlane(texture, poses[size_t(f)]));
        errors.clear();
        for (int32_t i = 0; i < count; ++i) {
            const zecObservation2d3d& o = observations[size_t(i)];
            double u = 0.0, v = 0.0;
            poses[size_t(f)].Project(u, v, o.X, o.Y, o.Z);
            errors.push_back(std::hypot(u - o.u, v - o.v));
            EXPECT_LE(errors.back(), kBound) << "frame " << f << " point " << i;
        }
    }
    EXPECT_GE(count, int32_t(std::ceil(0.9 * detected))) << count << " of " << detected;
    ASSERT_FALSE(errors.empty());
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    EXPECT_LE(errors[errors.size() / 2], kMedianBound);
}

}  // namespace
}  // namespace ZE
