// The tracker switch and its presets, and the operations that copy, reset and
// re-model targets, on a tracker fed with frames of a planar target.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"

namespace ZE {
namespace {

// Each test starts the app from a saved configuration, calls one or more of its operations and
// reads the result back from the live target configuration, and in places from the tracker's own
// objects as well. A change can therefore be checked both where it is stored and where it takes
// effect. The accessors look the target up again at each call, so they need a started app and an
// index that exists. Detector values come from keyframe 0, so they can't be read from a target
// that has no keyframes.
const zecPlanarDetectorParams& detectorOf(const zecTargetConfig& target) {
    return target.GetKeyframeManagerConfig()->GetKeyframe(0)->detectorParams;
}

class PresetTest : public test::FedTrackingAppTest {
protected:
    // A failed ASSERT in this helper returns from the helper only. The test body goes on, so the
    // first failure in the log is the one to read.
    void start(int targets = 1) {
        ASSERT_TRUE(app.Initialize(saveConfiguration("tracker.xml", targets), 0, false, 640, 480)) << loggedText();
    }
    // The reference leads into the app's own configuration, so a test can write keys through it as
    // well as read them. The index is not checked here.
    zecTargetConfig& target(int32_t index) { return *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(index); }
    const zecPlanarDetectorParams& detector(int32_t index) { return detectorOf(target(index)); }
};

// One key a preset writes: its value read from target 0 (planar) and target 1 (a mesh target).
struct PresetKey {
    const char* name;
    // Returning double lets switches, counts and thresholds share one table: a bool that is set
    // reads as 1.
    std::function<double(const zecTargetConfig&)> read;
    // Compared with EXPECT_DOUBLE_EQ, so a key held as float would not match an entry such as 0.2
    // or 89.9.
    double planar, mesh;
};

TEST_F(PresetTest, TheLightPresetTunesPlanarAndMeshTargetsApart) {
    start(2);
    // The type must be set before the preset is applied, because the preset picks its values by
    // type: 220 interest points for a mesh target against 150 for a planar one.
    target(1).GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::CLASSIC_3D_TARGET;
    app.ApplyLightTrackerPresetToAll(3);
    const PresetKey keys[] = {
        {"UseP3PRansacKFPoseEst", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->UseP3PRansacKFPoseEst; }, 1, 0},
        {"UseP3PRansacPKFPoseEst", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->UseP3PRansacPKFPoseEst; }, 0, 0},
        {"KFPoseEstRansacThresh", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->KFPoseEstRansacThresh; }, 2, 2},
        {"KFPoseEstMaxRansacIter", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->KFPoseEstMaxRansacIter; }, 10, 10},
        {"FaceCullAngle", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->FaceCullAngle; }, 89.9, 80},
        {"FailureThresholdP", [](const zecTargetConfig& t) { return t.GetTargetTrackingConfig()->FailureThresholdP; }, 6, 12},
        {"test_per_tree", [](const zecTargetConfig& t) { return detectorOf(t).test_per_tree; }, 9, 9},
        {"tree_number", [](const zecTargetConfig& t) { return detectorOf(t).tree_number; }, 15, 15},
        {"max_keypoint_number", [](const zecTargetConfig& t) { return detectorOf(t).max_keypoint_number; }, 150, 150},
        {"shareable", [](const zecTargetConfig& t) { return detectorOf(t).shareable; }, 0, 0},
        {"RansacInlierThreshold", [](const zecTargetConfig& t) { return t.GetInitializationConfig()->RansacInlierThreshold; }, 2, 2},
        {"InterestPointsMaxNumber", [](const zecTargetConfig& t) { return t.GetFastFeaturePointConfig()->InterestPointsMaxNumber; }, 150, 220},
        {"CorrelationWindowSize", [](const zecTargetConfig& t) { return t.GetCorrelationConfig()->CorrelationWindowSize; }, 9, 11},
        {"SearchWindowSize", [](const zecTargetConfig& t) { return t.GetCorrelationConfig()->SearchWindowSize; }, 9, 15},
        {"CorrelationThreshold", [](const zecTargetConfig& t) { return t.GetCorrelationConfig()->CorrelationThreshold; }, 0.2, 0.2},
        {"TrackingMethod", [](const zecTargetConfig& t) { return t.GetMinimizationConfig()->TrackingMethod; }, 6, 6},
        {"NbIterations", [](const zecTargetConfig& t) { return t.GetMinimizationConfig()->NbIterations; }, 1, 3},
        {"UseWeightIterations", [](const zecTargetConfig& t) { return t.GetMinimizationConfig()->UseWeightIterations; }, 0, 1},
        {"MinThresholdStep2", [](const zecTargetConfig& t) { return t.GetMinimizationConfig()->MinThresholdStep2; }, 2, 3},
        {"ProcessingImageWidth", [](const zecTargetConfig& t) { return t.GetKLTEngineConfig()->ProcessingImageWidth; }, 640, 640},
        {"KLTWinSize", [](const zecTargetConfig& t) { return t.GetKLTEngineConfig()->KLTWinSize; }, 5, 5},
        {"UseOptimizedKLT", [](const zecTargetConfig& t) { return t.GetKLTEngineConfig()->UseOptimizedKLT; }, 2, 1},
        {"ModelImageLevel", [](const zecTargetConfig& t) { return t.GetKLTEngineConfig()->ModelImageLevel; }, 1, 0},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names each key that differs.
    for (const PresetKey& key : keys) {
        EXPECT_DOUBLE_EQ(key.read(target(0)), key.planar) << key.name;
        EXPECT_DOUBLE_EQ(key.read(target(1)), key.mesh) << key.name;
    }
    // A level beyond 4 learns with the most trees; a bad target changes nothing.
    app.ApplyLightTrackerPreset(0, 9);
    // Level 3 left 9 tests and 15 trees here, so 10 and 30 can only come from the second call.
    EXPECT_EQ(detector(0).test_per_tree, 10);
    EXPECT_EQ(detector(0).tree_number, 30);
    app.ApplyLightTrackerPreset(2, 0);
    app.ApplyLightTrackerPreset(-1, 0);
    // Still the 9 of level 3: neither the call for target 0 nor the indices 2 and -1, just outside
    // the two targets, reached target 1.
    EXPECT_EQ(detector(1).test_per_tree, 9);
}

