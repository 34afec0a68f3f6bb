// The light tracker's panoramic target on a made sequence: a camera that only
// turns inside a textured sphere (each frame rendered from the sphere's
// picture with the exact rotation), its map started from the first frame,
// followed, lost once the view leaves the panorama and matched again on its
// return; and the same frames handed over as the caller's own images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/DOZ/TrackerLite/zeWarpTestScene.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

constexpr double kDegree = CV_PI / 180.0;
constexpr double kFocal = 300.0;
// Degrees per pixel of the sphere's picture (360 by 180 degrees).
constexpr double kSphereStep = 0.15;

// The frames: a sweep inside the panorama, a view far outside it, then back.
constexpr int kSweep = 60, kOutside = 6, kBack = 20;
constexpr int kFrames = kSweep + kOutside + kBack;

struct View {
    double pan, tilt;  // degrees: about the vertical axis, then about the horizontal one
    bool inside;       // the view overlaps the panorama's 90 x 60 degrees
};

View viewOf(int k) {
    if (k < kSweep) return {20.0 * std::sin(2.0 * CV_PI * k / kSweep), 6.0 * std::sin(2.0 * CV_PI * k / 45.0), true};
    if (k < kSweep + kOutside) return {130.0, 0.0, false};
    const int j = k - kSweep - kOutside;
    return {5.0 * std::sin(2.0 * CV_PI * j / kBack), 3.0 * std::sin(2.0 * CV_PI * j / 15.0), true};
}

// World to camera: the transpose of Ry(pan) Rx(tilt); the camera's y points down.
cv::Matx33d rotationOf(const View& view) {
    const double a = view.pan * kDegree, b = view.tilt * kDegree;
    const cv::Matx33d yaw(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
    const cv::Matx33d pitch(1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b));
    return (yaw * pitch).t();
}

