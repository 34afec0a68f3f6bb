// The full tracker over a synthetic 640 x 480 sequence: a textured plane moving
// on a smooth known trajectory, with noise, that leaves the view for a while.
// The manager finds it by detection, follows it from frame to frame, loses it
// while it is away and finds it again after its return; two targets share the
// frames and the exclusion mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Model pixels of the picture to metres of the plane.
constexpr double kMetresPerPixel = test::kTrackedPlaneWidth / 640.0;

// A picture with round and sharp-cornered shapes: the detector's keypoints and
// the tracker's corners both find enough in it.
cv::Mat targetPicture(uint64_t seed) {
    cv::Mat picture = test::discsImage(cv::Size(640, 480), seed);
    cv::RNG rng(seed * 7 + 1);
    test::scatterRectangles(picture, rng, 250);
    return picture;
}

// Frame k of the trajectory: slow turns and slides about 1300 model pixels
// away; between frames `away` and `back` the plane stands far to the right,
// out of the view.
test::TargetPose trajectory(int k, int away, int back) {
    const double s = double(k);
    test::TargetPose p{6.0 * std::sin(s / 17.0),  5.0 * std::sin(s / 23.0),  4.0 * std::sin(s / 29.0),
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

// A planar target found by detection, tracked by the given method.
zecTargetConfig* planarTarget(const cv::Mat& picture, const std::string& name, int32_t trackingMethod) {
    zecPlanarDetectorParams settings;
    settings.views_number = 200;
    settings.min_view_rate = 0.2;
    settings.sample_number_for_refining = 300;
    settings.max_keypoint_number = 150;
    settings.level_number_gausspyr = 2;
    zecTargetConfig* target =
        test::trackedPlaneTarget(zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET, name, picture, settings);
    target->GetTargetTrackingConfig()->AutoInitUseQualityAnalysis = true;
    target->GetMinimizationConfig()->TrackingMethod = trackingMethod;
    target->GetAutoInitializationConfig()->UseObjectDetectionForAutoInit = true;
    target->GetInterestPointsConfig()->InterestPointsMaxNumber = 400;
    target->GetInterestPointsConfig()->Steps = 4;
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

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        // Trained recognisers are kept in the data folder: a fresh one per test.
        context.GetPathManager()->setPath("ZEPATH_BASEPATH", dataFolder.wfile(""));
        std::srand(5);
        zeSeedRand15(5);
    }
    int32_t add(zecTargetConfig* target) { return test::addTrackedTarget(context, target); }
    void feed(ObjectTrackingManager& manager, const cv::Mat& frame) {
        manager.SwapFrames();
        frame.copyTo(manager.GetCurrentFrame()->image);
        manager.Update(1, -1);
    }

    // The manager of the context's targets at the test camera.
    std::unique_ptr<ObjectTrackingManager> start() {
        auto manager = std::make_unique<ObjectTrackingManager>();
        manager->Initialize(context);
        return manager;
    }

    void expectFollowedByTheKeyframeStep(test::TargetPose (*poseOf)(int), int frames, uint64_t seed,
                                         const char* name);

    struct SequenceRun {
        int locked = -1, foundAgain = -1, afterLock = 0, accurate = 0;
        double worstDegrees = 0.0, worstShare = 0.0;
    };
    // Feeds the frames of a trajectory that leaves the view at `away` and is
    // back at `back`: no pose once the target has been away two frames; after
    // the lock (and after finding it again) every frame counts, and those
    // tracked within 2 deg and 2 % are accurate.
    SequenceRun runSequence(ObjectTrackingManager& manager, const cv::Mat& picture,
                            const std::function<test::TargetPose(int)>& poseOf, int frames, int away, int back,
                            uint64_t seed) {
        SequenceRun run;
        for (int k = 0; k < frames; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const test::TargetPose p = poseOf(k);
            feed(manager, test::frameOf(p, picture, seed + uint64_t(k)));
            const bool tracked = manager.IsObjectTracked(0);
            if (k >= away && k < back) {
                if (k >= away + 2) {
                    EXPECT_FALSE(tracked) << "a pose while the target is out of view";
                }
                continue;
            }
            if (k >= back && run.foundAgain < 0 && tracked) run.foundAgain = k;
            if (run.locked < 0 && tracked) run.locked = k;
            if (run.locked < 0 || (k >= back && run.foundAgain < 0)) continue;
            ++run.afterLock;
            if (!tracked) continue;
            const PoseError e = errorOf(*manager.GetObjectPose(0), truthOf(p));
            if (e.degrees < 2.0 && e.share < 0.02) ++run.accurate;
            run.worstDegrees = std::max(run.worstDegrees, e.degrees);
            run.worstShare = std::max(run.worstShare, e.share);
        }
        return run;
    }

    test::ScopedTempDir dataFolder;
    test::LogCapture log;
    zecTrackingContext context;
};

class ObjectTrackingSequence : public SequenceTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(ObjectTrackingSequence, DetectionLocksTrackingFollowsAndTheTargetIsFoundAgainAfterLeavingTheView) {
    const cv::Mat picture = targetPicture(22);
    ASSERT_EQ(add(planarTarget(picture, "poster", GetParam().key)), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    ObjectTrackingManager& manager = *started;
    ASSERT_EQ(manager.GetObjectCount(), 1);
    const zeDOZ_ObjectTracking& object = *manager.GetObject(0);
    ASSERT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);

    constexpr int kFrames = 110, kAway = 55, kBack = 70;
    const SequenceRun run = runSequence(
        manager, picture, [](int k) { return trajectory(k, kAway, kBack); }, kFrames, kAway, kBack, 100);
    const int locked = run.locked, foundAgain = run.foundAgain, afterLock = run.afterLock, accurate = run.accurate;
    const double worstDegrees = run.worstDegrees, worstShare = run.worstShare;
    std::printf(
        "%s: locked at frame %d, found again at frame %d; %d of %d frames tracked within 2 deg and 2 %%; "
        "worst tracked pose %.2f deg, %.2f %%\n",
        GetParam().name, locked, foundAgain, accurate, afterLock, worstDegrees, 100.0 * worstShare);
    ASSERT_GE(locked, 0) << "never found";
    EXPECT_LE(locked, 2);
    ASSERT_GE(foundAgain, kBack) << "not found again";
    EXPECT_LT(foundAgain, kBack + 5);
    EXPECT_GE(accurate, 0.9 * afterLock);
}

// Away for more than a second's frames, the target is searched on every second
// frame only: whichever frame it comes back on, it is found again within two.
TEST_F(SequenceTest, ATargetAwayForLongIsFoundAgainWithinTwoFramesOfItsReturn) {
    const cv::Mat picture = targetPicture(22);
    ASSERT_EQ(add(planarTarget(picture, "poster", 3)), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    constexpr int kAway = 8;
    for (const int back : {52, 53}) {
        SCOPED_TRACE("back at frame " + std::to_string(back));
        const std::unique_ptr<ObjectTrackingManager> started = start();
        const SequenceRun run = runSequence(
            *started, picture, [back](int k) { return trajectory(k, kAway, back); }, back + 6, kAway, back, 300);
        std::printf("away from frame %d to %d: found again at frame %d\n", kAway, back, run.foundAgain);
        ASSERT_GE(run.locked, 0) << "never found";
        ASSERT_GE(run.foundAgain, back) << "not found again";
        EXPECT_LE(run.foundAgain, back + 2);
    }
}

// Sliding back and forth across the view from the first frame on, 30 pixels a
// frame: the target is found while it moves, with no motion known yet.
test::TargetPose slidingFromTheStart(int k) {
    constexpr double kStep = 75.0, kHalfRange = 400.0;  // model pixels; 0.4 image pixels each
    const double travelled = std::fmod(kStep * k, 4.0 * kHalfRange);
    const double x = travelled < 2.0 * kHalfRange ? travelled - kHalfRange : 3.0 * kHalfRange - travelled;
    const double s = double(k);
    return {5.0 * std::sin(s / 9.0), 4.0 * std::sin(s / 13.0), 6.0 * std::sin(s / 11.0), x, 15.0 * std::sin(s / 7.0),
            2000.0};
}

// Recognition only never locks, so its search never counts as one in vain: the
// detection of every frame is reported, long after a second's frames.
TEST_F(SequenceTest, ARecognitionOnlyTargetIsRecognisedOnEveryFrame) {
    const cv::Mat picture = targetPicture(22);
    zecTargetConfig* target = planarTarget(picture, "poster", 3);
    target->GetTargetTrackingConfig()->ProceedRecoOnly = true;
    ASSERT_EQ(add(target), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> manager = start();
    const zeDOZ_ObjectTracking& object = *manager->GetObject(0);
    constexpr int kFrames = 50, kCounted = 30;
    int recognised = 0;
    for (int k = 0; k < kFrames; ++k) {
        // 30 pixels a frame: a detection pose left from the frame before is 3.75 % off.
        const test::TargetPose p = slidingFromTheStart(k);
        feed(*manager, test::frameOf(p, picture, 1100 + uint64_t(k)));
        ASSERT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);
        if (k < kFrames - kCounted) continue;
        const PoseError e = errorOf(object.GetDetectionPose(), truthOf(p));
        if (e.share < 0.02 && e.degrees < 3.0) ++recognised;
    }
    std::printf("recognition only: %d of the last %d frames recognised where they show the target\n", recognised,
                kCounted);
    EXPECT_GE(recognised, 0.9 * kCounted);
}

// Two planes seen side by side (each with its own picture) over one background, with noise.
cv::Mat twoPlaneFrame(const test::TargetPose& left, const cv::Mat& leftPicture, const test::TargetPose& right,
                      const cv::Mat& rightPicture, uint64_t seed) {
    cv::Mat frame = test::frameOf(left, leftPicture, seed);
    cv::Mat rightView, cover;
    const cv::Matx33d H = test::homographyOf(right);
    cv::warpPerspective(rightPicture, rightView, cv::Mat(H), test::kTargetFrameSize);
    cv::warpPerspective(cv::Mat(rightPicture.size(), CV_8UC1, cv::Scalar(255)), cover, cv::Mat(H),
                        test::kTargetFrameSize, cv::INTER_NEAREST);
    rightView.copyTo(frame, cover);
    return frame;
}

test::TargetPose sideBySide(int k, double side) {
    const double s = double(k);
    return {3.0 * std::sin(s / 11.0),  3.0 * side * std::sin(s / 13.0),
            2.0 * std::sin(s / 17.0),  side * 360.0 + 20.0 * std::sin(s / 9.0),
            15.0 * std::sin(s / 15.0), 1800.0};
}

TEST_F(SequenceTest, TwoTargetsShareTheFramesAndTheExclusionMask) {
    const cv::Mat pictures[] = {targetPicture(22), targetPicture(41)};
    ASSERT_EQ(add(planarTarget(pictures[0], "left", 3)), 0);
    ASSERT_EQ(add(planarTarget(pictures[1], "right", 3)), 1);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 2;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    ObjectTrackingManager& manager = *started;
    ASSERT_EQ(manager.GetObjectCount(), 2);
    ASSERT_NE(manager.GetExclusionMask(), nullptr);
    // Each target keeps its own detection manager.
    EXPECT_NE(manager.GetDetectionManager(0), manager.GetDetectionManager(1));

    int bothFrom = -1;
    double worstDegrees = 0.0, worstShare = 0.0;
    for (int k = 0; k < 40; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const test::TargetPose left = sideBySide(k, -1.0), right = sideBySide(k, 1.0);
        feed(manager, twoPlaneFrame(left, pictures[0], right, pictures[1], uint64_t(300 + k)));
        const bool both = manager.IsObjectTracked(0) && manager.IsObjectTracked(1);
        if (bothFrom < 0 && both) bothFrom = k;
        if (bothFrom < 0) continue;
        EXPECT_TRUE(both);
        const int32_t* tracked = manager.GetTrackedObjectIndices();
        EXPECT_EQ(tracked[0], 0);
        EXPECT_EQ(tracked[1], 1);
        const test::TargetPose poses[] = {left, right};
        for (int n = 0; n < 2; ++n) {
            const PoseError e = errorOf(*manager.GetObjectPose(n), truthOf(poses[n]));
            worstDegrees = std::max(worstDegrees, e.degrees);
            worstShare = std::max(worstShare, e.share);
            // The mask is taken where each plane lies, free between and around them.
            const cv::Mat& mask = manager.GetExclusionMask()->GetMask();
            const cv::Point centre(int(800.0 * poses[n].x / poses[n].z + 320),
                                   int(800.0 * poses[n].y / poses[n].z + 240));
            EXPECT_EQ(mask.at<uint8_t>(centre), 0) << n;
        }
        const cv::Mat& mask = manager.GetExclusionMask()->GetMask();
        EXPECT_EQ(mask.at<uint8_t>(240, 320), 255);
        EXPECT_EQ(mask.at<uint8_t>(20, 320), 255);
    }
    std::printf("both tracked from frame %d; worst pose %.2f deg, %.2f %%\n", bothFrom, worstDegrees,
                100.0 * worstShare);
    ASSERT_GE(bothFrom, 0);
    EXPECT_LE(bothFrom, 3);
    EXPECT_LT(worstDegrees, 2.0);
    EXPECT_LT(worstShare, 0.02);
}

TEST_F(SequenceTest, SearchesAreLimitedByTheTrackedMaximumRecognitionOnlyAndTheForcedDetector) {
    const cv::Mat picture = targetPicture(22);
    ASSERT_EQ(add(planarTarget(picture, "poster", 3)), 0);
    const test::TargetPose pose = trajectory(0, 100, 100);

    // No room for a tracked object: nothing is searched for.
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 0;
    {
        const std::unique_ptr<ObjectTrackingManager> manager = start();
        for (int k = 0; k < 3; ++k) feed(*manager, test::frameOf(pose, picture, uint64_t(k)));
        EXPECT_FALSE(manager->IsObjectTracked(0));
        EXPECT_EQ(manager->GetObject(0)->GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);
        EXPECT_EQ(manager->GetObject(0)->GetDetectedIndex(), -1);
    }
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;

    // A forced detector that the target does not have finds nothing, with an error.
    {
        const std::unique_ptr<ObjectTrackingManager> manager = start();
        log.listener.clear();
        manager->SwapFrames();
        test::frameOf(pose, picture, 1).copyTo(manager->GetCurrentFrame()->image);
        manager->Update(1, 4);
        EXPECT_FALSE(manager->IsObjectTracked(0));
        EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "Detector 4 does not exist").size(), 1u);
        manager->Update(1, 0);
        EXPECT_TRUE(manager->IsObjectTracked(0));
        EXPECT_EQ(manager->GetObject(0)->GetDetectedIndex(), 0);
        EXPECT_FALSE(manager->GetDetectionManager(0)->IsObjectActive(0));
    }

    // Recognition only: the detection is reported and drawn, the object stays searched for.
    context.GetMultiTargetConfig()->GetTarget(0)->GetTargetTrackingConfig()->ProceedRecoOnly = true;
    {
        const std::unique_ptr<ObjectTrackingManager> manager = start();
        feed(*manager, test::frameOf(pose, picture, 2));
        const zeDOZ_ObjectTracking& object = *manager->GetObject(0);
        EXPECT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_DETECTION);
        EXPECT_EQ(object.GetFramesLeftToDraw(), 3);
        const PoseError e = errorOf(object.GetDetectionPose(), truthOf(pose));
        EXPECT_LT(e.degrees, 3.0);
        EXPECT_LT(e.share, 0.03);
    }
}