TEST_F(PresetTest, SwitchingTrackersBuildsTheOtherWithItsPresetAndItsOutputs) {
    start(1);
    EXPECT_EQ(app.GetPresetLevelValue(0, 2), -1) << "no light tracker";

    app.UseLightTracker();
    ASSERT_NE(app.GetLightTracker(), nullptr);
    // Only one tracker exists at a time, and the output manager comes and goes with the full one.
    // Pointers to either must be fetched again after a switch.
    EXPECT_EQ(app.GetFullTracker(), nullptr);
    EXPECT_EQ(app.GetOutputManager(), nullptr);
    EXPECT_TRUE(app.GetTrackingContext().GetMultiTargetConfig()->UseTrackingLite);
    EXPECT_EQ(app.GetObjectCount(), 1);
    // Levels 0 to 5 give 125 doubled once per level, so level 3 gives 125 * 8 = 1000. A level
    // outside that range comes back unchanged.
    const int32_t levels[][2] = {{0, 125}, {1, 250}, {2, 500}, {3, 1000}, {4, 2000}, {5, 4000}, {6, 6}, {-3, -3}};
    for (const auto& level : levels) EXPECT_EQ(app.GetPresetLevelValue(0, level[0]), level[1]) << level[0];
    EXPECT_EQ(app.GetPresetLevelValue(1, 2), -1) << "no target 1";

    // The light tracker's targets are created and retyped with the preset of level 3.
    app.ExecuteCommand("CreateObject;extra");
    // Fatal on purpose, since the next lines dereference target 1.
    ASSERT_EQ(app.GetTargetCount(), 2);
    EXPECT_EQ(target(1).GetMinimizationConfig()->TrackingMethod, 6);
    EXPECT_EQ(target(1).GetKLTEngineConfig()->KLTWinSize, 5);
    EXPECT_EQ(app.GetObjectCount(), 2);
    app.ExecuteCommand("SetObjectType;1;3");
    // 220 is the mesh value of the light preset; a planar target would have 150.
    EXPECT_EQ(target(1).GetFastFeaturePointConfig()->InterestPointsMaxNumber, 220);
    app.SetMaxModelsPerGroup(0, 4);
    EXPECT_EQ(app.GetMaxModelsPerGroup(0), 4);
    app.ExecuteCommand("RemoveObject;1");

    app.UseFullTracker();
    ASSERT_NE(app.GetFullTracker(), nullptr);
    EXPECT_EQ(app.GetLightTracker(), nullptr);
    EXPECT_FALSE(app.GetTrackingContext().GetMultiTargetConfig()->UseTrackingLite);
    ASSERT_NE(app.GetOutputManager(), nullptr);
    // These values differ from the light preset's (method 6, width 640, 150 keypoints, not
    // shareable), so a switch that kept the old preset would fail here.
    EXPECT_EQ(target(0).GetMinimizationConfig()->TrackingMethod, 5);
    EXPECT_EQ(target(0).GetKLTEngineConfig()->ProcessingImageWidth, 320);
    EXPECT_EQ(target(0).GetKLTEngineConfig()->ProcessingImageHeight, 240);
    EXPECT_EQ(detector(0).max_ransac_iterations, 800);
    EXPECT_EQ(detector(0).max_keypoint_number, 400);
    EXPECT_TRUE(detector(0).shareable);
    EXPECT_EQ(app.GetPresetLevelValue(0, 2), -1);
    app.SetMaxModelsPerGroup(0, 2);
    // The 4 set under the light tracker outlives the switch, and the 2 is ignored.
    EXPECT_EQ(app.GetMaxModelsPerGroup(0), 4) << "set only with the light tracker";
    // A missing target gives 0 here, not the -1 of GetPresetLevelValue.
    EXPECT_EQ(app.GetMaxModelsPerGroup(5), 0);
    EXPECT_TRUE(feedUntilTracked()) << "the full tracker follows the target again";
}

