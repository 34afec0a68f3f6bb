// The tracker application over a synthetic planar sequence: initialised from a
// configuration file with a file capture, its frame loop finds and follows the
// target; the life cycle's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/App/zeTrackingAppTest.h"

namespace ZE {
namespace {

using test::TrackingAppTest;

TEST_F(TrackingAppTest, TheFrameLoopFindsAndFollowsThePlanarTarget) {
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    ASSERT_NE(app.GetFullTracker(), nullptr);
    ASSERT_EQ(app.GetObjectCount(), 1);
    EXPECT_NE(app.GetOutputManager(), nullptr);
    EXPECT_EQ(app.GetProcessingWidth(), 640);
    EXPECT_EQ(app.GetProcessingHeight(), 480);

    int tracked = 0, accurate = 0, first = -1;
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        ASSERT_FALSE(app.IsFailed()) << "frame " << k;
        if (app.GetObjectState(0) != zeDOZ_ObjectTracking::STATE_TRACKED) continue;
        if (first < 0) first = k;
        ++tracked;
        const test::TargetPose p = test::appTrajectory(k);
        double R[9], t[3];
        app.GetFullTracker()->GetObjectPose(0)->GetRotationTranslation(R, t);
        const cv::Vec3d truth = cv::Vec3d(p.x, p.y, p.z) * test::kAppMetresPerPixel;
        if (cv::norm(cv::Vec3d(t) - truth) / cv::norm(truth) < 0.02) ++accurate;
    }
    std::printf("tracked from frame %d, %d of %d frames, %d within 2 %% of the true position\n", first, tracked, kFrames,
                accurate);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 2);
    EXPECT_GE(tracked, kFrames - 3);
    EXPECT_GE(accurate, tracked - 1);
}

}  // namespace
}  // namespace ZE
