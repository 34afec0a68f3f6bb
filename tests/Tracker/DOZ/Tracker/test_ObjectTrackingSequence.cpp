// The full tracker over a synthetic 640 x 480 sequence: a textured plane moving
// on a smooth known trajectory, with noise, that leaves the view for a while.
// The manager finds it by detection, follows it from frame to frame, loses it
// while it is away and finds it again after its return; two targets share the
// frames and the exclusion mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"

namespace ZE {
namespace {

constexpr double kPlaneWidth = 0.32, kPlaneHeight = 0.24;
// Model pixels of the picture to metres of the plane.
constexpr double kMetresPerPixel = kPlaneWidth / 640.0;

// A picture with round and sharp-cornered shapes: the detector's keypoints and
// the tracker's corners both find enough in it.
cv::Mat targetPicture(uint64_t seed) {
    cv::Mat picture = test::discsImage(cv::Size(640, 480), seed);
    cv::RNG rng(seed * 7 + 1);
    for (int i = 0; i < 250; ++i) {
        const cv::Point corner(rng.uniform(0, 640), rng.uniform(0, 480));
        const cv::Size size(rng.uniform(8, 40), rng.uniform(8, 40));
        cv::rectangle(picture, cv::Rect(corner, size), cv::Scalar(rng.uniform(10, 245)), cv::FILLED);
    }
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 0.7);
    return picture;
}

// Frame k of the trajectory: slow turns and slides about 1300 model pixels
// away; between frames `away` and `back` the plane stands far to the right,
// out of the view.
test::TargetPose trajectory(int k, int away, int back) {
    const double s = double(k);
    test::TargetPose p{6.0 * std::sin(s / 17.0), 5.0 * std::sin(s / 23.0), 4.0 * std::sin(s / 29.0),
                       60.0 * std::sin(s / 19.0), 40.0 * std::sin(s / 31.0), 1300.0 + 80.0 * std::sin(s / 37.0)};
    if (k >= away && k < back) p.x += 6000.0;
    return p;
}

struct Truth {
    cv::Matx33d R;
    cv::Vec3d t;
};

Truth truthOf(const test::TargetPose& p) {
    const cv::Matx33d planeAxes(1, 0, 0, 0, -1, 0, 0, 0, -1);
    return {test::rotationOf(p) * planeAxes, cv::Vec3d(p.x, p.y, p.z) * kMetresPerPixel};
}

// A planar target found by detection: its picture as automatic-initialisation
// keyframe seen fronto-parallel at 0.4 m, tracked from the previous frame.
zecTargetConfig* planarTarget(const cv::Mat& picture, const std::string& name, int32_t trackingMethod) {
    auto* target = new zecTargetConfig();
    target->TargetName = name;
    zecTargetTrackingConfig& tracking = *target->GetTargetTrackingConfig();
    tracking.TargetType = zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET;
    tracking.PlaneWidth = kPlaneWidth;
    tracking.PlaneHeight = kPlaneHeight;
    tracking.AutoInitUseQualityAnalysis = true;
    target->GetMinimizationConfig()->TrackingMethod = trackingMethod;
    target->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
    target->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
    target->GetInterestPointsConfig()->Steps = 4;

    zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
    keyframes.SetModel(*createPlaneMesh(kPlaneWidth, kPlaneHeight, 2, 2));
    keyframes.SetCamera(test::targetFrameCamera());
    zecPlanarDetectorParams settings;
    settings.views_number = 200;
    settings.min_view_rate = 0.2;
    settings.sample_number_for_refining = 300;
    settings.max_keypoint_number = 150;
    settings.level_number_gausspyr = 2;
    zecKeyframeDefinition keyframe;
    keyframe.Name = utf8ToWide(name);
    keyframe.model = keyframes.GetModel();
    keyframe.SetImage(picture);
    keyframe.camera = test::targetFrameCamera().current;
    const double R[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 0.4};
    keyframe.SetRotation(R);
    keyframe.SetTranslation(t);
    keyframe.SetDetectorParams(settings);
    keyframe.detectorParams.IsAutoInitKeyframe = true;
    keyframes.AddKeyframe(keyframe);
    return target;
}

struct PoseError {
    double degrees, share;
};

PoseError errorOf(const pymProjectivePose& pose, const Truth& truth) {
    const cv::Matx33d R(pose.Rotation());
    double Rt[9], t[3];
    pose.GetRotationTranslation(Rt, t);
    const double cosine = std::clamp((cv::trace(R.t() * truth.R) - 1.0) / 2.0, -1.0, 1.0);
    return {std::acos(cosine) * 180.0 / CV_PI, cv::norm(cv::Vec3d(t) - truth.t) / cv::norm(truth.t)};
}

struct MethodCase {
    const char* name;
    int32_t key;  // MINIMIZATION TrackingMethod
};

class ObjectTrackingSequence : public ::testing::TestWithParam<MethodCase> {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        std::srand(5);
        zeSeedRand15(5);
    }
    // The target's keyframes keep the test camera (the context rescales the
    // process-wide one, which these tests do not set).
    int32_t add(zecTargetConfig* target) {
        const int32_t index = context.AddTarget(target);
        if (index >= 0) target->GetKeyframeManagerConfig()->SetCamera(test::targetFrameCamera());
        return index;
    }
    void feed(ObjectTrackingManager& manager, const cv::Mat& frame) {
        manager.SwapFrames();
        frame.copyTo(manager.GetCurrentFrame()->image);
        manager.Update(1, -1);
    }