TEST_F(PresetTest, ADuplicatedTargetIsFollowedBesideItsOriginal) {
    start(1);
    const std::wstring keyframe = target(0).GetKeyframeManagerConfig()->GetKeyframe(0)->Name;
    // The return value is the new target's index: 1, as only target 0 existed.
    ASSERT_EQ(app.DuplicateTarget(0), 1) << loggedText();
    EXPECT_EQ(target(1).TargetName, "copy_poster0");
    EXPECT_EQ(target(1).GetKeyframeManagerConfig()->GetKeyframe(0)->Name, L"copy_" + keyframe);
    // The original keeps its name, so renaming the copy's keyframe did not write through to a
    // shared one.
    EXPECT_EQ(target(0).GetKeyframeManagerConfig()->GetKeyframe(0)->Name, keyframe);
    EXPECT_FALSE(target(1).GetKeyframeManagerConfig()->GetCamera().DiffersFrom(
        target(0).GetKeyframeManagerConfig()->GetCamera()));
    ASSERT_EQ(app.GetObjectCount(), 2);
    ASSERT_NE(app.GetOutputManager(), nullptr);
    EXPECT_EQ(app.GetOutputManager()->GetTargetCount(), 2);
    // With the original switched off the copy finds the plane where the truth has it.
    app.ExecuteCommand("ActivateObjectTracking;false;0");
    // Each check feeds one more frame, as finding the target may take several; the time limit ends
    // the wait if it is never found.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            feed(1);
            return app.GetObjectState(1) == zeDOZ_ObjectTracking::STATE_TRACKED;
        },
        std::chrono::seconds(10)));
    // m_frame is already the number of the next frame, so the pose just computed belongs to the
    // one before.
    const test::TargetPose p = test::appTrajectory(m_frame - 1);
    const cv::Vec3d truth = cv::Vec3d(p.x, p.y, p.z) * test::kAppMetresPerPixel;
    double R[9], t[3];
    app.GetFullTracker()->GetObjectPose(1)->GetRotationTranslation(R, t);
    // The error is relative to the distance: at 1 m the position may be off by less than 2 cm.
    // Rotation is not compared.
    EXPECT_LT(cv::norm(cv::Vec3d(t) - truth) / cv::norm(truth), 0.02);
    EXPECT_EQ(app.DuplicateTarget(7), -1);
}