// A planar target found by its keyframes: one offline keyframe, the frame of
// the plane fronto-parallel 1000 model pixels away.
zecTargetConfig* keyframedTarget(const cv::Mat& picture, const test::TargetPose& keyframePose) {
    zecTargetConfig* target = planarTarget(picture, "keyframed", 2);
    target->GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::PLANAR_TARGET;
    zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
    keyframes.GetKeyframe(0)->detectorParams.IsAutoInitKeyframe = false;
    keyframes.GetKeyframe(0)->SetImage(test::frameOf(keyframePose, picture, 9));
    const Truth truth = truthOf(keyframePose);
    keyframes.GetKeyframe(0)->SetRotation(truth.R.val);
    keyframes.GetKeyframe(0)->SetTranslation(truth.t.val);
    return target;
}

TEST_F(SequenceTest, AKeyframedTargetIsRecoveredFromItsKeyframeAndAgainAfterLeavingTheView) {
    const cv::Mat picture = targetPicture(22);
    const test::TargetPose keyframePose{0, 0, 0, 0, 0, 1000};
    ASSERT_EQ(add(keyframedTarget(picture, keyframePose)), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    ObjectTrackingManager& manager = *started;
    const zeDOZ_ObjectTracking& object = *manager.GetObject(0);
    ASSERT_EQ(object.GetTargetType(), zesTargetTrackingKeys::PLANAR_TARGET);
    ASSERT_EQ(object.GetState(), zeDOZ_ObjectTracking::STATE_RECOVERY);
    ASSERT_EQ(object.GetKeyframesManager()->GetKeyframeCount(), 1);

    constexpr int kFrames = 60, kAway = 25, kBack = 35;
    int recovered = -1, foundAgain = -1, tracked = 0, accurate = 0;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const double s = double(k);
        test::TargetPose p{2.0 * std::sin(s / 7.0),  2.0 * std::sin(s / 9.0),  1.5 * std::sin(s / 11.0),
                           12.0 * std::sin(s / 8.0), 8.0 * std::sin(s / 10.0), 1000.0 + 20.0 * std::sin(s / 12.0)};
        if (k >= kAway && k < kBack) p.x += 6000.0;
        feed(manager, test::frameOf(p, picture, uint64_t(500 + k)));
        const bool isTracked = manager.IsObjectTracked(0);
        if (k >= kAway && k < kBack) {
            if (k >= kAway + 2) {
                EXPECT_FALSE(isTracked) << "a pose while the target is out of view";
            }
            continue;
        }
        if (recovered < 0 && isTracked) recovered = k;
        if (k >= kBack && foundAgain < 0 && isTracked) foundAgain = k;
        if (!isTracked) continue;
        ++tracked;
        const PoseError e = errorOf(*manager.GetObjectPose(0), truthOf(p));
        if (e.degrees < 2.0 && e.share < 0.02) ++accurate;
    }
    std::printf("recovered at frame %d, again at frame %d; %d of %d tracked frames within 2 deg and 2 %%\n", recovered,
                foundAgain, accurate, tracked);
    EXPECT_EQ(recovered, 0);
    ASSERT_GE(foundAgain, kBack);
    EXPECT_LT(foundAgain, kBack + 5);
    EXPECT_GE(tracked, 0.9 * (kFrames - (kBack - kAway)));
    EXPECT_GE(accurate, 0.9 * tracked);
}

