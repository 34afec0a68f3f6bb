// The tracker application over a synthetic planar sequence: initialised from a
// configuration file with a file capture, its frame loop finds and follows the
// target; the life cycle's edge cases.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::TrackingAppTest;

// Runs the full tracker on frames from the capture and compares the position it reports with the
// known trajectory.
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
        // Frames before the first lock, or after a loss, count neither as tracked nor as wrong;
        // first stays at -1 until a frame is tracked.
        if (app.GetObjectState(0) != zeDOZ_ObjectTracking::STATE_TRACKED) continue;
        if (first < 0) first = k;
        ++tracked;
        const test::TargetPose p = test::appTrajectory(k);
        double R[9], t[3];
        app.GetFullTracker()->GetObjectPose(0)->GetRotationTranslation(R, t);
        // The trajectory is in units of the target picture's pixels; the factor brings it to the
        // metres of the tracker's pose.
        const cv::Vec3d truth = cv::Vec3d(p.x, p.y, p.z) * test::kAppMetresPerPixel;
        // The error is relative to the target's distance from the camera: at 0.5 m the position
        // may be off by less than 1 cm. The rotation is fetched with it but not compared here.
        if (cv::norm(cv::Vec3d(t) - truth) / cv::norm(truth) < 0.02) ++accurate;
    }
    std::printf("tracked from frame %d, %d of %d frames, %d within 2 %% of the true position\n", first, tracked, kFrames,
                accurate);
    // On a busy machine the detection's workers may hand in the first lock a few frames later.
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 4);
    // A first lock at frame 4 already leaves frames 0 to 3 untracked, so this bound allows one
    // more lost frame in that case.
    EXPECT_GE(tracked, kFrames - 5);
    EXPECT_GE(accurate, tracked - 1);
}

// The host's output records, written by the output graph's plug-in module each
// frame: time stamp, keyframe, pointed area and tracked flag as the tracker has
// them, and the position (in the output axes: z, -x, -y) as the truth has it.
TEST_F(TrackingAppTest, TheOutputGraphWritesTheHostsRecordOfEachTargetEveryFrame) {
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    // Declared before the application and never resized: the source below hands out pointers into
    // these arrays, and they have to stay valid for as long as frames are processed.
    std::vector<std::array<double, 26>> records(4);
    std::vector<int32_t> asked;
    TrackingApp app;
    double record[26];
    EXPECT_FALSE(app.ReadPluginRecord(0, record)) << "no output graph yet";
    // Set before Initialize, because the source is asked for its records during that call. Each
    // request is noted so the test can see which targets were asked for.
    app.SetPluginRecordSource([&](int32_t target) {
        asked.push_back(target);
        return records[size_t(target)].data();
    });
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    // One target in the configuration means one request, for index 0; index 1 therefore has no
    // record to read although the vector has room for it.
    EXPECT_EQ(asked, std::vector<int32_t>{0});
    EXPECT_FALSE(app.ReadPluginRecord(1, record));

    int tracked = 0, accurate = 0;
    // Starts below zero so that a first time stamp of 0 still counts as an increase.
    double previousTime = -1.0;
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        ASSERT_TRUE(app.ReadPluginRecord(0, record));
        // The tracker's state is read after the step, so record and tracker describe the same
        // frame.
        const zeDOZ_ObjectTracking& object = *app.GetFullTracker()->GetObject(0);
        const bool isTracked = object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
        EXPECT_DOUBLE_EQ(record[6], ticksToSeconds(app.GetFrameTime())) << "frame " << k;
        EXPECT_GT(record[6], previousTime) << "frame " << k;
        previousTime = record[6];
        EXPECT_EQ(record[14], isTracked ? 1.0 : 0.0) << "frame " << k;
        EXPECT_EQ(record[9], object.GetCurrentKeyframeIndex()) << "frame " << k;
        // The keyframe index stands in two places of the record, 9 and 13, and both have to follow
        // the tracker.
        EXPECT_EQ(record[13], object.GetCurrentKeyframeIndex()) << "frame " << k;
        // Without pointing detection the pointed area is 0.
        EXPECT_EQ(record[12], object.GetPointingDetection() != nullptr ? object.GetPointedArea() : 0) << "frame " << k;
        EXPECT_EQ(record[15], 0.0);
        if (!isTracked) {
            // An untracked target has a fixed marker value in place of its position, so there is
            // nothing to compare with the trajectory.
            EXPECT_EQ(record[0], double(zecDOZ_GraphOutputManager::kUntrackedPosition)) << "frame " << k;
            continue;
        }
        ++tracked;
        const test::TargetPose p = test::appTrajectory(k);
        // The truth is turned into the output axes before comparing: a camera position of (1, 2,
        // 5) becomes (5, -1, -2).
        const cv::Vec3d truth = cv::Vec3d(p.z, -p.x, -p.y) * test::kAppMetresPerPixel;
        if (cv::norm(cv::Vec3d(record[0], record[1], record[2]) - truth) / cv::norm(truth) < 0.02) ++accurate;
    }
    EXPECT_GE(tracked, kFrames - 5);
    EXPECT_GE(accurate, tracked - 1);
}

