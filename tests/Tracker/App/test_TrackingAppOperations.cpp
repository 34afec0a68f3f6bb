// The application's operations that hosts call without a command: poses of
// targets and list positions, target order, the camera model and its field of
// view, single settings, the output pose readers, configuration comparisons,
// and the sub-image window with the processing size on a file capture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeMeshPicking.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {
namespace {

// Calls the application's methods directly, as a host program would, and compares their effect
// with the tracker's objects, the configuration sections and the log. start() initializes the
// tracker either for images handed in at 640 x 480 or on the sequence's file capture, which the
// sub-image and processing-size tests need. Several tests write into the live configuration
// through references and expect the getters to show it at once, so values set early in a test
// carry over to its later checks. Calls with bad indexes are followed by a check that the state
// stayed as it was.
constexpr double kPi = 3.141592653589793;

class OperationsTest : public test::TrackingAppTest {
protected:
    // The application (with its timed output thread) goes before the clock.
    void TearDown() override {
        // The reference app is invalid from here on. The base fixture's clean-up follows, when no
        // thread of the application can still be using what it takes down.
        m_app.reset();
        TrackingAppTest::TearDown();
    }
    // Frames through ProcessFrame at 640 x 480, or from the sequence's file capture.
    void start(int targets = 1, bool capture = false) {
        const std::wstring path = saveConfiguration("tracker.xml", targets);
        // Without a capture the index is just 0 and Initialize is told so by its third argument. A
        // failed ASSERT in this helper ends only the helper, not the test that called it.
        const int32_t index = capture ? openSequence() : 0;
        ASSERT_GE(index, 0);
        ASSERT_TRUE(app.Initialize(path, index, capture, 640, 480)) << loggedText();
    }
    size_t errors(const std::string& part) const { return log.containing(ZE_LOG_ERROR, part).size(); }
    // Takes a position in the tracker's object list, not a target index; the two differ as soon as
    // a target has more than one instance. The pointer leads to the three translation values of
    // the live pose and is fetched again at each use.
    const double* translationAt(int32_t position) const {
        return app.GetFullTracker()->GetObject(position)->GetPose().Translation();
    }
    // Gives the camera model in the global configuration for writing. Changes take effect for
    // readers of that section without any call on the application.
    static zesCameraBaseParameters& cameraBase() {
        return static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
    }

    // m_app must be declared before app, because the reference is bound to the object it owns
    // during construction.
    std::unique_ptr<TrackingApp> m_app = std::make_unique<TrackingApp>();
    TrackingApp& app = *m_app;
};

TEST_F(OperationsTest, TargetsNameTheirFirstObjectAndPositionsTheListEntry) {
    start();
    ASSERT_EQ(app.CreateTarget("second"), 1);
    // The second instance of target 0 goes in right behind the first, so the list becomes target
    // 0, target 0, target 1, and target 1 moves from position 1 to position 2.
    app.SetTargetInstances(0, 2);
    ASSERT_EQ(app.GetObjectCount(), 3);
    ASSERT_EQ(app.GetObjectTargetIndex(2), 1);

    // Target 1's first object lies at list position 2; position 1 is target 0's second.
    app.SetTargetPosition(1, 1.0, 2.0, 3.0, false);
    EXPECT_DOUBLE_EQ(translationAt(2)[2], 3.0);
    EXPECT_NE(translationAt(1)[2], 3.0);
    // The same number 1 now means the second list entry. Object 2 must keep the 3.0 it got through
    // target 1, which shows that the two setters address different objects.
    app.SetObjectPosition(1, 4.0, 5.0, 6.0, false);
    EXPECT_DOUBLE_EQ(translationAt(1)[2], 6.0);
    EXPECT_DOUBLE_EQ(translationAt(2)[2], 3.0);

    // With the flag, the rotation is first a half turn about the first axis.
    app.SetTargetPosition(0, 0.0, 0.0, 10.0, true);
    const double* R = app.GetFullTracker()->GetObject(0)->GetPose().Rotation();
    const double halfTurn[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], halfTurn[i], 1e-12) << i;

