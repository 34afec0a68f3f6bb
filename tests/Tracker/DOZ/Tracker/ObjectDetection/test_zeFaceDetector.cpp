/*
 * Checks the face detector from loading its record to drawing the head model, with real cascades
 * in some tests and hand-placed faces in others. Detectors draw their handles from one shared,
 * reference-counted manager; Load fills the engine behind the handle, and Detect or
 * ComputeFacePose then turns the engine's face into a pose. Tests that need a known face write it
 * straight into the engine, which makes depth and position exact arithmetic. ComputePose,
 * GetFaceRectangle and the renderer are then compared with one another. A pose appears only after
 * the configured delay, so the number of calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderMesh3D.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceDetector.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceManager.h"
#include "Tracker/Input/FaceTracking/zeFaceTestPictures.h"
#include "Tracker/zeVisionTestImages.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// 320 x 240, principal point (150, 110), fx 500, fy 600.
zesScaledCameraParameters camera() {
    // Unequal focal lengths and an off-centre principal point make swapped axes or a forgotten
    // offset show up in the pose checks.
    return zesScaledCameraParameters(zesCameraBaseParameters{0, 320, 240, 150, 110, 500, 600});
}

// Fields not set here keep the record's defaults; tests change them before Load, which configures
// the engine from the record.
zecDetecParamFace faceRecord(int32_t engineType) {
    zecDetecParamFace record;
    record.typeAutoInit = engineType;
    record.detectorName = L"Visage";
    return record;
}

// The manager the detectors share, held for the test's inspection.
class SharedFaceManager {
public:
    // Takes a reference of its own, paired with the Release below. Declared ahead of the
    // detectors, it is destroyed after them, so the manager survives while they come and go.
    SharedFaceManager() : m_manager(zecFaceManager::Acquire()) {}
    ~SharedFaceManager() { zecFaceManager::Release(); }
    zecFaceManager* operator->() const { return m_manager; }
    zecFaceManager* get() const { return m_manager; }

private:
    zecFaceManager* m_manager;
};

TEST(FaceDetector, DetectorsShareOneManagerAndADestroyedDetectorsHandleIsReused) {
    const SharedFaceManager faces;
    auto first = std::make_unique<zecFaceDetector>();
    auto second = std::make_unique<zecFaceDetector>();
    zecDetecParamFace a = faceRecord(2), b = faceRecord(2);
    ASSERT_TRUE(first->Load(0, a, L"", camera()));
    ASSERT_TRUE(second->Load(1, b, L"", camera()));
    // Handles are numbered by the manager from 0 and are separate from the first argument of Load,
    // as the third detector below shows: it passes 2 and gets handle 0.
    EXPECT_EQ(first->GetHandle(), 0u);
    EXPECT_EQ(second->GetHandle(), 1u);
    EXPECT_EQ(faces->LiveHandles(), 2);
    EXPECT_NE(faces->Engine(0), faces->Engine(1));

    // An area given to one detector is skipped by every engine.
    first->AddExclusionArea(cv::Rect(10, 20, 30, 40), 320, 240);
    EXPECT_EQ(faces->ExclusionAreas()[0], cv::Rect(10, 20, 30, 40));
    // Clearing through the second detector empties what the first one added, because the list
    // belongs to the manager.
    second->ClearExclusionAreas();
    EXPECT_TRUE(faces->ExclusionAreas()[0].empty());

    // Destroying the detector gives handle 0 back while the second still holds 1, so the next Load
    // takes 0 and the live count returns to two.
    first.reset();
    auto third = std::make_unique<zecFaceDetector>();
    zecDetecParamFace c = faceRecord(2);
    ASSERT_TRUE(third->Load(2, c, L"", camera()));
    EXPECT_EQ(third->GetHandle(), 0u);
    EXPECT_EQ(faces->LiveHandles(), 2);
}

TEST(FaceDetector, TheLastDetectorGoneTheManagerGoesWithItsExclusionList) {
    {
        // No SharedFaceManager is held in this scope, so the detector's reference is the last one
        // and the manager ends with it.
        zecFaceDetector detector;
        zecDetecParamFace record = faceRecord(2);
        ASSERT_TRUE(detector.Load(0, record, L"", camera()));
        detector.AddExclusionArea(cv::Rect(10, 20, 30, 40), 320, 240);
    }
    // Acquiring after the last release yields a new manager; an old one would still hold the area
    // added above.
    const SharedFaceManager fresh;
    EXPECT_EQ(fresh->LiveHandles(), 0);
    EXPECT_EQ(fresh->ExclusionAreas(), pymFaceExclusionList{});
}

TEST(FaceDetector, LoadConfiguresTheEngineFromTheRecordForEachEngineType) {
    test::ScopedTempDir folder;
    test::writeWholeFile(folder.file("points.txt"), "Nose 41 CenterEye 7 Lmouth 3 Rmouth 4\n");
    struct Case {
        int32_t type;
        bool loads;
        // These flags tell which optional settings reach the engine: the point file for types 0
        // and 3, the three thresholds for type 1, and the eye, mouth and nose cascades for type 3.
        bool featuresRead, thresholdsSet, partsNamed;
    } cases[] = {
        {0, true, true, false, false}, {1, true, false, true, false}, {2, true, false, false, false},
        {3, true, true, false, true},  {4, false, false, false, false}, {-1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Held per case, so that the engine can be looked up by handle and each type starts with a
        // manager of its own.
        const SharedFaceManager faces;
        zecFaceDetector detector;
        EXPECT_EQ(detector.GetCapabilities(), 14);
        EXPECT_FALSE(detector.MeasuresQuality());
        zecDetecParamFace record = faceRecord(c.type);
        record.faceScaleFactor = 170;
        record.faceZAdjust = 15;
        record.faceImageRotate = 2;
        record.MinFaceSize = 44;
        record.MaxFaceSize = 300;
        record.StepBtwLevels = 1.3;
        record.faceHeadPosXMin = 1;
        record.faceHeadPosXMax = 300;
        record.faceHeadPosYMin = 2;
        record.faceHeadPosYMax = 200;
        record.faceOrientationMode = 2;
        record.faceFixedPitch = 8.0;
        record.newInitDelay = 3;
        // Set for every type, but only engines that use point features read it; the others must
        // not end up with 41 as their nose index.
        record.indicePointFeature = folder.wfile("points.txt");
        record.eyeRCascadeClassifier = L"haarcascade_righteye_2splits.xml";
        // The features tracker is ready with each of its feature cascades (no nose cascade is installed: the eye's stands in).
        record.eyeLCascadeClassifier = L"haarcascade_lefteye_2splits.xml";
        record.mouthCascadeClassifier = L"haarcascade_smile.xml";
        record.noseCascadeClassifier = L"haarcascade_eye.xml";
        record.AcceptedPointsThreshold = 25;
        record.CorrelationThreshold = 0.7;
        record.IpQuality = 0.3;
        EXPECT_EQ(detector.Load(5, record, L"", camera()), c.loads);
        EXPECT_EQ(detector.IsLoaded(), c.loads);
        EXPECT_EQ(detector.GetName(), L"Visage");
        // A failed Load still leaves the detector with a handle; only the engine behind it is
        // absent.
        ASSERT_TRUE(detector.HasHandle());
        const zecFaceTrackingEngine* engine = faces->Engine(detector.GetHandle());
        if (!c.loads) {
            EXPECT_EQ(engine, nullptr);
            continue;
        }
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->engineType, c.type);
        // Several settings change name on the way: faceScaleFactor arrives as faceSize,
        // faceZAdjust as verticalAdjust and newInitDelay as stabilityFrames.
        EXPECT_EQ(engine->faceSize, 170);
        EXPECT_EQ(engine->verticalAdjust, 15);
        EXPECT_EQ(engine->imageRotation, 2);
        EXPECT_EQ(engine->minFaceWidth, 44);
        EXPECT_EQ(engine->maxFaceWidth, 300);
        EXPECT_EQ(engine->stepBetweenLevels, 1.3);
        EXPECT_EQ(engine->headXMin, 1u);
        EXPECT_EQ(engine->headXMax, 300u);
        EXPECT_EQ(engine->headYMin, 2u);
        EXPECT_EQ(engine->headYMax, 200u);
        EXPECT_EQ(engine->orientationMode, 2);
        EXPECT_EQ(engine->fixedPitch, 8.0);
        EXPECT_EQ(engine->stabilityFrames, 3);
        // The default head cascade comes from the installed cascades.
        EXPECT_TRUE(faces->IsDetectorReady(detector.GetHandle()));
        // Comparing two truth values tests both directions: the index must be 41 where the file is
        // read and something else where it is not.
        EXPECT_EQ(engine->nose == 41, c.featuresRead);
        // Where thresholds are not expected, this holds as soon as one of the three differs from
        // the record.
        EXPECT_EQ(engine->acceptedPointsThreshold == 25 && engine->correlationThreshold == 0.7 &&
                      engine->ipQuality == 0.3,
                  c.thresholdsSet);
        EXPECT_EQ(engine->rightEyeClassifier == L"haarcascade_righteye_2splits.xml", c.partsNamed);
    }
}

TEST(FaceDetector, ThePlainAndLearningFrontalEnginesDeliverAStillFacesPoseAndRectangle) {
    for (int32_t type : {1, 2}) {
        SCOPED_TRACE(type);
        const SharedFaceManager faces;
        zecFaceDetector detector;
        zecDetecParamFace record = faceRecord(type);
        // With a delay of 2, the first two calls only confirm that the face holds still, and the
        // third is the first to report it.
        record.newInitDelay = 2;
        // The learning frontal engine's thresholds for a face of about 120 pixels.
        record.AcceptedPointsThreshold = 4;
        record.IpQuality = 0.02;
        ASSERT_TRUE(detector.Load(0, record, L"", camera()));
        const cv::Mat frame = test::faceFrame(0, 0, 0, 0, 1.2, test::symmetricFacePortrait());
        for (int call = 1; call <= 3; ++call) {
            // The exclusion list lasts from call to call, so it is emptied to keep each search
            // free of earlier areas.
            detector.ClearExclusionAreas();
            EXPECT_EQ(detector.Detect(frame, 0, nullptr), call == 3) << call;
        }
        cv::Rect region;
        ASSERT_TRUE(detector.GetFaceRectangle(region, 320, 240));
        EXPECT_NEAR(region.x + region.width / 2, 160, 5);
        EXPECT_NEAR(region.y + region.height / 2, 120, 5);
        double R[9], t[3];
        ASSERT_TRUE(detector.ComputePose(R, t));
        // The camera: fx 500, cx 150.
        EXPECT_NEAR(500.0 * t[0] / t[2] + 150.0, region.x + region.width / 2, 1.0);
    }
}

TEST(FaceDetector, PicturesWithoutAFaceAreNotDetectedNorIsAMissingCascade) {
    // Never loaded, so it has no engine to search with, and Detect answers false.
    zecFaceDetector unloaded;
    EXPECT_FALSE(unloaded.Detect(test::noiseImage(cv::Size(320, 240), 2), 0, nullptr));

    zecFaceDetector detector;
    zecDetecParamFace record = faceRecord(2);
    ASSERT_TRUE(detector.Load(0, record, L"", camera()));
    for (const test::VisionTestImage& picture : test::visionTestImages(cv::Size(320, 240))) {
        SCOPED_TRACE(picture.name);
        EXPECT_FALSE(detector.Detect(picture.image, 0, nullptr));
    }
    EXPECT_EQ(detector.GetDetectQuality(), 0.0);
    double R[9], t[3];
    // ComputePose succeeds even when no face was found and then gives a zero translation, so
    // callers cannot take its result as proof of a detection.
    ASSERT_TRUE(detector.ComputePose(R, t));
    EXPECT_EQ(std::vector<double>(t, t + 3), std::vector<double>(3, 0.0));
    // The leftover 7 shows that the list is emptied, not merely left without additions.
    std::vector<int32_t> features{7};
    EXPECT_EQ(detector.GetFeatures(features), 0);
    EXPECT_TRUE(features.empty());
    // A uniform 33 makes a single drawn pixel detectable.
    cv::Mat untouched(240, 320, CV_8UC1, cv::Scalar(33));
    detector.RenderKeyframe(R, t, untouched);  // the frame is the face's keyframe
    EXPECT_EQ(cv::countNonZero(untouched != 33), 0);

    zecFaceDetector missing;
    zecDetecParamFace without = faceRecord(2);
    without.headCascadeClassifier = L"/nonexistent/face.xml";
    // A cascade that cannot be found does not fail Load; it shows only when Detect finds nothing.
    ASSERT_TRUE(missing.Load(1, without, L"", camera()));
    EXPECT_FALSE(missing.Detect(cv::Mat(240, 320, CV_8UC1, cv::Scalar(128)), 0, nullptr));
}

TEST(FaceDetector, TheHeadSitsOnTheLineOfSightOfTheFaceCentreAtTheDepthOfItsSize) {
    // The face as the engine's turned picture has it; the frame is 320 x 240.
    struct Case {
        int32_t rotation;
        // Quarter turns make the engine's picture 240 wide and 320 high. The rotation 1 face (60,
        // 200, 90, 90) therefore lies in the frame at x = 200 and y = 240 - 60 - 90 = 90, with its
        // centre at (245, 135).
        cv::Rect face;
    } cases[] = {{0, {110, 70, 100, 100}}, {0, {20, 130, 80, 80}}, {1, {60, 200, 90, 90}},
                 {2, {200, 30, 60, 60}},   {3, {100, 40, 120, 120}}};
    const SharedFaceManager faces;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " face " << c.face);
        zecFaceDetector detector;
        zecDetecParamFace record = faceRecord(2);
        record.faceImageRotate = uint32_t(c.rotation);
        // No adjustment and no delay: the head lies exactly on the line of sight, and the first
        // ComputeFacePose call already reports it.
        record.faceZAdjust = 0;
        record.newInitDelay = 0;
        ASSERT_TRUE(detector.Load(0, record, L"", camera()));
        // Placing the face by hand leaves out the cascade search, so the results can be held to a
        // millionth.
        faces->Engine(detector.GetHandle())->face = c.face;
        ASSERT_TRUE(detector.ComputeFacePose());

        double R[9], t[3];
        ASSERT_TRUE(detector.ComputePose(R, t));
        cv::Rect region;
        ASSERT_TRUE(detector.GetFaceRectangle(region, 320, 240));
        const zesCameraBaseParameters k = camera().current;
        EXPECT_NEAR(k.fx * t[0] / t[2] + k.px, region.x + region.width / 2.0, 1e-6);
        EXPECT_NEAR(k.fy * t[1] / t[2] + k.py, region.y + region.height / 2.0, 1e-6);
        const double focal = c.rotation % 2 == 0 ? k.fy : k.fx;  // the turned picture's vertical focal length
        // Depth follows from similar triangles. Rotation 0 with a width of 100 gives 600 * scale /
        // 100, while rotation 1 with a width of 90 gives 500 * scale / 90.
        EXPECT_NEAR(t[2], focal * record.faceScaleFactor / c.face.width, 1e-6);
        // The renderer draws at the reported pose.
        const pymProjectivePose& drawn = detector.GetRenderer()->GetProjectivePose();
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(drawn.Rotation()[i], R[i]);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(drawn.Translation()[i], t[i]);
        // The matrix wraps R without copying it. A rotation times its transpose is the identity,
        // so this catches scaled or skewed axes.
        cv::Mat rotation(3, 3, CV_64F, R);
        EXPECT_LT(cv::norm(rotation * rotation.t(), cv::Mat::eye(3, 3, CV_64F)), 1e-9);
    }
}

TEST(FaceDetector, APoseIsReportedOnlyOnceTheFaceHasHeldForTheInitialisationDelay) {
    const SharedFaceManager faces;
    zecFaceDetector detector;
    zecDetecParamFace record = faceRecord(2);
    record.newInitDelay = 2;
    ASSERT_TRUE(detector.Load(0, record, L"", camera()));
    faces->Engine(detector.GetHandle())->face = cv::Rect(110, 70, 100, 100);
    double R[9], t[3];
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_FALSE(detector.ComputeFacePose()) << frame;
        // During the delay the call still succeeds, and a depth of zero is what marks the pose as
        // not yet available.
        ASSERT_TRUE(detector.ComputePose(R, t));
        EXPECT_EQ(t[2], 0.0) << "no pose before the face has held";
    }
    EXPECT_TRUE(detector.ComputeFacePose());
    ASSERT_TRUE(detector.ComputePose(R, t));
    // The third call reports the pose at once, at the depth for a width of 100 and the vertical
    // focal length of 600.
    EXPECT_NEAR(t[2], 600.0 * record.faceScaleFactor / 100, 1e-6);
}

// One render context object serves the whole suite, while each test acquires it in SetUp. If that
// fails, the fatal assertion keeps the test body from running.
class FaceMeshRendering : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_context = new zecKfRenderContext; }
    static void TearDownTestSuite() { delete s_context; }
    void SetUp() override { ASSERT_TRUE(s_context->Acquire()) << "no offscreen OpenGL context on this machine"; }
    static zecKfRenderContext* s_context;
};
zecKfRenderContext* FaceMeshRendering::s_context = nullptr;

TEST_F(FaceMeshRendering, TheFaceModelIsDrawnAtTheHeadPoseAndGivenAsACopy) {
    // A face-sized square (180 across) in z = 0 around the model's origin.
    test::ScopedTempDir folder;
    // Four corners, one per line. The triangles sit in a second file named after the first with
    // ".tri" added, and both share the diagonal from corner 0 to corner 2. The record names only
    // the first file.
    test::writeWholeFile(folder.file("face.txt"), "-90 -90 0\n90 -90 0\n90 90 0\n-90 90 0");
    test::writeWholeFile(folder.file("face.txt.tri"), "0 1 2\n0 2 3");
    const SharedFaceManager faces;
    zecFaceDetector detector;
    zecDetecParamFace record = faceRecord(2);
    record.modelFile = folder.wfile("face.txt");
    // Equal to the square's width, so with a face 100 pixels wide the depth becomes 600 * 180 /
    // 100 = 1080.
    record.faceScaleFactor = 180;
    record.faceZAdjust = 0;
    record.newInitDelay = 0;
    ASSERT_TRUE(detector.Load(0, record, L"", camera()));
    faces->Engine(detector.GetHandle())->face = cv::Rect(110, 70, 100, 100);  // centre (160, 120)
    ASSERT_TRUE(detector.ComputeFacePose());

    zecKfRender& renderer = *detector.GetRenderer();
    ASSERT_TRUE(renderer.Render(true));
    cv::Mat grey;
    // In grey, a pixel above zero counts as drawn and zero as background.
    cv::cvtColor(renderer.GetRenderImage(), grey, cv::COLOR_BGR2GRAY);
    ASSERT_EQ(grey.size(), cv::Size(320, 240));
    // At depth 1080 the square spans 500 * 180 / 1080 = 83 pixels across and 100 down.
    for (const cv::Point inside : {cv::Point(160, 120), cv::Point(130, 80), cv::Point(190, 160)})
        EXPECT_GT(grey.at<uint8_t>(inside), 0) << inside;
    // Around its centre (160, 120) the square covers about x 118 to 202 and y 70 to 170, so 215
    // lies just past its right edge and 185 just below it.
    for (const cv::Point outside : {cv::Point(5, 5), cv::Point(215, 120), cv::Point(160, 185), cv::Point(100, 60)})
        EXPECT_EQ(grey.at<uint8_t>(outside), 0) << outside;
    const int32_t covered = cv::countNonZero(grey);
    // Ten per cent of 8300 pixels leaves room for rounding at the edges but not for a lost
    // triangle, which would halve the area.
    EXPECT_NEAR(covered, 83 * 100, 83 * 100 * 0.1);

    const std::unique_ptr<zecMesh3D> mesh = detector.GenerateMesh();
    ASSERT_NE(mesh, nullptr);
    const zecMesh3D* held = static_cast<zecKfRenderMesh3D&>(renderer).GetMesh();
    // A different object with equal contents: the caller owns the returned mesh, and the renderer
    // keeps its own.
    EXPECT_NE(mesh.get(), held);
    EXPECT_EQ(mesh->getVertexCount(), 4u);
    EXPECT_EQ(mesh->getTriangleCount(), 2u);
    EXPECT_EQ(*mesh, *held);
}

}  // namespace
}  // namespace ZE
