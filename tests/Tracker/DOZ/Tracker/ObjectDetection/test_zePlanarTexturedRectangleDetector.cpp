// The planar detector: a keyframe learned once is found in frames warped by
// known camera poses, with the metric pose of the plane (centre origin, y up),
// the orientation and projected-area limits refuse poses, and the model path,
// mesh and loading failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/planarTargetFrames.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleDetector.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using Detector = zecPlanarTexturedRectangleDetector;

using test::frameOf;
using test::rotationOf;
using test::targetPicture;

constexpr double kPlaneWidth = 0.32, kPlaneHeight = 0.24;  // metres over the 640 x 480 model
// 0.32 / 640 gives 0.0005 metres per pixel and 0.24 / 480 gives the same, so one factor serves
// both axes and the depth: a pose at 1400 is expected at 0.7 m. Changing one plane side alone
// would break this.
constexpr double kMetresPerPixel = kPlaneWidth / 640.0;

zesScaledCameraParameters frameCamera() { return test::targetFrameCamera(); }

// Small learning counts keep the model within a second.
std::unique_ptr<zecPlanarDetectorParams> keyframeRecord() {
    auto r = std::make_unique<zecPlanarDetectorParams>();
    r->Method = zecPlanarDetectorParams::USE_ONLY_KEYFRAME;
    r->Keyframe = L"keyframes/target.bmp";
    // clone() copies the pixels; plain cv::Mat assignment would share the buffer of
    // targetPicture() between the records.
    r->modelImage = targetPicture().clone();
    r->planeWidth = kPlaneWidth;
    r->planeHeight = kPlaneHeight;
    r->views_number = 200;
    r->min_view_rate = 0.2;
    r->sample_number_for_refining = 300;
    r->max_keypoint_number = 150;
    r->tree_number = 16;
    r->level_number_gausspyr = 2;
    return r;
}