    // The inverse pose given is the one read back.
    app.SetTargetInversePose(1, 0.1, -0.2, 0.3, 0.4, -0.5, 0.6);
    zesPoseAngles inverse;
    app.GetFullTracker()->GetObject(2)->GetPose().GetInversePose(inverse);
    const double expected[6] = {0.1, -0.2, 0.3, 0.4, -0.5, 0.6};
    const double got[6] = {inverse.x, inverse.y, inverse.z, inverse.a1, inverse.a2, inverse.a3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << i;

    // Bad target indexes are logged refusals that change nothing.
    const double kept = translationAt(2)[2];
    log.clear();
    // There are two targets, so 2 is the first index that is too large. It is also a valid list
    // position, and a setter that mixed the two up would move the object checked below.
    app.SetTargetPosition(2, 9, 9, 9, false);
    app.SetTargetPosition(-1, 9, 9, 9, false);
    app.SetTargetInversePose(5, 9, 9, 9, 0, 0, 0);
    EXPECT_EQ(errors("there is no target"), 3u);
    EXPECT_DOUBLE_EQ(translationAt(2)[2], kept);
}

TEST_F(OperationsTest, TargetsMoveUpAndDownInTheConfigurationAndTheTracker) {
    start();
    ASSERT_EQ(app.CreateTarget("second"), 1);
    const zecMultiTargetConfig& targets = *app.GetTrackingContext().GetMultiTargetConfig();
    // A move swaps the entries in the configuration and the order in the tracker. Both are
    // checked, because the tracker finds its objects by target index and would otherwise pair them
    // with another target's settings.
    app.MoveTargetDown(0);
    EXPECT_EQ(targets.GetTarget(0)->TargetName, "second");
    EXPECT_EQ(targets.GetTarget(1)->TargetName, "poster0");
    EXPECT_EQ(app.GetFullTracker()->FindObject(1)->GetTargetName(), std::wstring(L"poster0"));
    EXPECT_NE(app.GetOutputManager(), nullptr);
    // Moving target 1 up undoes the swap, so the refused moves that follow start from the original
    // order and can be checked against it.
    app.MoveTargetUp(1);
    EXPECT_EQ(targets.GetTarget(0)->TargetName, "poster0");
    EXPECT_EQ(app.GetFullTracker()->FindObject(0)->GetTargetName(), std::wstring(L"poster0"));

    log.clear();
    app.MoveTargetDown(1);  // no target below the last
    app.MoveTargetUp(0);    // none above the first
    app.MoveTargetDown(-1);
    EXPECT_EQ(errors("there is no target"), 3u);
    EXPECT_EQ(targets.GetTarget(0)->TargetName, "poster0");
}

TEST_F(OperationsTest, TheCameraModelItsFieldOfViewAndItsScalings) {
    start();
    // The values are written to the section and not passed to the application, so the getters
    // below pass only if they read the section itself. All values differ from each other, which
    // exposes a getter that returns the wrong field.
    zesCameraBaseParameters& camera = cameraBase();
    camera.width = 768;
    camera.height = 576;
    camera.px = 380.0;
    camera.py = 290.0;
    camera.fx = 700.0;
    camera.fy = 710.0;
    camera.a1 = 0.1;
    camera.a2 = -0.2;
    camera.p1 = 0.003;
    camera.p2 = -0.004;
    EXPECT_EQ(app.GetCameraWidth(), 768);
    EXPECT_EQ(app.GetCameraHeight(), 576);
    EXPECT_DOUBLE_EQ(app.GetPrincipalPointX(), 380.0);
    EXPECT_DOUBLE_EQ(app.GetPrincipalPointY(), 290.0);
    EXPECT_DOUBLE_EQ(app.GetFocalX(), 700.0);
    EXPECT_DOUBLE_EQ(app.GetFocalY(), 710.0);
    // The table is shifted by one so that index -1 can be tested: entries 1 to 4 are a1, a2, p1
    // and p2 for indexes 0 to 3. The entries at both ends are the -1 returned for an index outside
    // that range.
    const double distortion[] = {-1.0, 0.1, -0.2, 0.003, -0.004, -1.0};
    for (int index = -1; index <= 4; ++index) EXPECT_DOUBLE_EQ(app.GetDistortion(index), distortion[index + 1]) << index;

    // 60 degrees on 768 pixels: 768 / (2 tan 30°).
    EXPECT_NEAR(app.FocalFromFovX(60.0), 665.1075101, 1e-6);
    EXPECT_NEAR(app.FocalFromFovY(60.0), 576.0 / (2.0 * std::tan(kPi / 6.0)), 1e-9);
    // The setter turns the angle into a focal length with the width of the model, and the getter
    // turns it back. Only fx is written; fy belongs to the vertical angle.
    app.SetHorizontalFieldOfView(60.0);
    EXPECT_NEAR(camera.fx, 665.1075101, 1e-6);
    EXPECT_NEAR(app.GetFovX(), 60.0, 1e-9);
    app.SetVerticalFieldOfView(45.0);
    EXPECT_NEAR(app.GetFovY(), 45.0, 1e-9);
    EXPECT_NEAR(camera.fx, 665.1075101, 1e-6) << "the other axis stays";

    struct Case {
        const char* name;
        void (*scale)(TrackingApp&, double, double);
        int width, height;
        double px, fx;
    };
    // The factors 0.5 and 0.25 differ so that swapped axes show. The image scaling changes size
    // and principal point, 768 to 384, 576 to 144 and 380 to 190, and leaves fx at 800. The focal
    // scaling halves only fx. The model scaling does both, which keeps the horizontal field of
    // view.
    const Case cases[] = {
        {"image", [](TrackingApp& a, double x, double y) { a.ScaleCameraImage(x, y); }, 384, 144, 190.0, 800.0},
        {"focal", [](TrackingApp& a, double x, double y) { a.ScaleFocalLengths(x, y); }, 768, 576, 380.0, 400.0},
        {"model", [](TrackingApp& a, double x, double y) { a.ScaleCameraModel(x, y); }, 384, 144, 190.0, 400.0},
    };
    for (const Case& c : cases) {
        // The scalings work in place, so the starting values are restored for each case; otherwise
        // the factors would build up from row to row.
        camera.width = 768;
        camera.height = 576;
        camera.px = 380.0;
        camera.fx = 800.0;
        c.scale(app, 0.5, 0.25);
        EXPECT_EQ(camera.width, c.width) << c.name;
        EXPECT_EQ(camera.height, c.height) << c.name;
        EXPECT_DOUBLE_EQ(camera.px, c.px) << c.name;
        EXPECT_DOUBLE_EQ(camera.fx, c.fx) << c.name;
    }
    // The defaults are taken from a newly built configuration object and not written out here, so
    // the test follows when they change.
    TrackingApp::ResetCameraBase();
    EXPECT_FALSE(cameraBase().differs(zecCameraBaseConfig().parameters()));
}

TEST_F(OperationsTest, PoseReadersApplyTheOutputMatricesUnlessRawOrInverse) {
    start();
    app.SetTargetPose(0, 1.0, 2.0, 3.0, 0.1, -0.2, 0.3);
    double raw[6];
    // The pose before any output matrix: the translation goes into the first three values and the
    // angles into the last three. It is read back from the object, so rounding when the pose was
    // set does not count against the readers.
    app.GetFullTracker()->GetObject(0)->GetPose().GetPoseAsAngles(raw, raw + 3);

    // Format 1: x' = -y, y' = x, z' = z; rx' = rx + pi, ry' = -ry, rz' = -rz.
    app.SetNetworkOutputFormat(1);
    const double mapped[6] = {-raw[1], raw[0], raw[2], raw[3] + kPi, -raw[4], -raw[5]};
    const char* axes[6] = {"X", "Y", "Z", "Rx", "Ry", "Rz"};
    const char* targetAxes[6] = {"X", "Y", "Z", "YAW", "PITCH", "ROLL"};
    double all[6];
    // The same six values are read in three ways: all at once, by axis name from the object and by
    // name from a target. For the position 1, 2, 3 each way must give -2, 1, 3. YAW, PITCH and
    // ROLL stand for the values that the object reader calls Rx, Ry and Rz.
    ASSERT_TRUE(app.GetObjectPose(all));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(app.GetObjectPoseValue(axes[i]), mapped[i], 1e-12) << axes[i];
        EXPECT_NEAR(app.GetTargetPoseValue(0, targetAxes[i]), mapped[i], 1e-12) << targetAxes[i];
        EXPECT_NEAR(all[i], mapped[i], 1e-12) << i;
    }
    // Names are matched exactly, including case. An unknown name or a missing target gives 0.0,
    // which a caller cannot tell from a real coordinate of zero.
    for (const char* other : {"x", "W", ""}) EXPECT_EQ(app.GetObjectPoseValue(other), 0.0) << other;
    EXPECT_EQ(app.GetTargetPoseValue(0, "Rx"), 0.0) << "the target reader knows YAW, PITCH and ROLL only";
    EXPECT_EQ(app.GetTargetPoseValue(3, "X"), 0.0) << "no target 3";

