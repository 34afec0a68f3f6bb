// The camera, input, output and network commands on a running tracker that
// plays the planar sequence from a file capture; the output datagrams are
// checked by the independent python receiver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Output/zeUdpOutputReceiver.h"
#include "Coeur/Communication/zeUDPSocket.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"
#include "Tracker/Output/SendUDP/zeThreadMilliseconds.h"

namespace ZE {
namespace {

using test::Fields;
using test::PythonReceiver;

// Sends semicolon-separated text commands to a tracker that runs on a file capture and checks what
// each one leaves in the stored configuration, in the running output graph or input, and in the
// log. start() initializes the tracker and then builds its outputs, step() takes frames from the
// capture, and the small helpers read the stored network settings, the last frame number and the
// logged errors. Initialization has to come before anything that reaches into the tracking
// context. Commands act on the state the previous ones left, so their order within a test, and the
// order of rows in its tables, matters.
class IoCommandTest : public test::TrackingAppTest {
protected:
    // The application (with its timed output thread) goes before the clock.
    void TearDown() override {
        // app refers to the object that m_app owns, so it must not be used after this reset. The
        // sockets are closed only once the application, whose output thread may still be sending,
        // is gone.
        m_app.reset();
        udpClose();
        TrackingAppTest::TearDown();
    }
    // The tracker on the sequence's file capture, with the output datagrams on
    // and no host yet; with tracking off the target is sent as lost.
    void start(bool tracking = false, bool timedOutput = false) {
        const std::wstring path = saveConfiguration("tracker.xml", 1);
        const int32_t capture = openSequence();
        // A failed ASSERT here returns from this helper only; the calling test carries on with its
        // next statement, so the first failure reported is the one to read.
        ASSERT_GE(capture, 0);
        ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
        // The settings go into the configuration after Initialize and before CreateOutput, so the
        // output graph is built from them. SendUDP and UseThreadMilliseconds get opposite values:
        // a test has either one datagram per processed frame or datagrams from the 20 ms thread,
        // and the two sources do not mix in its counts.
        zecDOZ_NetworkSettings& network = app.GetTrackingContext().GetNetworkConfig()->settings;
        network.LocalPort = 0;
        network.SendUDP = !timedOutput;
        network.UseThreadMilliseconds = timedOutput;
        network.MS = 20.0;
        app.SetTrackingEnabled(tracking);
        app.CreateOutput();
    }
    // Null images are passed because the frames come from the capture. A step also passes when no
    // new frame arrived, as while the capture is paused, so tests that care about progress compare
    // lastFrameNumber() as well.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
            ASSERT_FALSE(app.IsFailed());
        }
    }
    // Gives the stored configuration by reference, so tests can change it in place. The output
    // graph works on its own copy, which is read through GetOutputManager()->GetNetworkSettings();
    // the two can differ.
    zecDOZ_NetworkSettings& network() { return app.GetTrackingContext().GetNetworkConfig()->settings; }
    // Numbers count from 0: after three steps from the start it is 2.
    int64_t lastFrameNumber() const { return app.GetInputManager()->GetCaptureModule()->GetLastFrameNumber(); }
    size_t errors(const std::string& part) const { return log.containing(ZE_LOG_ERROR, part).size(); }
    static double number(Fields& f, const char* name) { return std::stod(f[name]); }

    // Members are initialized in the order they are declared, so m_app has to stand before app,
    // which is bound to the object it points to.
    std::unique_ptr<TrackingApp> m_app = std::make_unique<TrackingApp>();
    TrackingApp& app = *m_app;
};