TEST_F(PresetTest, ResetModelAndPlaneAccessorsOfATarget) {
    start(1);
    EXPECT_DOUBLE_EQ(app.GetPlaneWidth(0), target(0).GetTargetTrackingConfig()->PlaneWidth);
    EXPECT_DOUBLE_EQ(app.GetPlaneHeight(0), target(0).GetTargetTrackingConfig()->PlaneHeight);
    EXPECT_EQ(app.GetPlaneWidth(3), 0.0);

    // A mesh target takes its model from the file and is built again with it.
    test::writeWholeFile(dir.file("tetra.obj"), "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    // Set before the model, so that the rebuild started by SetTargetModel already sees a mesh
    // target.
    target(0).GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::CLASSIC_3D_TARGET;
    app.SetTargetModel(0, dir.wfile("tetra.obj"));
    EXPECT_EQ(target(0).GetTargetTrackingConfig()->Model, dir.wfile("tetra.obj"));
    ASSERT_NE(app.GetFullTracker()->GetObject(0)->GetModel(), nullptr);
    // The file lists four faces, each a triangle.
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetModel()->getTriangleCount(), 4u);
    EXPECT_TRUE(app.HasModelFromFile(0));
    EXPECT_EQ(target(0).GetFaceTrackingConfig()->indicePointFeature, L"") << "not a face target";
    app.SetTargetModelPath(0, L"other.obj");
    EXPECT_EQ(target(0).GetTargetTrackingConfig()->Model, L"other.obj");
    // The test never writes other.obj; the object keeps the tetrahedron because only the
    // configuration key changed.
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetModel()->getTriangleCount(), 4u) << "the key only";

    // Back to the defaults; the type found by detection builds the target's objects again.
    target(0).GetTargetTrackingConfig()->TargetType = zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET;
    // A width unlike the default makes the reset visible.
    target(0).GetTargetTrackingConfig()->PlaneWidth = 42.0;
    app.ResetTargetConfiguration(0);
    // A newly constructed configuration supplies the expected values, so the test follows any
    // change of the defaults.
    const zecTargetConfig defaults;
    EXPECT_EQ(target(0).TargetName, defaults.TargetName);
    EXPECT_EQ(target(0).GetTargetTrackingConfig()->PlaneWidth, defaults.GetTargetTrackingConfig()->PlaneWidth);
    EXPECT_EQ(target(0).GetTargetTrackingConfig()->Model, L"");
    EXPECT_EQ(target(0).GetKeyframeManagerConfig()->GetKeyframeCount(), 0);
    // Reset empties the target but does not remove it: its object is still there, with the default
    // width.
    ASSERT_EQ(app.GetObjectCount(), 1);
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetPlaneWidth(), defaults.GetTargetTrackingConfig()->PlaneWidth);
    app.ResetTargetConfiguration(4);
    // Exactly one error: the missing target 4 is reported, and the valid reset before it logged
    // none.
    EXPECT_EQ(errors("ResetTargetConfiguration"), 1u);
    // Frames must still pass through a tracker whose only target has no keyframe left.
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

}  // namespace
}  // namespace ZE