    // The raw setting bypasses the matrices of format 1, which is still selected. It is switched
    // off again before the inverse is tested, so that each setting is seen on its own.
    app.SetRawPoseOutput(true);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(app.GetObjectPoseValue(axes[i]), raw[i], 1e-12) << axes[i];
    app.SetRawPoseOutput(false);
    // The inverse pose is also given without the matrices: X is compared with the plain inverse
    // although format 1 is still in force.
    app.SetInverseOutput(true);
    zesPoseAngles inverse;
    app.GetFullTracker()->GetObject(0)->GetPose().GetInversePose(inverse);
    EXPECT_NEAR(app.GetObjectPoseValue("X"), inverse.x, 1e-12);
    EXPECT_NEAR(app.GetObjectPoseValue("Rz"), inverse.a3, 1e-12);
}

TEST_F(OperationsTest, SingleSettingsReachTheLiveParts) {
    start();
    ObjectTrackingManager& tracker = *app.GetFullTracker();
    EXPECT_EQ(app.GetMaxTargetsToTrack(), app.GetTrackingContext().GetMultiTargetConfig()->nbMaxTargetToTrack);
    EXPECT_FALSE(app.IsUndistortEnabled());
    EXPECT_FALSE(app.IsHighQualityRendering());
    EXPECT_EQ(app.GetFrameFlip(), -1) << "no input";

    ASSERT_TRUE(app.IsExclusionImageUsed());
    // The mask and the auto-calibration object below exist in the tracker only while their setting
    // is on. Code that keeps a pointer to either must fetch it again after a switch and be ready
    // for null.
    app.SetExclusionImageUsed(false);
    EXPECT_EQ(tracker.GetExclusionMask(), nullptr);
    app.SetExclusionImageUsed(true);
    ASSERT_NE(tracker.GetExclusionMask(), nullptr);
    EXPECT_TRUE(app.IsExclusionImageUsed());

    EXPECT_FALSE(app.IsAutoCalibrationUsed());
    app.SetAutoCalibrationUsed(true);
    EXPECT_TRUE(app.IsAutoCalibrationUsed());
    EXPECT_NE(tracker.GetAutoCalibration(), nullptr);
    app.SetAutoCalibrationUsed(false);
    EXPECT_EQ(tracker.GetAutoCalibration(), nullptr);
    EXPECT_EQ(app.GetAutoCalibrationSettings().NumberOfSamples, 10);

    // Processor 31 does not exist here: stored, refused with a logged error, and
    // the thread keeps its processors; a negative one leaves them without a word.
    const std::string affinityFailure = "pthread_setaffinity_np";
    app.SetProcessorIndex(31);
    EXPECT_EQ(app.GetProcessorIndex(), 31);
    EXPECT_NE(loggedText().find(affinityFailure), std::string::npos);
    // The failure logged for processor 31 would still be found by the next search, so the log is
    // emptied first.
    log.clear();
    app.SetProcessorIndex(-1);
    EXPECT_EQ(loggedText().find(affinityFailure), std::string::npos) << loggedText();
    app.SetThreadPriority(0);
    EXPECT_EQ(app.GetThreadPriority(), 0);

    // The output graph answers 1 or 4, never 0; formats are the graph's copy.
    const int32_t reference = app.GetOutputReference();
    EXPECT_TRUE(reference == 1 || reference == 4) << reference;
    app.SetOutputReference(4);
    EXPECT_EQ(app.GetOutputReference(), 4);
    app.SetOutputReference(1);
    EXPECT_EQ(app.GetOutputReference(), 1);
    app.SetOutputReference(7);
    EXPECT_EQ(app.GetOutputReference(), 1) << "only 1 and 4 change it";
    app.SetNetworkOutputFormat(2);
    EXPECT_EQ(app.GetNetworkOutputFormat(), 2);

    EXPECT_NE(app.GetAboutText().find(" \r\nVersion 3.10.17107 \r\n"), std::string::npos) << app.GetAboutText();
    EXPECT_EQ(app.GetExtraText(), "");
}

