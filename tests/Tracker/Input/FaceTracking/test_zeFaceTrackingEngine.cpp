#include <gtest/gtest.h>

#include <cmath>

#include "Tracker/Input/FaceTracking/zeFaceTrackingEngine.h"
#include "support/zeLogCapture.h"
#include "zeFaceTestEngines.h"

namespace ZE {
namespace {

using namespace test;

class FaceTrackers : public LoggedTest {
protected:
    ScopedTempDir dir;
};

TEST_F(FaceTrackers, EachKindFollowsTheMovingFaceAndDeliversAPoseOnceItStaysStill) {
    // At this program's exit the leak checker's tracer crashes on the thread-local
    // storage of a library the four engines loaded and unloaded.
    KELVRA_SKIP_UNDER_SANITIZERS("the leak checker cannot end this run");
    const cv::Mat& frontal = symmetricFacePortrait();
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kindName(kind));
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(kind, dir);
        ASSERT_TRUE(engine->IsDetectorReady());
        zecMesh3D mesh = headMesh();
        pymProjectivePose pose = faceCamera();
        for (int call = 1; call <= 3; ++call) {
            pymFaceExclusionList claimed{};
            ASSERT_TRUE(engine->Detect(faceFrame(-30, -6, 0, 0, 1.2, frontal), claimed)) << call;
            EXPECT_EQ(engine->ComputePose(pose, &mesh), call == 3) << call;
        }
        EXPECT_EQ(engine->state, pymFaceTrackingEngine::STATE_STABLE);

        // Where the pose puts the head: the face rectangle's centre for the
        // rectangle pose; the fitted mesh's origin for the features tracker.
        const double poseTolerance = kind == KIND_FEATURES ? 15.0 : 1.0;
        for (int step = 0; step < 8; ++step) {
            const double dx = -32 + 8 * step, dy = -8 + 2 * step;
            SCOPED_TRACE(testing::Message() << "face moved by " << dx << ", " << dy);
            pymFaceExclusionList claimed{};
            ASSERT_TRUE(engine->Detect(faceFrame(dx, dy, 0, 0, 1.2, frontal), claimed));
            const cv::Point2d found = faceCentre(engine->face), truth = kFrameCentre + cv::Point2d(dx, dy);
            EXPECT_NEAR(found.x, truth.x, 5.0);
            EXPECT_NEAR(found.y, truth.y, 5.0);
            EXPECT_EQ(claimed[0], engine->face);
            EXPECT_TRUE(claimed[1].empty());
            engine->ComputePose(pose, &mesh);
            const cv::Point2d placed = projectedPosition(pose);
            EXPECT_NEAR(placed.x, found.x, poseTolerance);
            EXPECT_NEAR(placed.y, found.y, poseTolerance);
            // 180 units wide at focal 400: a face of 100 to 135 pixels lies between 530 and 720.
            EXPECT_GT(pose.Translation()[2], 500.0);
            EXPECT_LT(pose.Translation()[2], 760.0);
        }
    }
}

TEST_F(FaceTrackers, SearchWindowsAndTheMaxFaceSizeDependOnTheKind) {
    struct Case {
        const char* name;
        int kind;
        double scale;
        int maxWidth;
        bool found;
        int state;
    };
    const int lost = pymFaceTrackingEngine::STATE_LOST, untouched = pymFaceTrackingEngine::STATE_NEW;
    const Case cases[] = {
        // A face of about 44 pixels: the plain tracker's windows start at 40 and
        // find it (too narrow for the min face size 60); the others start at 60.
        {"plain, small face", KIND_PLAIN, 0.42, 400, false, lost},
        {"frontal, small face", KIND_FRONT, 0.42, 400, false, untouched},
        {"learning frontal, small face", KIND_LEARNING_FRONT, 0.42, 400, false, untouched},
        {"features, small face", KIND_FEATURES, 0.42, 400, false, untouched},
        // A face of about 125 pixels against a max face size of 100.
        {"plain, wide face", KIND_PLAIN, 1.2, 100, false, lost},
        {"learning frontal, wide face", KIND_LEARNING_FRONT, 1.2, 100, false, lost},
        {"frontal, wide face", KIND_FRONT, 1.2, 100, true, untouched},
        {"features, wide face", KIND_FEATURES, 1.2, 100, true, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(c.kind, dir);
        engine->maxFaceWidth = c.maxWidth;
        pymFaceExclusionList claimed{};
        EXPECT_EQ(engine->Detect(faceFrame(0, 0, 0, 0, c.scale, symmetricFacePortrait()), claimed), c.found);
        EXPECT_EQ(engine->state, c.state);
    }
}

TEST_F(FaceTrackers, FacesClaimedByOtherTargetsAreSkipped) {
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kindName(kind));
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(kind, dir);
        pymFaceExclusionList claimed{};
        claimed[0] = cv::Rect(140, 100, 40, 40);  // around the face's centre
        EXPECT_FALSE(engine->Detect(faceFrame(0, 0), claimed));
        EXPECT_EQ(engine->state, pymFaceTrackingEngine::STATE_LOST);
        EXPECT_TRUE(claimed[1].empty());
    }
}