// The sphere seen by a 320 x 240 camera of focal length 300 under that rotation.
cv::Mat render(const cv::Mat& sphere, const cv::Matx33d& R) {
    cv::Mat mapX(240, 320, CV_32FC1), mapY(240, 320, CV_32FC1);
    const cv::Matx33d toWorld = R.t();
    for (int v = 0; v < 240; ++v) {
        for (int u = 0; u < 320; ++u) {
            const cv::Vec3d d = toWorld * cv::Vec3d((u - 160.0) / kFocal, (v - 120.0) / kFocal, 1.0);
            const double theta = std::atan2(d[0], d[2]), phi = std::acos(-d[1] / cv::norm(d));
            mapX.at<float>(v, u) = float((theta / kDegree + 180.0) / kSphereStep);
            mapY.at<float>(v, u) = float(phi / kDegree / kSphereStep);
        }
    }
    cv::Mat frame;
    cv::remap(sphere, frame, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
    return frame;
}

const std::vector<cv::Mat>& frames() {
    static const std::vector<cv::Mat> all = [] {
        const cv::Mat sphere = test::flowTexture(cv::Size(int(360 / kSphereStep), int(180 / kSphereStep)), 11);
        std::vector<cv::Mat> out;
        for (int k = 0; k < kFrames; ++k) out.push_back(render(sphere, rotationOf(viewOf(k))));
        return out;
    }();
    return all;
}

double degreesBetween(const cv::Matx33d& a, const cv::Matx33d& b) {
    return std::acos(std::clamp((cv::trace(a.t() * b) - 1.0) / 2.0, -1.0, 1.0)) / kDegree;
}

struct SequenceRun {
    int start = -1, startPoints = 0, insideFrames = 0, tracked = 0, outsidePoses = 0, relock = -1, mapPoints = 0;
    double worstDegrees = 0.0, worstTranslation = 0.0;
    std::vector<cv::Matx33d> rotations;  // every frame's rotation, tracked or not
    std::vector<bool> trackedFrames;
};

class PanoramicTargetTest : public test::TrackerConfigTest {
protected:
    void configure(bool launch = true, bool debug = false) {
        context.GetPreProcessingConfig()->ProcessingWidth = 320;
        context.GetPreProcessingConfig()->ProcessingHeight = 240;
        context.GetMultiTargetConfig()->nbMaxTargetToTrack = 1;
        auto* target = new zecTargetConfig();
        target->TargetName = "room";
        target->DebugMode = debug;
        zecTargetTrackingConfig& tracking = *target->GetTargetTrackingConfig();
        tracking.TargetType = zesTargetTrackingKeys::PANORAMIC_TARGET;
        tracking.LaunchPanoramicTracking = launch;
        target->GetKLTEngineConfig()->ProcessingImageWidth = 320;
        target->GetKLTEngineConfig()->ProcessingImageHeight = 240;
        target->GetKLTEngineConfig()->KLTPyrLevelNumber = 3;
        ASSERT_GE(context.AddTarget(target), 0);
        target->GetKeyframeManagerConfig()->SetCamera(zesScaledCameraParameters(test::camera320(kFocal)));
    }

    // Frames copied into the manager's own, or handed over as the caller's images.
    SequenceRun run(bool external) {
        zeSeedRand15(3);
        TrackerLiteManager manager;
        manager.Initialize(context);
        SequenceRun r;
        EXPECT_EQ(manager.GetObjectCount(), 1);
        if (manager.GetObjectCount() != 1) return r;
        const pymObjectTrackingLite& object = *manager.GetObjectResult(0);
        if (!external) manager.CreateFrames(320, 240);
        for (int k = 0; k < kFrames; ++k) {
            if (external) {
                manager.SetExternalFrame(frames()[size_t(k)]);
            } else {
                manager.SwapFrames();
                frames()[size_t(k)].copyTo(manager.GetCurrentFrame());
            }
            manager.Update();
            const bool tracked = object.GetState() == pymObjectTrackingLite::STATE_TRACKED;
            r.trackedFrames.push_back(tracked);
            r.rotations.emplace_back(object.GetPose().Rotation());
            const View view = viewOf(k);
            if (!view.inside) {
                r.outsidePoses += tracked ? 1 : 0;
                continue;
            }
            ++r.insideFrames;
            if (!tracked) continue;
            // The map's axes are those of the camera on the frame that started it.
            if (r.start < 0) {
                r.start = k;
                r.startPoints = object.GetKeyframe(0)->GetPoints().Count();
            }
            const cv::Matx33d truth = rotationOf(view) * rotationOf(viewOf(r.start)).t();
            if (k >= kSweep + kOutside && r.relock < 0) r.relock = k - kSweep - kOutside;
            ++r.tracked;
            r.worstDegrees = std::max(r.worstDegrees, degreesBetween(r.rotations.back(), truth));
            r.worstTranslation = std::max(r.worstTranslation, cv::norm(cv::Vec3d(object.GetPose().Translation())));
        }
        if (const zeDOZ_Keyframe* map = object.GetKeyframe(0)) r.mapPoints = map->GetPoints().Count();
        return r;
    }

    zecTrackingContext context;
};

TEST_F(PanoramicTargetTest, ATurningCameraIsFollowedLostOutsideThePanoramaAndMatchedOnItsReturn) {
    KELVRA_SKIP_UNDER_SANITIZERS("an accuracy figure of a tracked sequence");
    configure();
    const SequenceRun r = run(false);
    std::printf("panorama: started on frame %d, %d of %d inside frames tracked (worst %.2f degrees), %d poses outside, matched again "
                "after %d frames, %d map points (%d at the start)\n",
                r.start, r.tracked, r.insideFrames, r.worstDegrees, r.outsidePoses, r.relock, r.mapPoints, r.startPoints);
    ASSERT_FALSE(r.trackedFrames.empty());
    // The detector finds no point on its very first frame (its thresholds adapt): the map starts on the next.
    EXPECT_GE(r.start, 0);
    EXPECT_LE(r.start, 1);
    EXPECT_GE(r.tracked, r.insideFrames * 9 / 10);
    EXPECT_LT(r.worstDegrees, 1.0);
    EXPECT_EQ(r.worstTranslation, 0.0) << "the camera only turns";
    EXPECT_EQ(r.outsidePoses, 0);
    EXPECT_GE(r.relock, 0);
    EXPECT_LE(r.relock, 5);
    // The sweep shows the panorama beyond the first view: the map grew.
    EXPECT_GT(r.mapPoints, 3 * r.startPoints);
}

TEST_F(PanoramicTargetTest, CallersFramesAreTrackedAsCopiedOnes) {
    configure();
    const SequenceRun copied = run(false), handed = run(true);
    ASSERT_EQ(copied.rotations.size(), handed.rotations.size());
    EXPECT_GT(copied.tracked, 0);
    for (size_t k = 0; k < copied.rotations.size(); ++k) {
        EXPECT_EQ(copied.trackedFrames[k], handed.trackedFrames[k]) << k;
        // The same pixels at other addresses: vector loops may sum in another order.
        EXPECT_LT(degreesBetween(copied.rotations[k], handed.rotations[k]), 1e-4) << k;
    }
}

TEST_F(PanoramicTargetTest, WithoutTheLaunchFlagTheTargetWaitsForMatching) {
    configure(false);
    TrackerLiteManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 1);
    pymObjectTrackingLite& object = *manager.GetObjectResult(0);
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_MATCHING);
    ASSERT_NE(object.GetPanoramaMap(), nullptr);
    EXPECT_EQ(object.GetPanoramaSize(), cv::Size(900, 599));
    // Window 11: sqrt(2) x 11 rounds to 16, made odd.
    EXPECT_EQ(object.GetPanoramaPatchSize(), 17);
    manager.CreateFrames(320, 240);
    for (int k = 0; k < 3; ++k) {
        manager.SwapFrames();
        frames()[size_t(k)].copyTo(manager.GetCurrentFrame());
        manager.Update();
        EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_MATCHING);
    }
    EXPECT_FALSE(object.IsMapStarted());
    // Launched, the next frame starts the map; a lost target goes back to matching.
    object.SetLaunchPanoramic(true);
    int k = 3;
    for (; k < 6 && object.GetState() != pymObjectTrackingLite::STATE_TRACKED; ++k) {
        manager.SwapFrames();
        frames()[size_t(k)].copyTo(manager.GetCurrentFrame());
        manager.Update();
    }
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED);
    EXPECT_EQ(k, 5) << "the detector's first frame has no point: the map starts on the second";
    EXPECT_TRUE(object.IsMapStarted());
    EXPECT_EQ(object.Reset(false), zesTargetTrackingKeys::PANORAMIC_TARGET);
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_MATCHING);
    EXPECT_TRUE(object.IsMapStarted());
    // Its keyframes dropped, the target starts a new map (no online keyframe replaces it).
    EXPECT_FALSE(object.SetKeyframeFromCurrentFrame(nullptr));
    object.Reset(true);
    EXPECT_FALSE(object.IsMapStarted());
    ASSERT_NE(object.GetKeyframe(0), nullptr);
    EXPECT_EQ(object.GetKeyframe(0)->GetPoints().Count(), 0);
    EXPECT_EQ(object.GetKeyframe(1), nullptr);
    manager.SwapFrames();
    frames()[size_t(k)].copyTo(manager.GetCurrentFrame());
    manager.Update();
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED);
    EXPECT_TRUE(object.IsMapStarted());
    EXPECT_GT(object.GetKeyframe(0)->GetPoints().Count(), 14);
}