TEST_F(OperationsTest, GpuUseComesFromTheTargetsThatHaveTheDetectionItNames) {
    start();
    EXPECT_FALSE(app.IsGpuUsed());
    // The planar target has a detection manager: its UseGpu key counts.
    app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetAutoInitializationConfig()->UseGpu = true;
    EXPECT_TRUE(app.IsGpuUsed());
    // The pointing-detection key counts only with a pointing-detection manager.
    app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetAutoInitializationConfig()->UseGpu = false;
    app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetPointingDetectionConfig()->UseGpu = true;
    // The expected value depends on whether the object has a pointing-detection manager, so the
    // test holds for a tracker with one and without one.
    EXPECT_EQ(app.IsGpuUsed(), app.GetFullTracker()->GetObject(0)->GetPointingDetection() != nullptr);
}

// Back-projection through the triangle-identifier picture runs in the offscreen
// context of the tracking thread, which this machine has.
TEST_F(OperationsTest, GpuBackProjectionRunsOnTheGpuWhileItsKeyIsOn) {
    ASSERT_TRUE(app.Initialize(saveConfiguration("tracker.xml", 1, "gpu back-projection"), 0, false, 640, 480))
        << loggedText();
    // The key alone does not prove GPU use, since the tracker can fall back to the CPU with a
    // warning. The object's own state, the picking buffer and the missing warning are therefore
    // checked together.
    ASSERT_TRUE(app.GetFullTracker()->GetObject(0)->UsesGPUforBackProjection());
    EXPECT_NE(pickingBuffer(), nullptr);
    EXPECT_TRUE(app.IsGpuUsed());
    EXPECT_TRUE(log.containing(ZE_LOG_WARNING, "back-projects on the CPU").empty()) << loggedText();
    // The change in the number of instances must not lose the GPU setting of the target.
    app.ExecuteCommand("SetNbInstances;0;2");
    EXPECT_TRUE(app.IsGpuUsed());
    // Off for the target: nothing else asks for the GPU, and the picking buffer goes with the last user.
    app.SetUseGPUforBackProjection(0, false);
    EXPECT_FALSE(app.GetFullTracker()->GetObject(0)->UsesGPUforBackProjection());
    EXPECT_FALSE(app.IsGpuUsed());
    EXPECT_EQ(pickingBuffer(), nullptr);
    // Switching the key on again must create a new picking buffer, since the old one went away
    // with its last user.
    app.SetUseGPUforBackProjection(0, true);
    EXPECT_TRUE(app.IsGpuUsed());
    EXPECT_NE(pickingBuffer(), nullptr);
}