TEST_F(FaceTrackers, QuarterTurnsKeepPitchFirstForThePlainTrackerAndPutYawFirstForTheOthers) {
    // Camera 320 x 240, principal point (150, 110), fx 500, fy 600; face size 180,
    // face Z adjust 20; a 100-pixel face lies at 900. Worked out by hand.
    const double pi = CV_PI;
    const double a1 = std::atan(165.0 / 900.0), b1 = std::atan(0.1);  // rotation 1: X 165, Y 90
    const double a3 = std::atan(210.0 / 900.0), b3 = std::atan(0.08); // rotation 3: X 210, Y -72
    struct Case {
        const char* name;
        int kind, rotation;
        cv::Rect face;
        double x, y, z, angle1, angle2, angle3;
    };
    const Case cases[] = {
        {"plain, clockwise", KIND_PLAIN, 1, {190, 150, 100, 100}, 70, -165, 900, b1 - pi, -a1, pi / 2},
        {"frontal, clockwise", KIND_FRONT, 1, {190, 150, 100, 100}, 70, -165, 900, a1 - pi, b1, pi / 2},
        {"learning frontal, clockwise", KIND_LEARNING_FRONT, 1, {190, 150, 100, 100}, 70, -165, 900, a1 - pi, b1,
         pi / 2},
        {"plain, counter-clockwise", KIND_PLAIN, 3, {200, 80, 100, 100}, 92, 210, 900, -b3 - pi, -a3, -pi / 2},
        {"frontal, counter-clockwise", KIND_FRONT, 3, {200, 80, 100, 100}, 92, 210, 900, -a3 - pi, b3, -pi / 2},
        // X -43.2, Y -36.
        {"plain, half turn", KIND_PLAIN, 2, {100, 60, 100, 100}, 43.2, 56, 1080, std::atan(1.0 / 30.0) - pi,
         -std::atan(0.04), pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(c.kind, dir);
        engine->verticalAdjust = 20;
        engine->imageRotation = c.rotation;
        engine->face = c.face;
        zesCameraBaseParameters parameters{0, 320, 240, 150, 110, 500, 600};
        pymProjectivePose pose, expected;
        pose.SetCameraParameters(parameters);
        expected.SetCameraParameters(parameters);
        engine->ComputePose(pose, nullptr);
        expected.SetPoseFromAngles(c.x, c.y, c.z, c.angle1, c.angle2, c.angle3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pose.Translation()[k], expected.Translation()[k], 1e-6) << k;
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(pose.Rotation()[k], expected.Rotation()[k], 1e-9) << k;
    }
}

TEST_F(FaceTrackers, AQuarterTurnedCameraFindsTheUprightFace) {
    cv::Mat turned;
    cv::rotate(faceFrame(20, 0, 0, 0, 1.2, symmetricFacePortrait()), turned, cv::ROTATE_90_COUNTERCLOCKWISE);  // 240 x 320
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kindName(kind));
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(kind, dir);
        engine->imageRotation = 1;  // a quarter turn clockwise sets it upright again
        pymFaceExclusionList claimed{};
        ASSERT_TRUE(engine->Detect(turned, claimed));
        EXPECT_EQ(engine->TurnedFrame().size(), kFrameSize);
        EXPECT_NEAR(faceCentre(engine->face).x, 180.0, 5.0);
        EXPECT_NEAR(faceCentre(engine->face).y, 120.0, 5.0);
    }
}

}  // namespace
}  // namespace ZE
