/*
 * Tests how the two frontal trackers judge whether a face looks straight at the camera, and how
 * they shape the head mesh. The score compares one half of the face with the mirrored other half,
 * so it is near 1 for a symmetric picture and -1 when nothing usable matches. The tests go from
 * whole frames through Detect down to zecFrontalScore on made-up textures and to single window
 * correlations. Correlation works on the picture last passed to Score, so Score has to run first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Tracker/Input/FaceTracking/zeFaceOpenCVLearningFront.h"
#include "support/zeLogCapture.h"
#include "zeFaceTestEngines.h"

namespace ZE {
namespace {

using namespace test;

class FrontalTrackers : public LoggedTest {
protected:
    ScopedTempDir dir;
};

TEST_F(FrontalTrackers, TheFrontalScoreIsHigherForTheFrontalFramesThanForTheTurnedOnes) {
    // The portrait is symmetric, so a low score for a turned face comes from the turn and not from
    // the face itself.
    const cv::Mat& portrait = symmetricFacePortrait();
    for (int kind : {KIND_FRONT, KIND_LEARNING_FRONT}) {
        SCOPED_TRACE(kindName(kind));
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(kind, dir);
        double lowestFrontal = 1.0;
        // Placed where the face's rectangle splits the face on its axis.
        for (double dx : {-32.0, 0.0, 32.0}) {
            pymFaceExclusionList claimed{};
            EXPECT_TRUE(engine->Detect(faceFrame(dx, 0, 0, 0, 1.2, portrait), claimed)) << dx;
            EXPECT_GT(engine->LastFrontalScore(), zecFaceTrackingEngine::kFrontalScore) << dx;
            lowestFrontal = std::min(lowestFrontal, engine->LastFrontalScore());
        }
        for (double yaw : {-40.0, -30.0, -20.0, 20.0, 30.0, 40.0}) {
            // The list starts empty for each frame. A face left in it by the previous frame would
            // be taken as claimed by another target and skipped.
            pymFaceExclusionList claimed{};
            engine->Detect(faceFrame(0, 0, 0, yaw, 1.2, portrait), claimed);
            // The best turned frame has to stay 0.05 below the worst frontal one, so the two
            // groups are clearly apart for both trackers.
            EXPECT_LT(engine->LastFrontalScore(), lowestFrontal - 0.05) << yaw;
        }
    }
}

TEST(FrontalScore, MirrorSymmetricTextureScoresNearOneAndOtherPicturesMinusOne) {
    cv::Mat half(60, 40, CV_8UC1);
    cv::RNG(7).fill(half, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(half, half, cv::Size(3, 3), 0.8);
    cv::Mat mirrored, symmetric, asymmetric(60, 80, CV_8UC1);
    cv::flip(half, mirrored, 1);
    // The axis lies between columns 39 and 40, the middle of the 80 columns.
    cv::hconcat(half, mirrored, symmetric);
    cv::RNG(8).fill(asymmetric, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(asymmetric, asymmetric, cv::Size(3, 3), 0.8);
    pymFaceTrackingEngine thresholds;  // 20 points, correlation 0.6, quality 0.1
    struct Case {
        const char* name;
        cv::Mat face;
        int border, side;
        double low, high;
    };
    // Equal bounds of -1 demand exactly that value, the answer when no score can be formed. The
    // slack of 1e-9 above 1 allows for rounding in a perfect correlation.
    const Case cases[] = {
        {"symmetric, learning frontal windows", symmetric, 5, 9, 0.99, 1.0 + 1e-9},
        {"symmetric, frontal windows", symmetric, 3, 5, 0.99, 1.0 + 1e-9},
        {"asymmetric", asymmetric, 5, 9, -1.0, -1.0},
        {"too small for the windows", symmetric(cv::Rect(30, 0, 20, 10)).clone(), 5, 9, -1.0, -1.0},
        {"one column", symmetric.colRange(0, 1).clone(), 5, 9, -1.0, -1.0},
        {"flat", cv::Mat(60, 80, CV_8UC1, cv::Scalar(90)), 3, 5, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zecFrontalScore scoring(c.border, c.side);
        const double score = scoring.Score(c.face, thresholds);
        EXPECT_GE(score, c.low);
        EXPECT_LE(score, c.high);
    }
    // A corner quality outside (0, 1] finds no corners.
    thresholds.ipQuality = 0.0;
    EXPECT_EQ(zecFrontalScore(5, 9).Score(symmetric, thresholds), -1.0);
}

TEST(FrontalScore, TheCorrelationIsMinusOneOnceARowLeavesTheRunningSumNegative) {
    // Left half: rows of a ramp; right half mirrored from a ramp that is the same
    // on the first rows and reversed below.
    cv::Mat face(20, 40, CV_8UC1);
    // Once the right half is mirrored back, rows 0 to 9 equal the left half, and rows 10 to 19 run
    // from 195 down to 5 where the left runs from 5 up to 195.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint8_t ramp = uint8_t(10 * x + 5), reversed = uint8_t(10 * (19 - x) + 5);
            face.at<uint8_t>(y, x) = ramp;
            face.at<uint8_t>(y, 39 - x) = y < 10 ? ramp : reversed;
        }
    }
    pymFaceTrackingEngine thresholds;
    zecFrontalScore scoring(3, 5);
    // Called for its side effect: it prepares the two halves that Correlation reads. The score
    // itself is not needed.
    scoring.Score(face, thresholds);
    EXPECT_NEAR(scoring.Correlation(10, 5), 1.0, 1e-9);   // the same window
    EXPECT_EQ(scoring.Correlation(10, 15), -1.0);         // reversed: negative from the first row
    EXPECT_EQ(scoring.Correlation(10, 11), -1.0);         // one equal row, then reversed ones
    // The window of side 5 covers rows y - 2 to y + 2. At y = 8 those are 6 to 10, so four
    // matching rows outweigh the reversed row 10 and the sum stays positive. At y = 11 they are 9
    // to 13, where the one matching row is soon outweighed.
    EXPECT_GT(scoring.Correlation(10, 8), 0.0);           // one reversed row after four equal ones
}

TEST_F(FrontalTrackers, TheHeadMeshKeepsItsFrontalProportionsWithoutCompounding) {
    for (int kind : {KIND_FRONT, KIND_LEARNING_FRONT}) {
        SCOPED_TRACE(kindName(kind));
        std::unique_ptr<zecFaceTrackingEngine> engine = faceEngine(kind, dir);
        // The rectangle is set by hand, so the pose can be computed without a Detect call.
        engine->face = cv::Rect(100, 60, 120, 120);
        const zecMesh3D original = headMesh();
        zecMesh3D mesh = headMesh();
        pymProjectivePose pose = faceCamera();
        // Scaling the already scaled mesh would give 0.9 x 0.9 x 0.9 = 0.729 across after three
        // calls; the vertices are expected at 0.9 times the original.
        for (int call = 0; call < 3; ++call) engine->ComputePose(pose, &mesh);
        EXPECT_EQ(engine->MeshScale(), (std::array<double, 3>{0.9, 1.1, 1.0}));
        for (uint32_t k = 0; k < mesh.getVertexCount(); ++k) {
            EXPECT_NEAR(mesh.getVertices()[k][0], 0.9 * original.getVertices()[k][0], 1e-9) << k;
            EXPECT_NEAR(mesh.getVertices()[k][1], 1.1 * original.getVertices()[k][1], 1e-9) << k;
            EXPECT_NEAR(mesh.getVertices()[k][2], original.getVertices()[k][2], 1e-9) << k;
        }
    }
}

}  // namespace
}  // namespace ZE