// Frames of the sequence through the light tracker: the first frame tracked, the
// frames tracked, and those within 2 % of the true position and 2 degrees of
// the true rotation.
struct LightRun {
    // first counts from the start of the run, not of the sequence; -1 means that no frame was
    // tracked.
    int first = -1, tracked = 0, accurate = 0;
};

// Steps the application and compares each tracked frame with the trajectory. k starts at 0 in each
// call, so accurate has a meaning only when the sequence is at its beginning too; tests that call
// this again on the same application look at first and tracked only. The checks are EXPECT ones
// because ASSERT needs a function that returns void.
LightRun runLightTracker(TrackingApp& app, int frames) {
    LightRun run;
    for (int k = 0; k < frames; ++k) {
        EXPECT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        EXPECT_FALSE(app.IsFailed()) << "frame " << k;
        if (app.GetObjectState(0) != pymObjectTrackingLite::STATE_TRACKED) continue;
        if (run.first < 0) run.first = k;
        ++run.tracked;
        // The tracker's model axes have y up the picture and z towards the viewer.
        const test::TargetPose p = test::appTrajectory(k);
        // Multiplying from the right by diag(1, -1, -1) flips the model's y and z axes and leaves
        // the camera's alone. Two flips together are a half turn about x, so the product is still
        // a proper rotation.
        const cv::Matx33d trueR = test::rotationOf(p) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
        const cv::Vec3d trueT = cv::Vec3d(p.x, p.y, p.z) * test::kAppMetresPerPixel;
        const pymProjectivePose& pose = *app.GetLightTracker()->GetObjectPose(0);
        const cv::Vec3d t(pose.Translation());
        const cv::Matx33d R(pose.Rotation());
        // The angle of the rotation that leads from one orientation to the other, from trace = 1 +
        // 2 cos(angle): equal orientations give a trace of 3 and 0 degrees, a trace of 1 gives 90
        // degrees. Rounding can push the cosine just past 1, where acos would return NaN, hence
        // the clamp.
        const double angle = std::acos(std::clamp((cv::trace(R.t() * trueR) - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / CV_PI;
        // Position and angle must both hold in the same frame for it to count.
        if (cv::norm(t - trueT) / cv::norm(trueT) < 0.02 && angle < 2.0) ++run.accurate;
    }
    return run;
}

TEST_F(TrackingAppTest, TheLightTrackerFindsAndFollowsThePlanarTargetWithoutOutputs) {
    receiverPort = test::freeUdpPort();
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    ASSERT_NE(app.GetLightTracker(), nullptr);
    // The two trackers exclude each other: this configuration creates the light one and leaves the
    // full one null.
    EXPECT_EQ(app.GetFullTracker(), nullptr);
    ASSERT_EQ(app.GetObjectCount(), 1);
    EXPECT_EQ(app.GetOutputManager(), nullptr);
    // There is no receiver even though the fixture was given a free port for one.
    EXPECT_EQ(app.GetCommandReceiver(), nullptr);

    const LightRun run = runLightTracker(app, kFrames);
    std::printf("tracked from frame %d, %d of %d frames, %d within 2 %% and 2 degrees of the truth\n", run.first,
                run.tracked, kFrames, run.accurate);
    EXPECT_GE(run.first, 0);
    EXPECT_LE(run.first, 2);
    // With a first lock at frame 2, two frames are already untracked, which leaves room for one
    // more.
    EXPECT_GE(run.tracked, kFrames - 3);
    EXPECT_GE(run.accurate, run.tracked - 1);
}

TEST_F(TrackingAppTest, SetFrameRoiLimitsTheLightTrackersSearchToItsRegion) {
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    // A corner the target never reaches: it is not found there.
    app.ExecuteCommand("setFrameRoi;0;0;0;80;60");
    EXPECT_EQ(runLightTracker(app, 6).tracked, 0);
    // The target's part of the frame: found there.
    app.ExecuteCommand("setFrameRoi;0;100;40;540;440");
    const LightRun run = runLightTracker(app, 6);
    // Counted from the command, not from the sequence's start: the target has to be found within
    // three frames of the region being changed.
    EXPECT_GE(run.first, 0);
    EXPECT_LE(run.first, 2);
    // A target index without a TARGET section changes nothing.
    app.ExecuteCommand("setFrameRoi;3;0;0;80;60");
    // The command's index is checked against the number of targets, and the refusal is logged once
    // with both numbers.
    EXPECT_EQ(logged("Tracker command setFrameRoi: there is no target 3 (1 targets); the command is ignored"), 1u);
}

// Feeds the same pictures once as raw pixels, which the tracker copies, and once as images it uses
// in place, and expects the same states and poses.
TEST_F(TrackingAppTest, TheLightTrackerWorksOnCallersImagesAsOnCopiedFrames) {
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite");
    const cv::Mat picture = test::appTargetPicture();
    // All the images are made before the first run and stay untouched. In the shared run the
    // tracker refers to their pixels, and to those of the frame before, so they must outlive the
    // application.
    std::vector<cv::Mat> frames;
    for (int k = 0; k < 10; ++k) frames.push_back(test::frameOf(test::appTrajectory(k), picture, uint64_t(500 + k)));
    struct Result {
        int32_t state;
        cv::Matx33d R;
        cv::Vec3d t;
    };
    // Each run draws the same random numbers (training and RANSAC).
    const auto run = [&](bool share) {
        // Seeding comes before Initialize, so that numbers drawn while the tracker is set up
        // repeat as well as those drawn per frame.
        zeSeedRand15(9);
        TrackingApp app;
        std::vector<Result> results;
        // No capture is used here, so the frame size has to be given; the raw pixels passed later
        // carry no size of their own.
        EXPECT_TRUE(app.Initialize(path, 0, false, 640, 480)) << loggedText();
        for (size_t k = 0; k < frames.size(); ++k) {
            // Exactly one of the two arguments is set: the first takes bare pixels, the second an
            // image with its geometry.
            EXPECT_EQ(share ? app.ProcessFrame(nullptr, &frames[k]) : app.ProcessFrame(frames[k].data, nullptr), 0);
            EXPECT_FALSE(app.IsFailed()) << loggedText();
            TrackerLiteManager& light = *app.GetLightTracker();
            EXPECT_EQ(light.OwnsFrames(), !share);
            // Comparing data addresses rather than pixels is what proves that nothing was copied.
            if (share) {
                // The image itself is the frame, the one before it the previous frame.
                EXPECT_EQ(light.GetCurrentFrame().data, frames[k].data);
                if (k > 0) {
                    EXPECT_EQ(light.GetPreviousFrame().data, frames[k - 1].data);
                }
            }
            const pymObjectTrackingLite& object = *light.GetObjectResult(0);
            // The pose is copied into matrices of the result's own, because the application and
            // its tracker are gone when the run returns.
            results.push_back({object.GetState(), cv::Matx33d(object.GetPose().Rotation()),
                               cv::Vec3d(object.GetPose().Translation())});
        }
        return results;
    };
    const std::vector<Result> copied = run(false), shared = run(true);
    ASSERT_EQ(copied.size(), shared.size());
    int tracked = 0;
    for (size_t k = 0; k < copied.size(); ++k) {
        // States must agree in each frame: a lock that came one frame later in one run would make
        // the poses below incomparable.
        ASSERT_EQ(copied[k].state, shared[k].state) << k;
        tracked += copied[k].state == pymObjectTrackingLite::STATE_TRACKED ? 1 : 0;
        // The same pixels at other addresses: vector loops may sum in another order.
        EXPECT_LT(cv::norm(copied[k].t - shared[k].t), 1e-6) << k;
        EXPECT_LT(cv::norm(copied[k].R - shared[k].R), 1e-6) << k;
    }
    // Without this the comparison could pass with both runs never finding the target.
    EXPECT_GE(tracked, 7);
    // An image of another size or of colour cannot be the frame (no target needed to see it).
    const std::wstring empty = saveConfiguration("lite0.xml", 0, "lite");
    const cv::Mat wrong[] = {cv::Mat(240, 320, CV_8UC1, cv::Scalar(1)), cv::Mat(480, 640, CV_8UC3, cv::Scalar(1))};
    for (const cv::Mat& image : wrong) {
        TrackingApp other;
        ASSERT_TRUE(other.Initialize(empty, 0, false, 640, 480));
        ASSERT_NE(other.GetLightTracker(), nullptr);
        // The step returns 0 even when it refuses the image; the failure shows in IsFailed alone.
        EXPECT_EQ(other.ProcessFrame(nullptr, &image), 0);
        EXPECT_TRUE(other.IsFailed()) << image.cols << " x " << image.rows << " x " << image.channels();
    }
}

}  // namespace
}  // namespace ZE

namespace ZE {
namespace {

using test::TrackingAppTest;

// What Initialize leaves for a configuration that cannot serve.
struct RefusedCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores only.
    const char* name;
    const char* file;  // saved first unless empty; "absent.xml" is never saved
    int targets;
    const char* change;
    // Text that the log must contain exactly once after Initialize.
    const char* logged;
};

// Adds only the parameter interface, since the fixture already brings GoogleTest's Test base;
// TestWithParam would bring that base a second time.
class RefusedConfiguration : public TrackingAppTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConfiguration, InitializeFailsWithTheReasonAndEveryFrameStepReturnsAtOnce) {
    const RefusedCase& c = GetParam();
    // Stays empty when the case names no file, so that Initialize itself has to deal with an empty
    // path.
    std::wstring path;
    if (std::string(c.file) == "absent.xml")
        path = wfile("absent.xml");
    else if (*c.file != '\0')
        path = saveConfiguration(c.file, c.targets, c.change);
    TrackingApp app;
    EXPECT_FALSE(app.Initialize(path, 0, false, 640, 480));
    EXPECT_TRUE(app.IsFailed());
    EXPECT_EQ(logged(c.logged), 1u) << loggedText();
    EXPECT_EQ(app.GetOutputManager(), nullptr);
    EXPECT_EQ(app.GetCommandReceiver(), nullptr);
    const cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(128));
    // Both ways of asking for a frame are tried twice: a failed application must return 0 each
    // time without touching trackers that were never built.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        EXPECT_EQ(app.ProcessFrame(frame.data, nullptr), 0);
    }
    // The frame time is still 0, so none of the four steps got as far as taking a time.
    EXPECT_EQ(app.GetFrameTime(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConfiguration,
    ::testing::Values(RefusedCase{"EmptyPathMeansTrackerXml", "", 0, "", "ERR_CONFIG_FILE"},
                      RefusedCase{"MissingFile", "absent.xml", 0, "", "ERR_CONFIG_FILE"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(TrackingAppTest, WithoutTargetsThereIsNoOutputGraphAndReceivedCommandsRunOnePerStep) {
    receiverPort = test::freeUdpPort();
    ASSERT_GT(receiverPort, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(saveConfiguration("empty.xml", 0, "receiver"), 0, false, 640, 480)) << loggedText();
    EXPECT_EQ(app.GetObjectCount(), 0);
    EXPECT_EQ(app.GetOutputManager(), nullptr);
    zecDOZ_CommandReceiver* receiver = app.GetCommandReceiver();
    ASSERT_NE(receiver, nullptr);

    ASSERT_TRUE(test::sendDatagrams(receiverPort, {"PauseTracking;true", "PauseTracking;false"}));
    // Datagrams arrive some time after they are sent. Both must be queued before the first step,
    // or the counts below would depend on timing.
    ASSERT_TRUE(test::waitUntil([&] { return receiver->QueuedCount() == 2; }, std::chrono::seconds(10)));
    const cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(128));
    // Each step takes one text from the queue, so it goes from 2 to 1 to 0, and the pause set by
    // the first text lasts until the second step lifts it.
    EXPECT_EQ(app.ProcessFrame(frame.data, nullptr), 0);
    EXPECT_FALSE(app.IsTrackingRunning()) << "the first text ran";
    EXPECT_EQ(receiver->QueuedCount(), 1);
    EXPECT_EQ(app.ProcessFrame(frame.data, nullptr), 0);
    EXPECT_TRUE(app.IsTrackingRunning());
    EXPECT_EQ(receiver->QueuedCount(), 0);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(TrackingAppTest, WithoutAClockAndACaptureToSetItFromInitializeFails) {
    const std::wstring path = saveConfiguration("one.xml", 0);
    // With the time base cleared, Initialize has to set it from the capture, and this test opens
    // none for index 5. The time base must still be uninitialised after the failure.
    resetTimeBase();
    TrackingApp app;
    EXPECT_FALSE(app.Initialize(path, 5, false, 640, 480));
    EXPECT_TRUE(app.IsFailed());
    EXPECT_EQ(logged("ERR_INIT_EXIT: ERROR : on clock initialization : videocapture configuration not valid"), 1u)
        << loggedText();
    EXPECT_FALSE(isTimeBaseInitialized());
}

TEST_F(TrackingAppTest, HostModeThreeBuildsFromTheContextWithoutAFile) {
    setTrackerHostMode(3);
    TrackingApp app;
    // The context takes the place of the file in this mode, so its settings are made before
    // Initialize.
    app.GetTrackingContext().GetPreProcessingConfig()->ProcessingWidth = 320;
    EXPECT_TRUE(app.Initialize(std::wstring(), 0, false, 320, 240)) << loggedText();
    // The same application is initialised a second time, now with a path to a file that does not
    // exist; the absence of a file error in the log shows that the path plays no part.
    EXPECT_TRUE(app.Initialize(wfile("absent.xml"), 0, false, 320, 240)) << loggedText();
    EXPECT_EQ(logged("ERR_CONFIG_FILE"), 0u);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(TrackingAppTest, AnImageOfAnotherGeometryOrAMissingCaptureFailsTheApplication) {
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(saveConfiguration("one.xml", 1), 0, false, 640, 480)) << loggedText();
    const cv::Mat right(480, 640, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(app.ProcessFrame(nullptr, &right), 0);
    EXPECT_FALSE(app.IsFailed());
    // Reading the grey value 90 back from the tracker shows that the caller's image arrived, not
    // just that the step did not fail.
    EXPECT_EQ(app.GetFullTracker()->GetCurrentImage()->at<uint8_t>(10, 10), 90);
    const cv::Mat wrong[] = {cv::Mat(240, 320, CV_8UC1, cv::Scalar(1)), cv::Mat(480, 640, CV_8UC3, cv::Scalar(1))};
    // Without capture input a step asking for the capture's frame fails too.
    EXPECT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
    EXPECT_TRUE(app.IsFailed());
    for (const cv::Mat& image : wrong) {
        // A new application for each image: the failure stays set, so a shared one would report
        // the second image as refused whatever happened to it.
        TrackingApp other;
        // Uses the file saved at the start of the test.
        ASSERT_TRUE(other.Initialize(wfile("one.xml"), 0, false, 640, 480));
        EXPECT_EQ(other.ProcessFrame(nullptr, &image), 0);
        EXPECT_TRUE(other.IsFailed()) << image.cols << " x " << image.rows << " x " << image.channels();
    }
}

TEST_F(TrackingAppTest, StepByStepProcessesOneFrameUntilReleasedAndFrozenStepsLeaveEverythingAlone) {
    const std::wstring path = saveConfiguration("step.xml", 1, "step");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    ASSERT_TRUE(app.IsStepByStep());
    const zecDOZ_VideoCapture& module = *app.GetInputManager()->GetCaptureModule();

    // The first frame needs no release; the application holds only after it has processed one.
    EXPECT_TRUE(app.WillRunNextFrame());
    ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
    // Number, time and state are kept as they are after the one frame that ran, to be compared
    // after each frozen step.
    const int64_t frameNumber = module.GetLastFrameNumber(), frameTime = app.GetFrameTime();
    const int32_t state = app.GetObjectState(0);
    EXPECT_FALSE(app.WillRunNextFrame());
    // A held step still returns 0, so a caller's loop can go on calling; it just reads no frame
    // from the capture.
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
        EXPECT_EQ(module.GetLastFrameNumber(), frameNumber);
        EXPECT_EQ(app.GetFrameTime(), frameTime);
        EXPECT_EQ(app.GetObjectState(0), state);
    }
    app.ReleaseNextFrame();
    ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
    // Exactly one more than before: the three held steps consumed nothing, and one release is good
    // for one frame.
    EXPECT_EQ(module.GetLastFrameNumber(), frameNumber + 1);
    EXPECT_FALSE(app.WillRunNextFrame());
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(TrackingAppTest, ActivateAllTrackingSwitchesTheLightTrackersTargetsAndTheirRecognitionOffAndOn) {
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    ASSERT_NE(app.GetLightTracker(), nullptr);
    // The pointer is kept through both commands, so the checks look at one recogniser being
    // switched, not at a new one.
    const pymObjectDetectionManagerLite* recognition =
        app.GetLightTracker()->GetObjectResult(0)->GetRecognitionManager();
    ASSERT_NE(recognition, nullptr);
    // The target has to be tracked first, otherwise the zero after switching off would prove
    // nothing.
    EXPECT_GE(runLightTracker(app, 3).tracked, 1);

    app.ExecuteCommand("ActivateAllTracking;false");
    EXPECT_FALSE(app.AreAllTargetsActive());
    EXPECT_EQ(app.GetObjectState(0), pymObjectTrackingLite::STATE_OFF);
    // Recognition is switched off along with the target; the group left active would go on
    // searching for a target nobody follows.
    EXPECT_FALSE(recognition->IsGroupActive(0));
    EXPECT_EQ(runLightTracker(app, 3).tracked, 0) << "switched off";

    app.ExecuteCommand("ActivateAllTracking;true");
    EXPECT_TRUE(app.AreAllTargetsActive());
    // Switching on does not resume the old pose: the target starts again from recognition and has
    // to be found anew.
    EXPECT_EQ(app.GetObjectState(0), pymObjectTrackingLite::STATE_RECOGNITION) << "searched for again";
    EXPECT_TRUE(recognition->IsGroupActive(0));
    const LightRun run = runLightTracker(app, 4);
    EXPECT_GE(run.first, 0);
    EXPECT_LE(run.first, 2);
}

TEST_F(TrackingAppTest, SetUpPathsRemakesALightRecogniserOnlyWhenTheBaseFolderChanged) {
    const std::wstring path = saveConfiguration("lite.xml", 1, "lite");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    TrackingApp app;
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    ASSERT_NE(app.GetLightTracker(), nullptr);
    const pymObjectTrackingLite& object = *app.GetLightTracker()->GetObjectResult(0);
    const pymObjectDetectionManagerLite* made = object.GetRecognitionManager();
    ASSERT_NE(made, nullptr);
    app.SetUpPaths(0);
    // The same pointer means that the recogniser was kept and no work was spent on making it
    // again.
    EXPECT_EQ(object.GetRecognitionManager(), made) << "the same folder: kept";

    zecPathManager& paths = *app.GetTrackingContext().GetPathManager();
    const std::wstring moved = dir.wfile("moved");
    ASSERT_TRUE(paths.setPath("ZEPATH_BASEPATH", moved));
    // The new base folder takes effect on the other paths only once they are resolved, so this
    // comes before the prefix is worked out.
    paths.resolvePaths();
    const std::wstring prefix = pymObjectTrackingLite::RecognitionPrefix(app.GetTrackingContext(), 0);
    // Makes sure that the move changed the prefix and that the target still has the old one;
    // otherwise the equality after SetUpPaths would hold without anything being remade.
    ASSERT_NE(object.GetRecognitionPrefix(), prefix);
    app.SetUpPaths(0);
    ASSERT_NE(object.GetRecognitionManager(), nullptr);
    // The prefix is compared, not the pointer: a new recogniser may be allocated at the address of
    // the old one, so differing addresses cannot be demanded.
    EXPECT_EQ(object.GetRecognitionPrefix(), prefix) << "made again from the new folder";
    // The remade recogniser has to work as well as exist, so the target must be found with it.
    EXPECT_GE(runLightTracker(app, 3).tracked, 1);
}

}  // namespace
}  // namespace ZE