TEST_F(SequenceTest, AStillTargetKeepsItsPoseWithoutEstimationAndIsFollowedOnceItMoves) {
    const cv::Mat picture = targetPicture(22);
    zecTargetConfig* target = planarTarget(picture, "still", 3);
    target->GetMoveDetectorConfig()->UseMovementDetector = true;
    ASSERT_EQ(add(target), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    ObjectTrackingManager& manager = *started;
    ASSERT_TRUE(manager.GetObject(0)->UsesMovementDetector());

    const test::TargetPose still = trajectory(0, 100, 100);
    double previous[3] = {0, 0, 0};
    int unchanged = 0;
    for (int k = 0; k < 30; ++k) {
        feed(manager, test::frameOf(still, picture, uint64_t(700 + k)));
        ASSERT_TRUE(manager.IsObjectTracked(0)) << k;
        double R[9], t[3];
        manager.GetObjectPose(0)->GetRotationTranslation(R, t);
        if (t[0] == previous[0] && t[1] == previous[1] && t[2] == previous[2]) ++unchanged;
        std::copy(t, t + 3, previous);
    }
    // Once the fixed points are learned the noisy frames leave the pose as it was.
    EXPECT_GE(unchanged, 10);
    for (int k = 1; k <= 20; ++k) {
        SCOPED_TRACE("moving frame " + std::to_string(k));
        test::TargetPose p = still;
        p.x += 4.0 * k;
        p.ry += 0.3 * k;
        feed(manager, test::frameOf(p, picture, uint64_t(800 + k)));
        ASSERT_TRUE(manager.IsObjectTracked(0));
        const PoseError e = errorOf(*manager.GetObjectPose(0), truthOf(p));
        if (k > 2) {
            EXPECT_LT(e.degrees, 2.0);
            EXPECT_LT(e.share, 0.02);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ObjectTrackingSequence,
                         ::testing::Values(MethodCase{"PreviousFrameOnly", 1}, MethodCase{"KeyframesOnly", 0},
                                           MethodCase{"KeyframesThenPreviousFrame", 2},
                                           MethodCase{"KeyframesPreviousFrameAndJointStep", 3}),
                         [](const ::testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

// Never the keyframe's frontal pose at 800: turned 25 to 65 degrees in the
// image, tilted 15 to 25 degrees, 1.3 to 1.7 times farther. It leaves to the
// right at `away` and comes back on the left, lower down, at `back`.
test::TargetPose farFromTheKeyframe(int k, int away, int back) {
    const double s = double(k);
    test::TargetPose p{20.0 + 5.0 * std::sin(s / 13.0), -15.0 + 4.0 * std::sin(s / 17.0),
                       45.0 + 20.0 * std::sin(s / 19.0), 90.0 * std::sin(s / 23.0),
                       30.0 * std::sin(s / 29.0),      1200.0 + 160.0 * std::sin(s / 31.0)};
    if (k >= away && k < back) p.x += 6000.0;
    if (k >= back) {
        p.x -= 180.0;
        p.y += 90.0;
    }
    return p;
}

TEST_F(SequenceTest, AutomaticInitialisationFindsATargetNeverShownAtItsKeyframePoseAndAgainWhereItReturns) {
    const cv::Mat picture = targetPicture(22);
    ASSERT_EQ(add(planarTarget(picture, "poster", 3)), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    ObjectTrackingManager& manager = *started;

    constexpr int kFrames = 80, kAway = 35, kBack = 50;
    const SequenceRun run = runSequence(
        manager, picture, [](int k) { return farFromTheKeyframe(k, kAway, kBack); }, kFrames, kAway, kBack, 500);
    std::printf("far from the keyframe: locked at frame %d, found again at frame %d, %d of %d frames "
                "within 2 deg and 2 %%\n",
                run.locked, run.foundAgain, run.accurate, run.afterLock);
    ASSERT_GE(run.locked, 0) << "never found";
    EXPECT_LE(run.locked, 3);
    ASSERT_GE(run.foundAgain, kBack) << "not found again where it came back";
    EXPECT_LT(run.foundAgain, kBack + 5);
    EXPECT_GE(run.accurate, 0.9 * run.afterLock);
}

// Receding to seven times its distance while it tilts from 20 to 55 degrees over
// 60 frames, then staying there: the picture shrinks from about 390 to 55 pixels
// across, too small for its corners to pin its pose down. Followed all the way,
// every pose accurate.
test::TargetPose recedingAndTilting(int k) {
    const double s = std::min(k / 60.0, 1.0);
    return {20.0 + 35.0 * s, 4.0 * std::sin(k / 11.0), 10.0 * std::sin(k / 13.0), 30.0 * std::sin(k / 17.0),
            20.0 * std::sin(k / 19.0), 1300.0 + 7800.0 * s};
}

TEST_F(SequenceTest, ATargetRecedingFarWhileItTiltsStaysFollowed) {
    const cv::Mat picture = targetPicture(22);
    zecTargetConfig* target = planarTarget(picture, "poster", 3);
    target->GetTargetTrackingConfig()->PredictionMode = 1;
    ASSERT_EQ(add(target), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    constexpr int kFrames = 80;
    const SequenceRun run = runSequence(*started, picture, recedingAndTilting, kFrames, kFrames, kFrames, 300);
    std::printf("receding and tilting: locked at frame %d, %d of %d frames within 2 deg and 2 %%\n", run.locked,
                run.accurate, run.afterLock);
    ASSERT_GE(run.locked, 0) << "never found";
    EXPECT_LE(run.locked, 3);
    EXPECT_GE(run.accurate, run.afterLock - 2);
}

// Still, then swept across the view and back, each sweep in 10 frames: the
// plane moves up to 55 pixels a frame, wholly in view all the time.
test::TargetPose sweptAcross(int k) {
    constexpr double kHalfSweep = 430.0, kPi = 3.14159265358979;
    const auto phase = [](int frame, int start) { return std::clamp((frame - start) / 10.0, 0.0, 1.0); };
    const double there = 0.5 - 0.5 * std::cos(kPi * phase(k, 10)), back = 0.5 - 0.5 * std::cos(kPi * phase(k, 30));
    const double s = double(k);
    return {4.0 * std::sin(s / 7.0), 3.0 * std::sin(s / 11.0), 5.0 * std::sin(s / 13.0),
            kHalfSweep * (2.0 * (there - back) - 1.0), 20.0 * std::sin(s / 9.0), 2000.0};
}

// Without optical flow the keyframe step alone follows a poster from the pose
// the motion predicts: found within three frames, then every frame accurate.
void SequenceTest::expectFollowedByTheKeyframeStep(test::TargetPose (*poseOf)(int), int frames, uint64_t seed,
                                                   const char* name) {
    const cv::Mat picture = targetPicture(22);
    zecTargetConfig* target = planarTarget(picture, "poster", 3);
    target->GetTargetTrackingConfig()->UseKLTRecursiveTracking = false;
    target->GetTargetTrackingConfig()->PredictionMode = 1;
    ASSERT_EQ(add(target), 0);
    context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
    const std::unique_ptr<ObjectTrackingManager> started = start();
    const SequenceRun run = runSequence(*started, picture, poseOf, frames, frames, frames, seed);
    std::printf("%s: locked at frame %d, %d of %d frames within 2 deg and 2 %%\n", name, run.locked, run.accurate,
                run.afterLock);
    ASSERT_GE(run.locked, 0) << "never found";
    EXPECT_LE(run.locked, 3);
    EXPECT_EQ(run.accurate, run.afterLock);
}

TEST_F(SequenceTest, ATargetSweptAcrossTheViewFasterThanTheSearchRangeIsFollowedAllTheWay) {
    expectFollowedByTheKeyframeStep(sweptAcross, 50, 700, "swept across");
}

// From the frame after its lock, from where the coarse levels see the target go.
TEST_F(SequenceTest, ATargetFoundWhileMovingFastIsFollowedFromTheFrameAfterItsLock) {
    expectFollowedByTheKeyframeStep(slidingFromTheStart, 40, 900, "sliding from the start");
}

}  // namespace
}  // namespace ZE