class PlanarDetector : public ::testing::Test {
protected:
    // The model is learned once and saved; later detectors load it.
    static void SetUpTestSuite() {
        folder = new test::ScopedTempDir();
        // Both random sources are seeded before Load, so learning starts from the same state in
        // each run.
        std::srand(5);
        zeSeedRand15(5);
        Detector first;
        auto record = keyframeRecord();
        // The outcome is stored for SetUp to check. The detector itself ends with this function,
        // and what it saved in the folder is what load() relies on.
        learned = first.Load(0, *record, folder->wfile(""), frameCamera());
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on without
    // the learned model.
    void SetUp() override { ASSERT_TRUE(learned); }

    // A limit of -1 refuses nothing. The checks inside are EXPECTs because gtest's ASSERT macros
    // can't be used in a function that returns a value.
    static std::unique_ptr<Detector> load(double orientationLimit = -1.0, double areaLimit = -1.0) {
        auto detector = std::make_unique<Detector>();
        auto record = keyframeRecord();
        record->orientationAngleLimit = orientationLimit;
        record->projectedAreaRatioLimit = areaLimit;
        EXPECT_TRUE(detector->Load(0, *record, folder->wfile(""), frameCamera()));
        EXPECT_TRUE(record->modelMask.empty());
        // The path is joined without a separator, so wfile("") has to end in one. The "keyframes/"
        // part of the keyframe's path is dropped.
        EXPECT_EQ(record->ImageName, folder->wfile("") + L"target.bmp_model.jpg");
        return detector;
    }

    static test::ScopedTempDir* folder;
    static bool learned;
};

test::ScopedTempDir* PlanarDetector::folder = nullptr;
bool PlanarDetector::learned = false;

TEST_F(PlanarDetector, FindsTheKeyframeWithItsMetricPoseInWarpedFrames) {
    auto detector = load();
    EXPECT_EQ(detector->GetName(), L"target.bmp");
    EXPECT_TRUE(detector->MeasuresQuality());
    const test::TargetPose poses[] = {
        {0, 0, 0, 0, 0, 1400},      {15, 0, 10, 40, -20, 1300},  {0, -20, -25, -30, 30, 1500},
        {-12, 12, 40, 0, 0, 1400}, {20, 10, -60, 20, 10, 1200}, {-18, -15, 120, -20, -10, 1600},
    };
    // Metric plane axes: x along the model's rows, y up, z towards the camera's side.
    const cv::Matx33d planeAxes(1, 0, 0, 0, -1, 0, 0, 0, -1);
    test::PoseErrors errors;
    for (size_t i = 0; i < std::size(poses); ++i) {
        SCOPED_TRACE(i);
        const test::TargetPose& pose = poses[i];
        // Reseeding for each pose keeps its result independent of the poses run before it.
        std::srand(3);
        ASSERT_TRUE(detector->Detect(frameOf(pose), int32_t(i), nullptr));
        EXPECT_GT(detector->GetDetectQuality(), 20.0);
        double R[9], t[3];
        ASSERT_TRUE(detector->ComputePose(R, t));
        const cv::Matx33d estimated(R);
        // A determinant of 1 rules out a mirrored matrix, which would give -1, and a scaled one.
        EXPECT_NEAR(cv::determinant(estimated), 1.0, 1e-6);
        // planeAxes stands on the right because it turns the plane's own axes, not the camera's.
        // The translation needs just the scale, as the origin stays at the centre: the first pose
        // expects diag(1, -1, -1) and (0, 0, 0.7).
        const auto e = errors.add(estimated, cv::Vec3d(t), rotationOf(pose) * planeAxes,
                                  kMetresPerPixel * cv::Vec3d(pose.x, pose.y, pose.z));
        EXPECT_LE(e.degrees, 3.0);
        EXPECT_LE(e.share, 0.03);
    }
}

TEST_F(PlanarDetector, OrientationAndAreaLimitsRefusePoses) {
    // Tilted by 25 degrees (cos 0.906) and about 0.3 of the frame's pixels.
    const test::TargetPose tilted{25, 0, 0, 0, 0, 1400};
    // Each limit is tried with the other one off, once on either side of the pose's value: 25
    // degrees passes 30 and fails 20, a share of 0.3 passes 0.2 and fails 0.5.
    struct Case {
        double orientationLimit, areaLimit;
        bool accepted;
    } cases[] = {
        {-1.0, -1.0, true}, {30.0, -1.0, true}, {20.0, -1.0, false}, {-1.0, 0.2, true}, {-1.0, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientationLimit << " " << c.areaLimit);
        auto detector = load(c.orientationLimit, c.areaLimit);
        std::srand(3);
        // Detection has to succeed even in the refused cases, so the refusal is known to come from
        // ComputePose.
        ASSERT_TRUE(detector->Detect(frameOf(tilted), 0, nullptr));
        double R[9], t[3];
        EXPECT_EQ(detector->ComputePose(R, t), c.accepted);
    }
}

TEST(PlanarDetectorModel, PathsAndMeshCells) {
    EXPECT_EQ(Detector::ModelPath(L"models", L"kf1.bmp"), L"models/kf1.bmp_model.jpg");
    EXPECT_EQ(Detector::ModelPath(L"models/", L"images/kf1.bmp"), L"models/kf1.bmp_model.jpg");
    EXPECT_EQ(Detector::ModelPath(L"", L"kf1.bmp"), L"kf1.bmp_model.jpg");
    // Short lengths stay at 2 cells (0.3 and 3), long ones at 10 (25 and 50), and 12.4 falls
    // between with 4.
    const struct {
        double length;
        uint32_t cells;
    } cells[] = {{50, 10}, {3, 2}, {0.3, 2}, {12.4, 4}, {25, 10}};
    for (const auto& c : cells) EXPECT_EQ(Detector::MeshCells(c.length), c.cells) << c.length;
}

TEST(PlanarDetectorModel, AModelThatCannotBeBuiltFailsTheLoad) {
    test::ScopedTempDir folder;
    Detector detector;
    auto record = keyframeRecord();
    // Without a picture there is nothing to learn from, and the new folder holds no saved model to
    // load instead.
    record->modelImage.release();
    EXPECT_FALSE(detector.Load(0, *record, folder.wfile(""), frameCamera()));
    EXPECT_FALSE(detector.IsLoaded());
    EXPECT_EQ(detector.GetHandle(), -1);
}

}  // namespace
}  // namespace ZE
