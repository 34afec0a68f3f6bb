// The light tracker's frame-to-frame methods on a made sequence: a planar
// target found again from its own keyframe, followed while it moves, lost
// while it is out of view and found again soon after its return.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Tracker/zeObjectTrackingTargets.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// Renders a planar target along a known path, tracks it with a chosen method and compares the
// poses with the path's own. configure fills a context for one method key; run seeds the random
// numbers, feeds the frames through a manager and gathers errors, misses and the relock delay in a
// SequenceRun. inView decides both where poseOf puts the target and how run scores the frame, so
// the path and the scoring stay in step. The first test judges accuracy over the whole sequence,
// the second the printed times and the debug view over three frames.
constexpr int kFrames = 44;
// Frames 22 to 27 are out of view, which leaves 22 before them and 16 after, 38 in view.
constexpr int kLeaveAt = 22, kReturnAt = 28;
constexpr double kMetresPerPixel = test::kTrackedPlaneWidth / 640.0;

bool inView(int k) { return k < kLeaveAt || k >= kReturnAt; }

// Small turns and slides about the keyframe's view; out of the frame between the two marks.
test::TargetPose poseOf(int k) {
    // At k = 0 every sine is 0, so the first frame shows the target without turn or slide, at
    // depth 850.
    const double s = double(k);
    test::TargetPose p{4.0 * std::sin(s / 5.0), 3.0 * std::sin(s / 7.0), 2.0 * std::sin(s / 9.0),
                       30.0 * std::sin(s / 6.0), 20.0 * std::sin(s / 8.0), 850.0 + 50.0 * std::sin(s / 10.0)};
    if (!inView(k)) p.x += 3000.0;
    return p;
}

struct SequenceRun {
    // In first and relock, -1 means that it never happened, which the first test's checks reject.
    int first = -1, inViewFrames = 0, tracked = 0, accurate = 0, outOfViewPoses = 0, relock = -1;
    double worstShare = 0.0, worstDegrees = 0.0, meanDegrees = 0.0;
    // After the last frame: the frame, the debug view and the keyframe's full-resolution points.
    cv::Mat lastFrame, debugView;
    std::vector<cv::Point2d> keyframePoints;
};

class LightTrackingMethodsTest : public test::TrackerConfigTest {
protected:
    // One planar target whose own keyframe is its picture seen from the front at 0.4 m.
    void configure(zecTrackingContext& context, int32_t methodKey, int32_t level, bool debug = false) {
        context.GetPreProcessingConfig()->ProcessingWidth = 640;
        context.GetPreProcessingConfig()->ProcessingHeight = 480;
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters() =
            test::targetFrameCamera().current;
        zecTargetConfig* target = test::trackedPlaneTarget(zesTargetTrackingKeys::PLANAR_TARGET, "plane",
                                                           test::targetPicture(), zecPlanarDetectorParams());
        zecKeyframeManagerConfig& keyframes = *target->GetKeyframeManagerConfig();
        keyframes.GetKeyframe(0)->detectorParams.IsAutoInitKeyframe = false;
        keyframes.GetKeyframe(0)->TrackedPointNumber = 60;
        target->GetKLTEngineConfig()->ProcessingImageWidth = 640;
        target->GetKLTEngineConfig()->ProcessingImageHeight = 480;
        target->GetKLTEngineConfig()->KLTPyrLevelNumber = 3;
        target->GetKLTEngineConfig()->ModelImageLevel = level;
        target->GetMinimizationConfig()->MinThresholdStep2 = 1.5;
        target->GetTargetTrackingConfig()->RecursiveTrackingMethod = methodKey;
        target->DebugMode = debug;
        // A fatal assertion leaves only configure, not the calling test; run then checks the
        // object count for itself.
        ASSERT_EQ(test::addTrackedTarget(context, target), 0);
    }