TEST_F(OperationsTest, SetUpPathsKeepsDetectorsLoadedFromTheBaseFolder) {
    start();
    // The address is remembered to recognize the manager later: the same pointer after SetUpPaths
    // means it was not replaced. The folder check first makes sure that it was loaded from the
    // base folder.
    const zecObjectDetectionManager* manager = app.GetFullTracker()->GetObject(0)->GetDetectionManager();
    ASSERT_NE(manager, nullptr);
    const std::wstring folder = app.GetPathManager()->getPath("ZEPATH_BASEPATH");
    EXPECT_EQ(manager->GetModelFolder(), folder);
    app.SetUpPaths(0);
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetDetectionManager(), manager) << "nothing loaded again";
}

TEST_F(OperationsTest, ConfigurationFilesAreComparedWithTheRunningOne) {
    start();
    // This is the file that start() saved and loaded, so it equals the running configuration until
    // the line that changes nbMaxTargetToTrack in memory. The file is untouched by that, which
    // shows that the comparison is made with the live values. A file that is missing counts as
    // changed.
    const std::wstring same = dir.wfile("tracker.xml");
    EXPECT_TRUE(app.IsConfigurationUnchanged(same));
    EXPECT_FALSE(app.IsConfigurationUnchanged(dir.wfile("missing.xml")));
    EXPECT_FALSE(app.IsConfigurationUnchanged(L"")) << "the defaults have no target";
    app.GetTrackingContext().GetMultiTargetConfig()->nbMaxTargetToTrack = 3;
    EXPECT_FALSE(app.IsConfigurationUnchanged(same));

    EXPECT_TRUE(app.IsVideoConfigurationUnchanged(L"")) << "no capture 0";
    EXPECT_FALSE(TrackingApp::IsLightTrackerConfiguration(same));
    EXPECT_TRUE(TrackingApp::IsLightTrackerConfiguration(saveConfiguration("lite.xml", 0, "lite")));
    EXPECT_FALSE(TrackingApp::IsLightTrackerConfiguration(dir.wfile("missing.xml")));

    app.SetAutoInitPath(utf8ToWide(dir.path()));
    // rfind with position 0 can match only at the beginning, so this asks whether the path starts
    // with the given folder and allows for anything appended to it.
    EXPECT_EQ(app.GetPathManager()->getPath("ZEMLTPATH_AUTOINIT").rfind(utf8ToWide(dir.path()), 0), 0u);
}