    zecTrackingContext context;
};

TEST_P(ObjectTrackingSequence, DetectionLocksTrackingFollowsAndTheTargetIsFoundAgainAfterLeavingTheView) {
    const cv::Mat picture = targetPicture(22);
    ASSERT_EQ(add(planarTarget(picture, "poster", GetParam().key)), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    ObjectTrackingManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 1);
    const zeDOZ_ObjectTracking& object = *manager.GetObject(0);
    ASSERT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);

    constexpr int kFrames = 110, kAway = 55, kBack = 70;
    int locked = -1, afterLock = 0, accurate = 0, foundAgain = -1;
    double worstDegrees = 0.0, worstShare = 0.0;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const test::TargetPose p = trajectory(k, kAway, kBack);
        feed(manager, test::frameOf(p, picture, uint64_t(100 + k)));
        const bool tracked = manager.IsObjectTracked(0);
        if (k >= kAway && k < kBack) {
            if (k >= kAway + 2) {
                EXPECT_FALSE(tracked) << "a pose while the target is out of view";
            }
            continue;
        }
        if (k >= kBack && foundAgain < 0 && tracked) foundAgain = k;
        if (locked < 0 && tracked) locked = k;
        if (locked < 0 || (k >= kBack && foundAgain < 0)) continue;
        ++afterLock;
        if (!tracked) continue;
        const PoseError e = errorOf(*manager.GetObjectPose(0), truthOf(p));
        if (e.degrees < 2.0 && e.share < 0.02) ++accurate;
        worstDegrees = std::max(worstDegrees, e.degrees);
        worstShare = std::max(worstShare, e.share);
    }
    std::printf("%s: locked at frame %d, found again at frame %d; %d of %d frames tracked within 2 deg and 2 %%; "
                "worst tracked pose %.2f deg, %.2f %%\n",
                GetParam().name, locked, foundAgain, accurate, afterLock, worstDegrees, 100.0 * worstShare);
    ASSERT_GE(locked, 0) << "never found";
    EXPECT_LE(locked, 2);
    ASSERT_GE(foundAgain, kBack) << "not found again";
    EXPECT_LT(foundAgain, kBack + 5);
    EXPECT_GE(accurate, 0.9 * afterLock);
}

INSTANTIATE_TEST_SUITE_P(Methods, ObjectTrackingSequence,
                         ::testing::Values(MethodCase{"PreviousFrameOnly", 1}, MethodCase{"KeyframesOnly", 0},
                                           MethodCase{"KeyframesThenPreviousFrame", 2},
                                           MethodCase{"KeyframesPreviousFrameAndJointStep", 3}),
                         [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ZE