    SequenceRun run(zecTrackingContext& context, int frames = kFrames) {
        zeSeedRand15(7);  // the RANSAC draws repeat
        TrackerLiteManager manager;
        manager.Initialize(context);
        EXPECT_EQ(manager.GetObjectCount(), 1);
        SequenceRun r;
        // gtest's ASSERT macros need a void function, so the run ends by hand here; the default
        // result has no tracked frame and fails the caller's checks.
        if (manager.GetObjectCount() != 1) return r;
        const pymObjectTrackingLite& object = *manager.GetObjectResult(0);
        manager.CreateFrames(640, 480);
        for (int k = 0; k < frames; ++k) {
            const test::TargetPose p = poseOf(k);
            manager.SwapFrames();
            // The last argument changes with the frame but not between runs, so each method is
            // given the same sequence.
            test::frameOf(p, test::targetPicture(), uint64_t(40 + k)).copyTo(manager.GetCurrentFrame());
            // Taken before Update and as a deep copy, since the manager ends with this function.
            if (k == frames - 1) manager.GetCurrentFrame().copyTo(r.lastFrame);
            manager.Update();
            const bool tracked = object.GetState() == pymObjectTrackingLite::STATE_TRACKED;
            if (!inView(k)) {
                r.outOfViewPoses += tracked ? 1 : 0;
                continue;
            }
            // Counting starts at the first tracked frame. On that frame first is still -1 here, so
            // the block below adds it by hand.
            if (r.first >= 0) ++r.inViewFrames;
            if (!tracked) continue;
            if (r.first < 0) {
                r.first = k;
                ++r.inViewFrames;
            }
            if (k >= kReturnAt && r.relock < 0) r.relock = k - kReturnAt;
            ++r.tracked;
            // The model's axes have y up the picture and z towards the viewer.
            const cv::Matx33d trueR = test::rotationOf(p) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
            const cv::Vec3d trueT = cv::Vec3d(p.x, p.y, p.z) * kMetresPerPixel;
            const cv::Vec3d t(object.GetPose().Translation());
            const cv::Matx33d R(object.GetPose().Rotation());
            // The error as a share of the distance: for a target straight ahead at depth 850, the
            // 2 % limit is 17 picture pixels.
            const double share = cv::norm(t - trueT) / cv::norm(trueT);
            // The angle of the rotation left between the two: for equal matrices the trace is 3,
            // and (3 - 1) / 2 gives acos(1) = 0. Rounding can push the value just past 1, where
            // acos gives NaN; std::max would then keep the old worst and hide it, hence the clamp.
            const double degrees =
                std::acos(std::clamp((cv::trace(R.t() * trueR) - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / CV_PI;
            r.worstShare = std::max(r.worstShare, share);
            r.worstDegrees = std::max(r.worstDegrees, degrees);
            r.meanDegrees += degrees / kFrames;
            if (share < 0.02 && degrees < 2.0) ++r.accurate;
        }
        object.GetDebugView().copyTo(r.debugView);
        if (const zeDOZ_Keyframe* keyframe = object.GetCurrentKeyframe()) {
            const pymMatchObservationSet& points = keyframe->GetPoints();
            for (int32_t i = 0; i < points.Count(); ++i) {
                // A point is held in the pixels of its own pyramid level, counted from 1: level 1
                // keeps its scale, level 3 is multiplied by 4, so u = 50 becomes 200.
                const double scale = std::ldexp(1.0, int32_t(points[i].level) - 1);
                r.keyframePoints.emplace_back(points[i].u * scale, points[i].v * scale);
            }
        }
        return r;
    }
};

TEST_F(LightTrackingMethodsTest, EveryMethodFollowsTheTargetLosesItOutOfViewAndFindsItAgain) {
    KELVRA_SKIP_UNDER_SANITIZERS("an accuracy figure of a tracked sequence");
    struct Case {
        int32_t key, level;  // the tracking method's key; the pyramid level of the patch matching
        const char* name;
    };
    const Case cases[] = {{8, 0, "recursive matching"},
                          {7, 0, "keyframe patches"},
                          {7, 1, "keyframe patches, coarse pass on level 1"},
                          {9, 0, "recursive tracking"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context per case, so that no setting passes from one method to the next.
        zecTrackingContext context;
        configure(context, c.key, c.level);
        const SequenceRun r = run(context);
        std::printf("%s: first %d, %d of %d in-view frames tracked, %d within 2 %% and 2 degrees (worst %.2f %%, "
                    "%.2f degrees, mean %.3f degrees), %d poses out of view, locked again after %d frames\n",
                    c.name, r.first, r.tracked, r.inViewFrames, r.accurate, 100.0 * r.worstShare, r.worstDegrees, r.meanDegrees,
                    r.outOfViewPoses, r.relock);
        EXPECT_EQ(r.first, 0);
        // With the lock on frame 0 there are 38 in-view frames, and 38 * 9 / 10 rounds down to 34:
        // four misses are allowed, those after the return included.
        EXPECT_GE(r.tracked, r.inViewFrames * 9 / 10);
        EXPECT_GE(r.accurate, r.tracked * 9 / 10);
        EXPECT_EQ(r.outOfViewPoses, 0);
        EXPECT_GE(r.relock, 0);
        EXPECT_LE(r.relock, 5);
    }
}

TEST_F(LightTrackingMethodsTest, InDebugModeEachStepPrintsItsTimeAndDrawsItsView) {
    acquireChronoStatistics();
    getChronoStatistics()->SetUp(true, false);
    struct Case {
        int32_t key;
        bool debug;
        std::vector<std::string> lines;  // printed, each followed by its time
    };
    const std::vector<std::string> matching = {
        "(time) - Initialization ",       "(time) - Pyramidal images for Tracking ",
        "(time) - Recursive Matching ",   "(time) - 1st Pose Estimation",
        "(time) - Feature Selection ",    "(time) - Reprojection ",
        "(time) - RANSAC ",               "(time) - 2nd Pose Estimation "};
    std::vector<std::string> tracking = matching;
    // The two lists differ in this one line, so the index must stay that of the matching step.
    tracking[2] = "(time) - Recursive Tracking ";
    // The last case has no lines to find; it checks that without debug mode no time is printed and
    // no view drawn.
    const Case cases[] = {{8, true, matching}, {9, true, tracking}, {8, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        zecTrackingContext context;
        configure(context, c.key, 0, c.debug);
        testing::internal::CaptureStdout();
        const SequenceRun r = run(context, 3);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.tracked, 3);
        for (const std::string& line : c.lines) {
            // The parentheses are escaped to be matched as themselves, then a number with three
            // decimals and the line's end must follow: "(time) - RANSAC 0.125" passes, "(time) -
            // RANSAC 0.1" does not.
            const std::regex timed(std::regex_replace(line, std::regex(R"([()])"), R"(\$&)") + R"(\d+\.\d{3}\n)");
            EXPECT_TRUE(std::regex_search(out, timed)) << line << " in\n" << out;
        }
        if (c.key == 9 && c.debug) {
            EXPECT_NE(out.find("added points : "), std::string::npos);
        }
        if (!c.debug) {
            EXPECT_EQ(out.find("(time)"), std::string::npos) << out;
            EXPECT_TRUE(r.debugView.empty()) << "no view is drawn";
            continue;
        }
        // The view: the frame twice enlarged above the keyframe (its picture, the
        // target seen from the front), each keyframe point circled in white.
        ASSERT_EQ(r.debugView.size(), cv::Size(2 * 640, 4 * 480));
        ASSERT_EQ(r.debugView.type(), CV_8UC3);
        cv::Mat top, expected;
        cv::cvtColor(r.debugView(cv::Rect(0, 0, 1280, 960)), top, cv::COLOR_BGR2GRAY);
        cv::resize(r.lastFrame, expected, top.size(), 0.0, 0.0, cv::INTER_LINEAR);
        cv::Mat difference;
        cv::absdiff(top, expected, difference);
        // The comparison gives a mask of the pixels less than 8 grey levels apart; more than
        // 1167360 of the 1280 x 960 must be in it, which leaves 5 % for what is drawn on top.
        EXPECT_GT(cv::countNonZero(difference < 8), int(0.95 * top.total())) << "the frame, drawn over in places";
        ASSERT_FALSE(r.keyframePoints.empty());
        int circled = 0;
        for (const cv::Point2d& p : r.keyframePoints) {
            // The keyframe's picture starts at row 960, and the circle is looked for 6 pixels
            // right of its centre: the point (100, 50) is sampled at (206, 1060).
            const cv::Point at(int(std::lround(2.0 * p.x)) + 6, int(std::lround(960.0 + 2.0 * p.y)));
            if (at.x >= 1280 || at.y >= 1920) continue;
            circled += r.debugView.at<cv::Vec3b>(at) == cv::Vec3b(255, 255, 255) ? 1 : 0;
        }
        // Points skipped at the border stay in the total, so they count as not circled.
        EXPECT_GT(circled, int(r.keyframePoints.size()) / 2);
    }
    releaseChronoStatistics();
}

}  // namespace
}  // namespace ZE