TEST_F(OperationsTest, TheDraggedSubImageWindowNeverTouchesTheFrameBorders) {
    start(1, true);
    // At the capture's full size the window would have no room to move, so the mode is refused
    // until the processing size is smaller. The range is then the capture less the window: 640 -
    // 320 = 320 and 480 - 240 = 240.
    EXPECT_FALSE(app.SetSubImageMode(true)) << "the processing size is the capture's";
    EXPECT_FALSE(app.IsSubImageModeUsed());
    app.SetProcessingSize(320, 240);
    ASSERT_TRUE(app.SetSubImageMode(true));
    ASSERT_TRUE(app.IsSubImageModeUsed());
    zeDOZ_SubImage& subImage = app.GetFullTracker()->GetSubImage();
    ASSERT_TRUE(subImage.m_active);
    EXPECT_EQ(app.GetSubImageRangeX(), 320);
    EXPECT_EQ(app.GetSubImageRangeY(), 240);
    EXPECT_NE(app.GetOutputManager(), nullptr);

    app.SetSubImageCorner(100, 100);
    EXPECT_EQ(app.GetSubImageX(), 100);
    EXPECT_EQ(app.GetSubImageY(), 100);
    struct Drag {
        int x, y;  // the mouse, from (200, 200)
        int u, v;  // the corner after it
    };
    // Against the mouse horizontally, with it vertically; a move onto 0 or onto
    // the right or bottom border is dropped on that axis.
    const Drag drags[] = {{190, 210, 110, 110}, {300, 310, 110, 210}, {310, 340, 100, 210},
                          {300, 210, 110, 80},  {0, 100, 110, 80},    {20, 109, 90, 89}};
    app.StartSubImageDrag(true, 200, 200);
    for (const Drag& d : drags) {
        app.DragSubImage(d.x, d.y);
        EXPECT_EQ(subImage.m_cornerU, d.u) << d.x << "," << d.y;
        EXPECT_EQ(subImage.m_cornerV, d.v) << d.x << "," << d.y;
        // Dragging also stores the corner in the configuration, unlike the setSubImageStatic
        // command, which moves only the live window.
        EXPECT_EQ(app.GetTrackingContext().GetSubImageConfig()->UpperLeftCornerU, d.u);
    }
    app.StartSubImageDrag(false, 0, 0);
    app.DragSubImage(100, 100);
    EXPECT_EQ(subImage.m_cornerU, 90) << "no drag after the release";

    // The limit is checked in the settings and in the live window, because the window holds its
    // own copy.
    app.SetSubImageMaxConvergenceIter(7);
    EXPECT_EQ(app.GetSubImageMaxConvergenceIter(), 7);
    EXPECT_EQ(subImage.m_maxConvergenceIter, 7);
    app.SetSubImageScanningMode(zesSubImageKeys::INIT_FIXED);
    EXPECT_EQ(app.GetSubImageScanningMode(), zesSubImageKeys::INIT_FIXED);
    ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);

    ASSERT_TRUE(app.SetSubImageMode(false));
    EXPECT_FALSE(app.GetFullTracker()->GetSubImage().m_active);
    ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(OperationsTest, TheProcessingSizeScalesAndFollowsTheCapture) {
    start(1, true);
    struct Case {
        double direction;
        int width, height;  // the processing size after it
    };
    // From 640 x 480 on a 640 x 480 capture: no doubling past the capture.
    const Case cases[] = {{1.0, 640, 480}, {-1.0, 320, 240}, {-2.0, 160, 120}, {3.0, 320, 240}, {1.0, 640, 480}};
    for (const Case& c : cases) {
        app.ScaleProcessingSize(c.direction);
        EXPECT_EQ(app.GetProcessingWidth(), c.width) << c.direction;
        EXPECT_EQ(app.GetProcessingHeight(), c.height) << c.direction;
    }
    app.SetProcessingSize(321, 240);
    app.ScaleProcessingSize(-1.0);
    EXPECT_EQ(app.GetProcessingWidth(), 321) << "an odd size is not halved";

    // A 640 x 480 capture: half its size, a focal length of 900 at the capture's size.
    const zesCameraBaseParameters before = cameraBaseParameters();
    app.AutoConfigureFromCapture();
    EXPECT_EQ(app.GetProcessingWidth(), 320);
    EXPECT_EQ(app.GetProcessingHeight(), 240);
    const zesCameraBaseParameters after = cameraBaseParameters();
    EXPECT_EQ(after.width, 640);
    EXPECT_EQ(after.height, 480);
    EXPECT_DOUBLE_EQ(after.fx, 900.0);
    EXPECT_DOUBLE_EQ(after.fy, 900.0);
    EXPECT_NEAR(after.px, before.px * 640.0 / before.width, 1e-9);
    // The model has 900 at a width of 640, and the objects work at 320: 900 * 320 / 640 = 450.
    EXPECT_NEAR(app.GetFullTracker()->GetObject(0)->GetPose().GetCurrentCameraParameters().fx, 450.0, 1e-9)
        << "the objects get it at the processing size";

    // The model is now given for 320 pixels, so its own focal length becomes 450, and its
    // distortion is cleared with undistortion off.
    app.SetCameraModelToHalfCapture();
    EXPECT_EQ(cameraBaseParameters().width, 320);
    EXPECT_DOUBLE_EQ(cameraBaseParameters().fx, 450.0);
    EXPECT_DOUBLE_EQ(cameraBaseParameters().a1, 0.0);
    EXPECT_FALSE(app.IsUndistortEnabled());

    // The new input has to deliver frames at the current processing width of 320, not at the
    // capture's 640.
    app.RestartInput();
    ASSERT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
    EXPECT_FALSE(app.IsFailed());
    EXPECT_EQ(app.GetFullTracker()->GetCurrentFrame()->image.cols, 320);
}

}  // namespace
}  // namespace ZE
