// The trackball against its formulas, each checked with rotations built here
// by OpenCV (Rodrigues) rather than by the tracker's own maths.

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "Tracker/DOZ/Display/zeDOZ_Trackball.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace {

constexpr int kWidth = 640, kHeight = 480;

cv::Matx33d rotationAbout(const cv::Vec3d& axis, double angle) {
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(axis * angle), R);
    return R;
}

// R = Rz(-a3) Ry(-a2) Rx(-a1): the rotation the tracker's angle triples stand for.
cv::Matx33d anglesRotation(double a1, double a2, double a3) {
    return rotationAbout({0, 0, 1}, -a3) * rotationAbout({0, 1, 0}, -a2) * rotationAbout({1, 0, 0}, -a1);
}

cv::Matx33d rotationOf(const pymProjectivePose& pose) {
    double R[9], t[3];
    pose.GetRotationTranslation(R, t);
    return cv::Matx33d(R);
}

// The camera's rotation in the inverse pose (the transpose of the pose's rotation).
cv::Matx33d inverseRotationOf(const pymProjectivePose& pose) { return rotationOf(pose).t(); }

cv::Vec3d inversePositionOf(const pymProjectivePose& pose) {
    zesPoseAngles inverse;
    pose.GetInversePose(inverse);
    return {inverse.x, inverse.y, inverse.z};
}

void expectNear(const cv::Matx33d& got, const cv::Matx33d& want, double tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.val[i], want.val[i], tolerance) << "element " << i;
}

class TrackballTest : public ::testing::Test {
protected:
    void SetUp() override {
        const cv::Matx33d R = anglesRotation(0.1, -0.2, 0.3);
        const double t[3] = {0.5, -0.3, 4.0};
        start.SetRotationTranslation(R.val, t);
    }
    pymProjectivePose Dragged(bool inverse, void (zecDOZ_Trackball::*move)(int32_t, int32_t), int x, int y) {
        ball.SetInverseMode(inverse);
        ball.BeginDrag(300, 200, start, kWidth, kHeight);
        (ball.*move)(x, y);
        pymProjectivePose pose(start);
        ball.ApplyToPose(pose);
        return pose;
    }
    pymProjectivePose start;
    zecDOZ_Trackball ball;
};

TEST_F(TrackballTest, ResetAndDefaults) {
    EXPECT_FALSE(ball.IsInverseMode());
    EXPECT_FLOAT_EQ(ball.GetSensitivity(), 1.0f);
    ball.SetInverseMode(true);
    ball.SetSensitivity(3.0f);
    ball.Locks().roll = true;
    ball.Reset();
    EXPECT_FALSE(ball.IsInverseMode());
    EXPECT_FLOAT_EQ(ball.GetSensitivity(), 1.0f);
    EXPECT_FALSE(ball.Locks().roll);
}

TEST_F(TrackballTest, ADragWithoutMotionGivesThePoseBack) {
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverse" : "direct");
        for (auto move : {&zecDOZ_Trackball::Pan, &zecDOZ_Trackball::Rotate, &zecDOZ_Trackball::Zoom}) {
            const pymProjectivePose pose = Dragged(inverse, move, 300, 200);
            expectNear(rotationOf(pose), rotationOf(start), 1e-6);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose.Translation()[i], start.Translation()[i], 1e-6);
        }
    }
}

TEST_F(TrackballTest, CentreFollowsTheTarget) {
    ball.BeginDrag(10, 10, start, kWidth, kHeight);
    // (0.5 x 1.25 / 4 x 640 + 320, -0.3 x 1.6 / 4 x 480 + 240)
    EXPECT_EQ(ball.CentreX(), 420);
    EXPECT_EQ(ball.CentreY(), 182);
    pymProjectivePose behind(start);
    behind.SetTranslation(0.5, -0.3, -1.0);
    ball.BeginDrag(10, 10, behind, kWidth, kHeight);
    EXPECT_EQ(ball.CentreX(), 320);
    EXPECT_EQ(ball.CentreY(), 240);
}