TEST_F(IoCommandTest, HostCommandsMoveTheOutputAndTheProtocolChangesTheDatagrams) {
    // The receivers' time-outs start after the tracker's start-up (its training is slow under the sanitizers).
    start();
    // Each receiver is told how many datagrams to expect. Both wait for two, which matches the two
    // frames stepped while slot 0 points at each of them.
    PythonReceiver first(2), second(2);
    ASSERT_GT(first.port(), 0);
    ASSERT_GT(second.port(), 0);
    // Tracking is off, so the frame goes out with the placeholder position of a lost target. That
    // makes the values known in advance: each axis has the magnitude kUntrackedPosition, and the
    // next frame, sent through the doubled matrix, has exactly twice the value.
    app.ExecuteCommand("SetIPAddressAndPort;0;127.0.0.1;" + std::to_string(first.port()));
    EXPECT_EQ(app.GetHost(0), "127.0.0.1");
    step();
    // The whole matrix by rows: every axis doubled.
    app.ExecuteCommand("setOutputTransMatrix;2;0;0;0;0;2;0;0;0;0;2;0;0;0;0;1");
    step();
    std::vector<Fields> got = first.datagrams();
    ASSERT_EQ(got.size(), 2u);
    for (Fields& f : got) EXPECT_EQ(f["length"], "160");
    for (const char* axis : {"x", "y", "z"}) {
        // Only the magnitude is compared with the constant; the sign is checked through the next
        // line, since doubling has to preserve it.
        EXPECT_EQ(std::fabs(number(got[0], axis)), zecDOZ_GraphOutputManager::kUntrackedPosition) << axis;
        EXPECT_EQ(number(got[1], axis), 2.0 * number(got[0], axis)) << axis;
    }

    // Slot 0 is pointed at the second receiver before the protocol changes, so the 160-byte and
    // 132-byte datagrams arrive at different receivers and cannot be confused.
    app.ExecuteCommand("SetIPAddressAndPort;0;127.0.0.1;" + std::to_string(second.port()));
    app.ExecuteCommand("setNetworkProtocol;2");
    step(2);
    got = second.datagrams();
    ASSERT_EQ(got.size(), 2u);
    for (Fields& f : got) {
        EXPECT_EQ(f["length"], "132");
        EXPECT_EQ(f["stray"], "none");
    }
    // The protocol number has to reach both the stored settings and the running graph's copy.
    // Element 0 still holds the 2 set above, whereas protocols 1 and 3 write their own first rows.
    EXPECT_EQ(network().NetworkOutputFormat, 2);
    EXPECT_EQ(app.GetOutputTransMatrixElement(0), 2.0) << "format 2 keeps the matrices";
    EXPECT_EQ(app.GetOutputManager()->GetNetworkSettings().NetworkOutputFormat, 2);
}

TEST_F(IoCommandTest, TheOutputPeriodCommandRetimesTheRunningOutputThread) {
    // Twelve datagrams give eleven intervals. The sorted middle one, index 5, is still a 40 ms
    // interval when up to five others are off.
    constexpr int kDatagrams = 12;
    start(false, true);
    PythonReceiver receiver(kDatagrams);
    ASSERT_GT(receiver.port(), 0);
    // The port and the address are set by separate commands here, the other route to what
    // SetIPAddressAndPort does in one. The thread may already send at the old 20 ms period between
    // these lines and the change to 40 ms.
    app.ExecuteCommand("setHostPort;0;" + std::to_string(receiver.port()));
    app.ExecuteCommand("setIPAddress;0;127.0.0.1");
    ASSERT_NE(app.GetOutputManager()->GetTimedThread(), nullptr);
    // Both refusals are checked before the valid change, so the period read back is still the 20
    // ms from start(), and each refusal leaves one error.
    app.ExecuteCommand("SetOutputFrequencyRate;1000");
    app.ExecuteCommand("SetOutputFrequencyRate;0");
    EXPECT_EQ(app.GetOutputPeriod(), 20.0) << "1000 ms and 0 ms are refused";
    EXPECT_EQ(errors("SetOutputFrequencyRate"), 2u);
    // Built with 20 ms; the running thread takes 40 ms without a rebuild.
    app.ExecuteCommand("SetOutputFrequencyRate;40");
    EXPECT_EQ(app.GetOutputPeriod(), 40.0);
    step();
    std::vector<Fields> got = receiver.datagrams();
    ASSERT_EQ(got.size(), size_t(kDatagrams));
    std::vector<double> intervals;
    for (size_t i = 1; i < got.size(); ++i)
        intervals.push_back((std::stod(got[i]["arrival"]) - std::stod(got[i - 1]["arrival"])) * 1000.0);
    // The median is used because a few early 20 ms intervals or a late arrival on a busy machine
    // would pull a mean away from 40. The tolerance of 6 ms still tells 40 apart from the old 20.
    // Arrival times are in seconds, hence the factor 1000 above.
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    const double median = intervals[intervals.size() / 2];
    EXPECT_NEAR(median, 40.0, 6.0);
}

