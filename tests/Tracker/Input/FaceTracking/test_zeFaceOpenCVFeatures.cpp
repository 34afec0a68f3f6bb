/*
 * Tests the face tracker that locates eyes and a mouth or nose inside the face and fits a head
 * mesh to them. Detect fills the face rectangle and the feature points from a frame, and
 * ComputePose then turns those points into a roll, a mesh scale and a pose, so it has to come
 * second. Each Detect call gets an empty list of claimed faces. Most tests take a ready engine
 * from the fixture; the last one loads the cascades and the feature file step by step to see when
 * the tracker becomes ready.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tracker/Input/FaceTracking/zeFaceOpenCVFeatures.h"
#include "support/zeLogCapture.h"
#include "zeFaceTestEngines.h"

namespace ZE {
namespace {

using namespace test;

class FeaturesTracker : public LoggedTest {
protected:
    std::unique_ptr<zecFaceOpenCVFeatures> tracker() {
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(KIND_FEATURES, dir);
        // The factory returns the base type. The cast relies on KIND_FEATURES yielding this class,
        // and release() passes ownership on, so the engine is still freed exactly once.
        return std::unique_ptr<zecFaceOpenCVFeatures>(static_cast<zecFaceOpenCVFeatures*>(engine.release()));
    }
    ScopedTempDir dir;
};

TEST_F(FeaturesTracker, TheEyeSearchFindsBothEyesAndTheRollFollowsTheTurnedFace) {
    struct Case {
        double roll;  // degrees, counter-clockwise as seen
        int sign;
    };
    for (const Case& c : {Case{0, 0}, Case{8, 1}, Case{-8, -1}, Case{14, 1}, Case{-14, -1}}) {
        SCOPED_TRACE(testing::Message() << "face turned by " << c.roll);
        // A new engine for each angle keeps the state of one face from influencing the next.
        std::unique_ptr<zecFaceOpenCVFeatures> engine = tracker();
        pymFaceExclusionList claimed{};
        ASSERT_TRUE(engine->Detect(faceFrame(0, 0, c.roll), claimed));
        const cv::Rect& f = engine->face;
        // Right and left are as seen in the picture: the right-eye point has the larger x.
        EXPECT_TRUE(engine->rightEyeFound && engine->leftEyeFound && engine->mouthFound);
        // The right-eye point in the face's right half, the left-eye point in its left half, both above the mouth.
        EXPECT_GT(engine->rightEyePoint.x, f.x + f.width / 2);
        EXPECT_LT(engine->leftEyePoint.x, f.x + f.width / 2);
        EXPECT_GT(engine->rightEyePoint.x - engine->leftEyePoint.x, f.width / 4);
        for (const cv::Point& eye : {engine->rightEyePoint, engine->leftEyePoint}) {
            EXPECT_GT(eye.y, f.y);
            EXPECT_LT(eye.y, engine->mouthPoint.y);
        }
        EXPECT_GT(engine->mouthPoint.y, f.y + f.height / 2);

        zecMesh3D mesh = headMesh();
        pymProjectivePose pose = faceCamera();
        engine->ComputePose(pose, &mesh);
        // For an upright face the small measured roll may have either sign, so just its size is
        // bounded. For the others the sign is checked as well as the angle, within 0.12 radians,
        // about 7 degrees.
        if (c.sign == 0) {
            EXPECT_LT(std::fabs(engine->roll), 0.1);
        } else {
            EXPECT_EQ(engine->roll > 0, c.sign > 0) << engine->roll;
            EXPECT_NEAR(engine->roll, c.roll * CV_PI / 180.0, 0.12);
        }
    }
}

TEST(FeaturesTrackerRoll, TheRollOfTheLineBetweenTheEyes) {
    struct Case {
        cv::Point right, left;
        double roll;
    };
    // All sloping cases are 40 pixels across and 10 down or up. Since y grows downwards, a left
    // eye 10 pixels lower at smaller x gives a positive roll.
    const double t = std::atan(10.0 / 40.0);
    const Case cases[] = {
        {{100, 50}, {60, 50}, 0.0},   // level
        {{100, 50}, {60, 60}, t},     // left eye lower
        {{100, 50}, {60, 40}, -t},    // left eye higher
        {{60, 50}, {100, 60}, -t},    // the points the other way round
        {{60, 50}, {100, 40}, t},
        {{60, 50}, {60, 80}, -CV_PI / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.right << " " << c.left);
        // The roll follows the slope of the line, not its direction, so exchanging the two points
        // gives the same angle. Points one above the other give -90 degrees instead of a division
        // by zero.
        EXPECT_NEAR(zecFaceOpenCVFeatures::EyeRoll(c.right, c.left), c.roll, 1e-12);
    }
}

TEST_F(FeaturesTracker, TheHeadMeshIsFittedToTheFeaturesAndTheFitDoesNotCompound) {
    std::unique_ptr<zecFaceOpenCVFeatures> engine = tracker();
    const zecMesh3D original = headMesh();
    zecMesh3D mesh = headMesh();
    pymProjectivePose pose = faceCamera();
    // Three fits in a row on the same mesh: if each one scaled the result of the one before, the
    // vertices would drift away from scale times original, which is compared below.
    for (int call = 0; call < 3; ++call) {
        pymFaceExclusionList claimed{};
        ASSERT_TRUE(engine->Detect(faceFrame(10, 4), claimed));
        engine->ComputePose(pose, &mesh);
    }
    const std::array<double, 3> scale = engine->MeshScale();
    EXPECT_GT(scale[0], 0.5);
    EXPECT_LT(scale[0], 2.0);
    EXPECT_GT(scale[1], 0.5);
    EXPECT_LT(scale[1], 2.0);
    // Depth has no measurement of its own and takes the vertical scale.
    EXPECT_EQ(scale[2], scale[1]);
    for (uint32_t k = 0; k < mesh.getVertexCount(); ++k) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(mesh.getVertices()[k][a], scale[size_t(a)] * original.getVertices()[k][a], 1e-9) << k;
        }
    }
    // The distance comes from the eyes' spacing (64 in the mesh), so the x scale
    // stays 1; the y scale brings the mesh's eyes-to-mouth height (75) onto the
    // picture's at that distance.
    double R[9], t[3];
    pose.GetRotationTranslation(R, t);
    const double spacing = engine->rightEyePoint.x - engine->leftEyePoint.x;
    // Pinhole distance at focal length 400: eyes 64 units apart in the mesh and 40 pixels apart in
    // the picture would be 64 x 400 / 40 = 640 away.
    EXPECT_NEAR(t[2], 64.0 * 400.0 / spacing, 1e-6);
    EXPECT_NEAR(scale[0], 1.0, 0.03);
    const double height = engine->mouthPoint.y - (engine->rightEyePoint.y + engine->leftEyePoint.y) / 2.0;
    // The pixel height is turned back into mesh units at that distance. With 50 pixels at 640, 50
    // x 640 / 400 = 80, and 80 / 75 gives a scale of about 1.07.
    EXPECT_NEAR(scale[1], height * t[2] / 400.0 / 75.0, 0.03);
}

TEST_F(FeaturesTracker, PosesNeedAMeshHoldingTheFeatureVerticesAndEyesApart) {
    std::unique_ptr<zecFaceOpenCVFeatures> engine = tracker();
    pymFaceExclusionList claimed{};
    ASSERT_TRUE(engine->Detect(faceFrame(0, 0), claimed));
    pymProjectivePose pose = faceCamera();
    EXPECT_FALSE(engine->ComputePose(pose, nullptr));
    zecMesh3D small(5, 0, 0);  // the eyes' vertices reach 7
    EXPECT_FALSE(engine->ComputePose(pose, &small));
    zecMesh3D mesh = headMesh();
    // Eyes at the same x have no spacing, and the distance is a division by that spacing, so no
    // pose can be given.
    engine->leftEyePoint.x = engine->rightEyePoint.x;
    EXPECT_FALSE(engine->ComputePose(pose, &mesh));
    // The refused calls must not have touched the scale.
    EXPECT_EQ(engine->MeshScale(), (std::array<double, 3>{1.0, 1.0, 1.0}));
}

TEST_F(FeaturesTracker, AMissingCascadeOrFeatureFileIsAFatalErrorAndLeavesTheTrackerUnready) {
    {
        zecFaceOpenCVFeatures engine;
        engine.LoadCascade(kHeadCascade);
        // The head cascade alone is not enough: the feature file and the cascades for the features
        // are needed as well.
        EXPECT_FALSE(engine.IsDetectorReady());
        EXPECT_FALSE(engine.SetIndicePointsFeatures(L""));
        writeWholeFile(dir.file("mouth.txt"), kHeadFeatures);
        ASSERT_TRUE(engine.SetIndicePointsFeatures(dir.wfile("mouth.txt")));
        EXPECT_FALSE(engine.NoseMode());
        EXPECT_EQ(log.listener.containing("The parameter 'indicePointFeature' in section [FACE_TRACKING] is not "
                                          "filled correctly")
                      .size(),
                  1u);
        engine.SetREyeClassifierName(kEyeCascade);
        engine.SetLEyeClassifierName(L"no_such_cascade.xml");
        engine.SetMouthClassifierName(kMouthCascade);
        EXPECT_EQ(log.listener.containing("ERR_CONFIG_FILE").size(), 1u);
        EXPECT_FALSE(engine.IsDetectorReady());
        // A failed load is not final. Setting a name that can be loaded completes the set, and the
        // tracker becomes ready without starting again.
        engine.SetLEyeClassifierName(kEyeCascade);
        EXPECT_TRUE(engine.IsDetectorReady());
        EXPECT_EQ(engine.leftEyeClassifier, kEyeCascade);
    }
    {
        // Equal mouth corners: the nose stands for the mouth, and its cascade is needed instead.
        writeWholeFile(dir.file("nose.txt"), "Rmouth 8 Lmouth 8 Nose 8 Reye 0 1 2 3 Leye 4 5 6 7");
        zecFaceOpenCVFeatures engine;
        engine.LoadCascade(kHeadCascade);
        engine.SetREyeClassifierName(kEyeCascade);
        engine.SetLEyeClassifierName(kEyeCascade);
        engine.SetMouthClassifierName(kMouthCascade);
        ASSERT_TRUE(engine.SetIndicePointsFeatures(dir.wfile("nose.txt")));
        EXPECT_TRUE(engine.NoseMode());
        // The mouth cascade does not count in this mode; readiness waits for the nose cascade.
        EXPECT_FALSE(engine.IsDetectorReady());
        engine.SetNoseClassifierName(kEyeCascade);  // no nose cascade is installed: the eye's stands in
        EXPECT_TRUE(engine.IsDetectorReady());
        pymFaceExclusionList claimed{};
        // The result is kept rather than asserted, because an eye cascade may or may not respond
        // to a nose. What is tested is that it agrees with the three found flags.
        const bool found = engine.Detect(faceFrame(0, 0), claimed);
        EXPECT_FALSE(engine.mouthFound);  // not searched
        EXPECT_EQ(found, engine.rightEyeFound && engine.leftEyeFound && engine.noseFound);
        if (engine.noseFound) {
            const cv::Rect& f = engine.face;
            // The middle third of the face, widened by 20 pixels on each side: for a face at x 100
            // and 120 wide, columns 120 to 199.
            const cv::Rect region(f.x + f.width / 3 - 20, f.y + f.height / 3 - 20, f.width / 3 + 40, f.height / 3 + 40);
            EXPECT_TRUE(region.contains(engine.nosePoint));
        }
    }
}

}  // namespace
}  // namespace ZE