// Pan and zoom: the translation each formula gives, with the rotation kept.
TEST_F(TrackballTest, PanAndZoomMoveTheTranslation) {
    struct Case {
        const char* name;
        bool inverse;
        void (zecDOZ_Trackball::*move)(int32_t, int32_t);
        int x, y;
        cv::Vec3d want;  // the pose's translation (direct) or the camera position (inverse)
    };
    const cv::Vec3d camera = inversePositionOf(start);
    const Case cases[] = {
        // x + |0.85 z| dx / w, y + |0.62 z| dy / h
        {"direct pan", false, &zecDOZ_Trackball::Pan, 364, 248, {0.5 + 3.4 * 64 / 640, -0.3 + 2.48 * 48 / 480, 4.0}},
        // z + 0.5 dy
        {"direct zoom", false, &zecDOZ_Trackball::Zoom, 300, 260, {0.5, -0.3, 4.0 + 30.0}},
        // x + 10 dx / w, y + 10 dy / h
        {"inverse pan", true, &zecDOZ_Trackball::Pan, 364, 248, camera + cv::Vec3d(1.0, 1.0, 0.0)},
        // z + 10 (start y - y) / h: vertical motion moves the camera along z
        {"inverse zoom", true, &zecDOZ_Trackball::Zoom, 302, 152, camera + cv::Vec3d(0.0, 0.0, 1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pymProjectivePose pose = Dragged(c.inverse, c.move, c.x, c.y);
        const cv::Vec3d got = c.inverse ? inversePositionOf(pose) : cv::Vec3d(pose.Translation());
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << "axis " << i;
        expectNear(rotationOf(pose), rotationOf(start), 1e-6);
    }
}

TEST_F(TrackballTest, LocksAndSensitivity) {
    ball.Locks().panX = true;
    pymProjectivePose pose = Dragged(false, &zecDOZ_Trackball::Pan, 364, 248);
    EXPECT_DOUBLE_EQ(pose.Translation()[0], 0.5) << "x locked";
    EXPECT_NEAR(pose.Translation()[1], -0.3 + 2.48 * 0.1, 1e-9);
    ball.Locks() = {};
    ball.Locks().zoom = true;
    pose = Dragged(false, &zecDOZ_Trackball::Zoom, 300, 260);
    EXPECT_DOUBLE_EQ(pose.Translation()[2], 4.0) << "zoom locked";
    ball.Locks() = {};
    ball.SetSensitivity(2.0f);
    pose = Dragged(false, &zecDOZ_Trackball::Zoom, 300, 260);
    EXPECT_NEAR(pose.Translation()[2], 4.0 + 60.0, 1e-9);
}

// Rotations in inverse mode: the drag turns the camera (R_camera := R_drag R_camera).
TEST_F(TrackballTest, InverseRotationsTurnTheCamera) {
    struct Case {
        const char* name;
        void (zecDOZ_Trackball::*move)(int32_t, int32_t);
        int x, y;
        cv::Matx33d drag;
    };
    const Case cases[] = {
        // angles (-(sy - y) / h x 2, -(sx - x) / w x 2, 0)
        {"rotate", &zecDOZ_Trackball::Rotate, 364, 248, anglesRotation(-(200.0 - 248) / 480 * 2, -(300.0 - 364) / 640 * 2, 0)},
        // horizontal motion of a zoom drag rolls about z by dx / w x 2
        {"roll", &zecDOZ_Trackball::Zoom, 396, 210, rotationAbout({0, 0, 1}, 96.0 / 640 * 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pymProjectivePose pose = Dragged(true, c.move, c.x, c.y);
        expectNear(inverseRotationOf(pose), c.drag * inverseRotationOf(start), 1e-5);
        const cv::Vec3d got = inversePositionOf(pose), want = inversePositionOf(start);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "the camera stays where it was";
    }
    ball.Locks().roll = true;
    const pymProjectivePose locked = Dragged(true, &zecDOZ_Trackball::Zoom, 396, 210);
    expectNear(rotationOf(locked), rotationOf(start), 1e-6);
}

// A direct drag through the centre turns the target about one axis only: a
// horizontal drag about the camera's vertical axis, a vertical one about its horizontal axis.
TEST_F(TrackballTest, DirectRotationTurnsAboutTheAxisAcrossTheDrag) {
    struct Case {
        int x, y;
        cv::Vec3d axis;
    };
    for (const Case& c : {Case{480, 182, {0, 1, 0}}, Case{420, 262, {1, 0, 0}}}) {
        ball.SetInverseMode(false);
        ball.BeginDrag(420, 182, start, kWidth, kHeight);
        ball.Rotate(c.x, c.y);
        pymProjectivePose pose(start);
        ball.ApplyToPose(pose);
        cv::Vec3d turn;
        cv::Rodrigues(cv::Mat(rotationOf(pose) * rotationOf(start).t()), turn);
        ASSERT_GT(cv::norm(turn), 0.05);
        EXPECT_NEAR(std::fabs(turn.dot(c.axis)) / cv::norm(turn), 1.0, 1e-4) << turn;
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(pose.Translation()[i], start.Translation()[i]);
    }
}

TEST_F(TrackballTest, GetPoseGivesTheTranslationAndTheStartAngles) {
    ball.BeginDrag(300, 200, start, kWidth, kHeight);
    ball.Pan(364, 248);
    double pose[6];
    ball.GetPose(pose);
    EXPECT_NEAR(pose[0], 0.5 + 0.34, 1e-9);
    EXPECT_NEAR(pose[1], -0.3 + 0.248, 1e-9);
    EXPECT_NEAR(pose[2], 4.0, 1e-9);
    // The angles that give the start rotation back.
    expectNear(anglesRotation(pose[3], pose[4], pose[5]), rotationOf(start), 1e-6);
}

}  // namespace
}  // namespace ZE