TEST_F(IoCommandTest, SlotsElementsAndPeriodsOutsideTheirRangesAreLoggedAndRefused) {
    start();
    app.ExecuteCommand("setHostPort;2;5000;junk");
    EXPECT_EQ(app.GetHostPort(2), 5000) << "the third field is ignored";
    EXPECT_EQ(errors("Tracker command"), 0u);
    // This has to be a copy. network() returns a reference, and comparing the settings with
    // themselves at the end would pass whatever the commands had done.
    const zecDOZ_NetworkSettings before = network();
    // The rows cover different reasons for refusal: a slot of 8 and above or below 0, an empty
    // slot field, which is not read as slot 0, a missing port, a matrix element beyond 15 or below
    // 0, a matrix given with too few numbers, and a negative period.
    const char* refused[] = {
        "setHostPort;8;5000",
        "setHostPort;-1;5000",
        "setHostPort;;5000",
        "setIPAddress;99;10.0.0.1",
        "SetIPAddressAndPort;8;10.0.0.1;7000",
        "SetIPAddressAndPort;2;10.0.0.1",
        "RemoveIPAddress;8",
        "setOutputTransMatrixElement;1000;1",
        "setOutputTransMatrixElement;16;1",
        "setOutputRotMatrixElement;-1;1",
        "setOutputRotMatrix;1;0;0",
        "SetOutputFrequencyRate;-5",
    };
    for (const char* command : refused) {
        // Clearing the log for each command ties the count to that command: exactly one error,
        // neither silence nor a second message from a deeper layer.
        log.clear();
        app.ExecuteCommand(command);
        EXPECT_EQ(errors("Tracker command"), 1u) << command;
    }
    EXPECT_TRUE(network() == before);
    // The readers have answers of their own for a bad slot: an empty host name and port -1,
    // without any access to the array being needed by the caller to find out.
    EXPECT_EQ(app.GetHost(8), "");
    EXPECT_EQ(app.GetHostPort(-1), -1);
}