TEST_F(PanoramicTargetTest, InDebugModeTheMapMethodPrintsItsStepsAndShowsThePanorama) {
    configure(true, true);
    testing::internal::CaptureStdout();
    TrackerLiteManager manager;
    manager.Initialize(context);
    ASSERT_EQ(manager.GetObjectCount(), 1);
    const pymObjectTrackingLite& object = *manager.GetObjectResult(0);
    manager.CreateFrames(320, 240);
    for (int k = 0; k < 5; ++k) {
        manager.SwapFrames();
        frames()[size_t(k)].copyTo(manager.GetCurrentFrame());
        manager.Update();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(object.GetState(), pymObjectTrackingLite::STATE_TRACKED);
    for (const char* text : {"nombre d inlier recursif : ", "nombre de point suivi par corr : ", "nombre d'inliers : ",
                             "nombre de point ajoute de la map : "})
        EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
    // Each step says whether the view was steady enough to grow the map.
    const auto count = [&out](const std::string& text) {
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("on est assez stable pour ajouter des points\n") +
                  count("on a pas ajoute de point dans la map donc classique\n"),
              count("nombre de point suivi par corr : "));
    // The view of the last step: the frame above the panorama, each twice enlarged.
    EXPECT_EQ(object.GetDebugView().size(), cv::Size(2 * 320, 4 * 240));
}

}  // namespace
}  // namespace ZE