TEST_F(IoCommandTest, ProtocolsOneAndThreeSetTheFirstRowsOfBothMatrices) {
    start();
    constexpr double kPi = 3.141592653589793;
    // The twelve numbers are the first three rows of a 4 x 4 matrix stored by rows. For protocol 1
    // the translation rows read x' = -y, y' = x, z' = z; for protocol 3 they read x' = -y, y' = z,
    // z' = -x. In both, the fourth number of the first rotation row adds pi to the first angle.
    struct Case {
        const char* command;
        double translation[12];
        double rotation[12];
    };
    const Case cases[] = {
        {"setNetworkProtocol;1", {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, kPi, 0, -1, 0, 0, 0, 0, -1, 0}},
        {"setNetworkProtocol;3", {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0}, {1, 0, 0, kPi, 0, -1, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // Elements 13 and 15 lie in the last row, elements 12 to 15. They are given unusual values
        // before each protocol command, so a command that wrote whole matrices would be caught
        // overwriting them.
        app.ExecuteCommand("setOutputTransMatrixElement;13;7.5");
        app.ExecuteCommand("setOutputRotMatrixElement;15;2");
        app.ExecuteCommand(c.command);
        for (int e = 0; e < 12; ++e) {
            EXPECT_EQ(app.GetOutputTransMatrixElement(e), c.translation[e]) << c.command << " element " << e;
            EXPECT_EQ(app.GetOutputRotMatrixElement(e), c.rotation[e]) << c.command << " element " << e;
        }
        EXPECT_EQ(app.GetOutputTransMatrixElement(13), 7.5) << "the last row stays";
        EXPECT_EQ(app.GetOutputRotMatrixElement(15), 2.0);
    }
}

TEST_F(IoCommandTest, ModeAndPhaseReachTheRunningOutputGraph) {
    start(false, true);
    // The mode is written only to the running graph's copy, while the phase below goes to the
    // stored settings and to that copy. The difference shows at the rebuild: the graph is built
    // from the configuration again, so the mode is lost and the phase stays.
    app.ExecuteCommand("setMode;1");
    EXPECT_TRUE(app.GetOutputManager()->GetNetworkSettings().CamWrtObj);
    app.ExecuteCommand("setMode;7");
    EXPECT_TRUE(app.GetOutputManager()->GetNetworkSettings().CamWrtObj) << "other modes change nothing";
    EXPECT_FALSE(network().CamWrtObj) << "only the running copy";
    // The phase is kept in whole milliseconds and the fraction is cut off, not rounded: 12.7
    // becomes 12.
    app.ExecuteCommand("SetOutputPhase;12.7");
    EXPECT_EQ(network().PhaseMS, 12);
    EXPECT_EQ(app.GetOutputPhase(), 12.0);
    EXPECT_EQ(app.GetOutputManager()->GetNetworkSettings().PhaseMS, 12);
    app.ExecuteCommand("RemoveIPAddress;0");  // a rebuild
    EXPECT_FALSE(app.GetOutputManager()->GetNetworkSettings().CamWrtObj) << "the rebuild restores the configuration";
    EXPECT_EQ(app.GetOutputManager()->GetNetworkSettings().PhaseMS, 12);
}

TEST_F(IoCommandTest, AddHostTakesTheFirstFreeSlot) {
    start();
    // Emptying the names marks the slots as free. With only slot 1 taken, the new host must land
    // in slot 0, which shows that the search starts at the beginning and not behind the last used
    // slot.
    for (int slot = 0; slot < zecDOZ_NetworkSettings::kHostCount; ++slot) network().Host[slot].clear();
    network().Host[1] = "10.0.0.2";
    app.AddHost("10.0.0.9", 7100);
    EXPECT_EQ(app.GetHost(0), "10.0.0.9");
    EXPECT_EQ(app.GetHostPort(0), 7100);
    // Slots 0 and 1 are already in use, so filling from 2 upwards leaves no free slot. The next
    // AddHost must then drop its host without replacing an existing one.
    for (int slot = 2; slot < zecDOZ_NetworkSettings::kHostCount; ++slot) network().Host[slot] = "10.0.0.3";
    app.AddHost("10.0.0.10", 7200);
    for (int slot = 0; slot < zecDOZ_NetworkSettings::kHostCount; ++slot)
        EXPECT_NE(app.GetHost(slot), "10.0.0.10") << "all slots were taken";
}

// ---- Camera, frame and input ----

TEST_F(IoCommandTest, CameraAndSizeCommandsChangeWhatTheNextFramesGet) {
    start(true);
    step(2);
    struct Case {
        const char* command;
        int width, height;  // the tracker's frame after the next step
        double focalX;      // in processing pixels, as the object's pose has it
        double cameraA1;    // of the camera model
        size_t errors;
    };
    const zesCameraBaseParameters camera = cameraBaseParameters();
    // The rows run in order on one tracker, and a refused row must leave the values of the row
    // before it. The focal length is the model's, scaled by processing width over model width: 500
    // * 320 / 640 = 250 and 800 * 320 / 640 = 400. Back at 640 the last row therefore gives 800
    // again.
    const Case cases[] = {
        {"setFxFy;500;450", 640, 480, 500.0, 0.0, 0},
        {"SetPreprocessingSize;640;480;true", 640, 480, 500.0, 0.0, 0},
        {"SetPreprocessingSize;0;240", 640, 480, 500.0, 0.0, 1},
        {"SetPreprocessingSize;-320;240", 640, 480, 500.0, 0.0, 1},
        {"SetPreprocessingSize;320;240;false", 320, 240, 250.0, 0.0, 0},
        // Model at 640 x 480 with a new focal length and distortion.
        {"SetDistoParam;false;320;240;800;800;640;480;0.05;0", 320, 240, 400.0, 0.05, 0},
        {"SetDistoParam;false;320;240;800;800;640;480;0.1;0", 320, 240, 400.0, 0.1, 0},
        {"SetDistoParam;false;320;240;800;800;0;480;0.1;0", 320, 240, 400.0, 0.1, 1},
        {"SetFrameFlip;true;false", 320, 240, 400.0, 0.1, 0},
        {"SetPreprocessingSize;640;480", 640, 480, 800.0, 0.1, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        app.ExecuteCommand(c.command);
        step();
        // The frame and the object are fetched again in each pass, after the step, so the checks
        // see what the command produced and not something held from before it.
        const cv::Mat& frame = app.GetFullTracker()->GetCurrentFrame()->image;
        EXPECT_EQ(frame.cols, c.width) << c.command;
        EXPECT_EQ(frame.rows, c.height) << c.command;
        EXPECT_EQ(app.GetProcessingWidth(), c.width) << c.command;
        const zeDOZ_ObjectTracking& object = *app.GetFullTracker()->GetObject(0);
        EXPECT_NEAR(object.GetPose().GetCurrentCameraParameters().fx, c.focalX, 1e-9) << c.command;
        // The debug display, at the processing size, draws with the same camera.
        ASSERT_NE(app.GetDebugDisplay(), nullptr);
        EXPECT_NEAR(app.GetDebugDisplay()->Camera().Fx(), c.focalX, 1e-9) << c.command;
        EXPECT_DOUBLE_EQ(cameraBaseParameters().a1, c.cameraA1) << c.command;
        // Changing the processing size must not touch the size the camera model is given for;
        // otherwise the scaling of the focal length would be applied to a wrong base.
        EXPECT_EQ(cameraBaseParameters().width, camera.width) << c.command;
        EXPECT_EQ(errors("Tracker command"), c.errors) << c.command;
    }
    // The 800 comes from SetDistoParam, which replaced the 450 that setFxFy had set in the first
    // row.
    EXPECT_NEAR(cameraBaseParameters().fy, 800.0, 1e-9);
}

// A new camera model and processing size while the sequence plays reach the
// targets' cameras: the target built again (as a keyframe command does), then
// lost and found again, is posed as the truth has it under the new camera.
TEST_F(IoCommandTest, AfterACameraChangeATargetBuiltAgainFindsTheTrueCameraPose) {
    constexpr double kNewFocal = 1000.0;
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    // start() is not used here because the capture has to be opened with the new focal length.
    // Until SetDistoParam below gives the model the same 1000, the tracker works with a camera
    // that does not fit the pictures.
    const int32_t capture = openSequence(kNewFocal);
    ASSERT_GE(capture, 0);
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    app.SetTrackingEnabled(true);
    step(2);
    app.ExecuteCommand("SetDistoParam;false;320;240;1000;1000;640;480;0;0");
    app.ExecuteCommand("SetPreprocessingSize;480;360");
    app.ExecuteCommand("SetAutoInitKeyframe;true;0;0");
    const zeDOZ_ObjectTracking& object = *app.GetFullTracker()->GetObject(0);
    // The object's camera is at the processing size: 1000 * 480 / 640 = 750.
    EXPECT_NEAR(object.GetPose().GetCurrentCameraParameters().fx, kNewFocal * 480.0 / 640.0, 1e-9);
    int tracked = 0, accurate = 0;
    // Two frames are already processed, so k starts at 2 and equals the number of the frame the
    // next step takes. The true pose is looked up with the same k; an extra step anywhere would
    // shift the comparison by a frame.
    for (int k = 2; k < kFrames; ++k) {
        // Tracking is off for the step of frame 12 only, so from frame 13 on the target has to be
        // detected anew and cannot continue from its previous pose.
        if (k == 12) app.ExecuteCommand("ActivateObjectTracking;false;0");
        if (k == 13) app.ExecuteCommand("ActivateObjectTracking;true;0");
        step();
        if (app.GetObjectState(0) != zeDOZ_ObjectTracking::STATE_TRACKED) continue;
        ++tracked;
        const test::TargetPose p = test::appTrajectory(k);
        const cv::Vec3d truth = cv::Vec3d(p.x, p.y, p.z) * test::kAppMetresPerPixel;
        double R[9], t[3];
        app.GetFullTracker()->GetObjectPose(0)->GetRotationTranslation(R, t);
        // The error is the distance between the positions relative to the true distance from the
        // camera. The rotation is fetched with it but not compared.
        if (cv::norm(cv::Vec3d(t) - truth) / cv::norm(truth) < 0.02) ++accurate;
    }
    std::printf("%d frames tracked after the change, %d within 2 %% of the true position\n", tracked, accurate);
    EXPECT_GE(tracked, 12);
    EXPECT_GE(accurate, tracked - 1);
}

TEST_F(IoCommandTest, CaptureCommandsPauseResumeLoopAndSkip) {
    start();
    step(3);
    EXPECT_EQ(lastFrameNumber(), 2);
    // While paused, steps still succeed but the number stands still at 2. After startCapture the
    // next frame is 3, so the pause itself loses no frame.
    app.ExecuteCommand("pauseCapture");
    step(2);
    EXPECT_EQ(lastFrameNumber(), 2) << "no frame while paused";
    app.ExecuteCommand("startCapture");
    step();
    EXPECT_EQ(lastFrameNumber(), 3);
    app.ExecuteCommand("absorbDelay");
    step();
    EXPECT_GT(lastFrameNumber(), 3);

    // A loop plays the file again; without one the end of the file ends the steps.
    app.ExecuteCommand("SetVideoLoop;true");
    EXPECT_TRUE(app.GetVideoLoop());
    int64_t highest = 0;
    bool wrapped = false;
    // The steps outnumber the frames of the file, so the end is passed at least once wherever the
    // loop starts. A number below the highest seen so far shows the jump back, and the highest
    // must be the last frame, kFrames - 1.
    for (int k = 0; k < kFrames + 4; ++k) {
        step();
        wrapped = wrapped || lastFrameNumber() < highest;
        highest = std::max(highest, lastFrameNumber());
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(highest, kFrames - 1);
    app.ExecuteCommand("SetVideoLoop;false");
    EXPECT_FALSE(app.GetVideoLoop());
    int steps = 0;
    // ProcessFrame is called directly because step() treats a failed tracker as an error, while
    // here the failure is the expected end. The limit of 2 * kFrames stops the test from hanging
    // if the file kept looping.
    while (!app.IsFailed() && steps < 2 * kFrames) {
        app.ProcessFrame(nullptr, nullptr);
        ++steps;
    }
    EXPECT_TRUE(app.IsFailed()) << "the end of a file that does not loop";
    EXPECT_LE(steps, kFrames + 1);

    // The setting is stored and read back although the tracker has already failed at the end of
    // the file.
    app.ExecuteCommand("SetFrameSkip;true");
    EXPECT_TRUE(app.IsFrameSkipOne());
    app.ExecuteCommand("SetFrameSkip;false");
    EXPECT_FALSE(app.IsFrameSkipOne());
}

// The tracker owns the capture (host mode 1): a reload, given directly or over
// UDP inside a frame step, builds a new input on the same capture.
TEST_F(IoCommandTest, AReloadKeepsTheOwnedCapturePlaying) {
    // The port is picked before the configuration with the receiver is saved, and the datagram
    // below is sent to the same port.
    receiverPort = test::freeUdpPort();
    ASSERT_GT(receiverPort, 0);
    const std::wstring path = saveConfiguration("tracker.xml", 0, "receiver");
    const int32_t capture = openSequence();
    ASSERT_GE(capture, 0);
    ASSERT_TRUE(app.Initialize(path, capture, true, 0, 0)) << loggedText();
    step(2);
    EXPECT_EQ(lastFrameNumber(), 1);

    app.ExecuteCommand("reloadScenario");
    ASSERT_FALSE(app.IsFailed()) << loggedText();
    ASSERT_NE(getVideoCaptureConfig(capture), nullptr) << "the capture stays open";
    step(2);
    const int64_t afterReload = lastFrameNumber();
    EXPECT_GE(afterReload, 0);

    ASSERT_TRUE(test::sendDatagrams(receiverPort, {"reloadScenario"}));
    // The step must not start before the datagram is queued; otherwise it would find no command
    // and the reload would not happen in it.
    ASSERT_TRUE(
        test::waitUntil([&] { return app.GetCommandReceiver()->QueuedCount() == 1; }, std::chrono::seconds(10)));
    step();  // the reload runs at the end of this step
    ASSERT_NE(getVideoCaptureConfig(capture), nullptr) << loggedText();
    step(3);
    // Three steps reach number 2 even if the new input counts from 0 again, so the check holds
    // whether numbering restarts or goes on.
    EXPECT_GE(lastFrameNumber(), 2) << "frames go on after the reload";
    EXPECT_EQ(errors("cannot be loaded again"), 0u);
}

TEST_F(IoCommandTest, SubImageCommandsSwitchAndPlaceTheWindow) {
    start(true);
    // The window needs a frame larger than the processing size.
    app.ExecuteCommand("SetPreprocessingSize;320;240");
    step();
    // One reference is used for the whole test, so the checks depend on the tracker keeping the
    // same sub-image object through all these commands.
    zeDOZ_SubImage& subImage = app.GetFullTracker()->GetSubImage();
    EXPECT_FALSE(subImage.m_active);
    app.ExecuteCommand("activateSubImage;true;3");
    EXPECT_FALSE(subImage.m_active) << "no target 3";
    EXPECT_EQ(errors("Tracker command activateSubImage"), 1u);
    app.ExecuteCommand("activateSubImage;true;0");
    EXPECT_TRUE(subImage.m_active);
    EXPECT_EQ(subImage.m_imageWidth, 640);
    EXPECT_EQ(subImage.m_imageHeight, 480);
    EXPECT_NE(app.GetOutputManager(), nullptr) << "the outputs are built again";

    struct Case {
        const char* command;
        int u, v;  // the corner after it
        size_t errors;
    };
    // The corner may go from 0 to the frame size less the window size: 640 - 320 = 320 across and
    // 480 - 240 = 240 down, both ends included. A command with one bad coordinate is refused as a
    // whole, so after 321;0 the corner is still 320, 240.
    const Case cases[] = {
        {"setSubImageStatic;100;60", 100, 60, 0},   {"setSubImageStatic;320;240", 320, 240, 0},
        {"setSubImageStatic;321;0", 320, 240, 1},   {"setSubImageStatic;0;241", 320, 240, 1},
        {"setSubImageStatic;-1;10", 320, 240, 1},   {"setSubImageStatic;x;10", 320, 240, 1},
        {"setSubImageStatic;0;0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        app.ExecuteCommand(c.command);
        EXPECT_EQ(subImage.m_cornerU, c.u) << c.command;
        EXPECT_EQ(subImage.m_cornerV, c.v) << c.command;
        EXPECT_EQ(subImage.m_mode, ZE_SUBIMAGE_FULL_FIXED) << c.command;
        EXPECT_EQ(errors("Tracker command"), c.errors) << c.command;
    }
    EXPECT_EQ(app.GetTrackingContext().GetSubImageConfig()->UpperLeftCornerU, 0) << "SUBIMAGE stays";
    app.ExecuteCommand("setSubImageStatic;200;100");
    step(2);
    app.ExecuteCommand("activateSubImage;false;0");
    EXPECT_FALSE(subImage.m_active);
    step();

    // The mode builds the objects with the window's focal lengths: a 320 x 240
    // crop of the 640 x 480 frame sees it as the model's 640 x 480 camera does.
    const auto focal = [&] { return app.GetFullTracker()->GetObject(0)->GetPose().GetCurrentCameraParameters().fx; };
    ASSERT_TRUE(app.SetSubImageMode(true));
    EXPECT_NEAR(focal(), 800.0, 1e-9);
    step();
    ASSERT_TRUE(app.SetSubImageMode(false));
    EXPECT_NEAR(focal(), 400.0, 1e-9);
}

TEST_F(IoCommandTest, ASmallerProcessingSizeKeepsTheSubImageWindowInsideTheFrame) {
    start();
    app.ExecuteCommand("SetPreprocessingSize;320;240");
    // The keys are written straight into the configuration, so the mode is requested without the
    // window having been built. The size command that follows has to pick it up.
    zesSubImageKeys& keys = *app.GetTrackingContext().GetSubImageConfig();
    keys.UseSubImageMode = true;
    keys.UpperLeftCornerU = 300;
    keys.UpperLeftCornerV = 200;
    app.ExecuteCommand("SetPreprocessingSize;480;360");
    // The corner 300, 200 fits a 320 x 240 window, but a 480 x 360 one leaves only 640 - 480 = 160
    // and 480 - 360 = 120. Both coordinates are pulled back to those limits, and the window
    // becomes active at the new size.
    EXPECT_EQ(keys.UpperLeftCornerU, 160);
    EXPECT_EQ(keys.UpperLeftCornerV, 120);
    const zeDOZ_SubImage& subImage = app.GetFullTracker()->GetSubImage();
    EXPECT_TRUE(subImage.m_active);
    EXPECT_EQ(subImage.m_windowWidth, 480);
    EXPECT_EQ(subImage.m_windowHeight, 360);
}

}  // namespace
}  // namespace ZE
