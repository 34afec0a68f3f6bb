// The projective pose against OpenCV's own projection (python cv2), the angle
// convention and its gimbal cases, the camera scaling and the OpenGL matrices.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// The principal point is the exact centre (768 / 2, 576 / 2) and both focal lengths are equal,
// which keeps the expected values of the scaling test easy to derive by hand.
zesCameraBaseParameters camera768() {
    zesCameraBaseParameters camera;
    camera.width = 768;
    camera.height = 576;
    camera.px = 384.0;
    camera.py = 288.0;
    camera.fx = camera.fy = 665.1;
    return camera;
}

// Compares nine elements stored row by row, so element i is row i / 3, column i % 3. A mismatch
// does not stop the loop, so one failure message per wrong element shows the pattern of the error.
void expectSameRotation(const double* a, const double* b, double tolerance, const std::string& what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

TEST(pymProjectivePose, ProjectsLikeOpenCVOnRandomPosesAndPoints) {
    // A fixed seed repeats the same 200 poses on each run, so a reported pose number can be
    // investigated again.
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Points lie in the cube of half-width 1, at most about 1.73 from the model origin. With a
    // depth of at least 4 they stay more than 2.2 in front of the camera under any rotation, so no
    // division comes near zero.
    std::uniform_real_distribution<double> depth(4.0, 12.0);
    std::uniform_real_distribution<double> focal(200.0, 1200.0);
    std::uniform_real_distribution<double> centre(100.0, 500.0);

    test::ScopedTempDir folder;
    std::vector<pymProjectivePose> poses(200);
    std::vector<std::vector<double>> points(poses.size());
    std::ofstream input(folder.file("poses.txt"));
    // Seventeen significant digits bring a double back unchanged from text. Fewer would feed the
    // script slightly different poses and use up the 1e-9 pixel tolerance.
    input.precision(17);
    for (size_t i = 0; i < poses.size(); ++i) {
        zesCameraBaseParameters camera;
        camera.width = 640;
        camera.height = 480;
        camera.fx = focal(random);
        camera.fy = focal(random);
        camera.px = centre(random);
        camera.py = centre(random);
        poses[i].SetCameraParameters(camera);
        // The middle angle is halved to stay within a quarter turn either way, which already
        // reaches every rotation when the other two cover a full turn.
        poses[i].SetPoseFromAngles(unit(random), unit(random), depth(random), angle(random), angle(random) / 2.0,
                                   angle(random));
        double R[9], t[3];
        // The reference gets the matrix and translation read back from the pose, not the angles,
        // so this test checks projection alone and is independent of the angle convention.
        poses[i].GetRotationTranslation(R, t);
        for (double v : R) input << v << ' ';
        for (double v : t) input << v << ' ';
        // Each pose is one line of 40 numbers: 9 for R, 3 for t, 4 intrinsics in the order fx, fy,
        // px, py, then 24 coordinates for 8 points. The script relies on this order.
        input << camera.fx << ' ' << camera.fy << ' ' << camera.px << ' ' << camera.py;
        for (int p = 0; p < 3 * 8; ++p) {
            points[i].push_back(unit(random));
            input << ' ' << points[i].back();
        }
        input << '\n';
    }
    // Closing flushes the buffered text. The script runs while this stream object is still alive,
    // so without this it could read a truncated file.
    input.close();

    const test::CommandResult run =
        test::runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/tracker_projection_reference.py " +
                         folder.file("poses.txt") + " " + folder.file("expected.txt"));
    ASSERT_EQ(0, run.exitCode) << run.output;

    std::ifstream expected(folder.file("expected.txt"));
    std::string line;
    double worst = 0.0;
    for (size_t i = 0; i < poses.size(); ++i) {
        ASSERT_TRUE(std::getline(expected, line)) << "pose " << i;
        std::istringstream values(line);
        // 24 coordinates make 8 points, hence 16 projected values to compare with one line of the
        // reference.
        const int count = static_cast<int>(points[i].size() / 3);
        std::vector<double> projected(2 * count);
        poses[i].ProjectPoints(projected.data(), points[i].data(), count);
        for (int k = 0; k < 2 * count; ++k) {
            double reference;
            ASSERT_TRUE(values >> reference);
            // The worst difference is only recorded in the test report; the expectation below
            // decides whether the test passes.
            worst = std::max(worst, std::fabs(reference - projected[k]));
            EXPECT_NEAR(reference, projected[k], 1e-9) << "pose " << i << " value " << k;
        }
    }
    RecordProperty("worst_pixel_difference", std::to_string(worst));
}

TEST(pymProjectivePose, AnglesComeBackAwayFromGimbalLock) {
    std::mt19937_64 random(7);
    // The interval starts just above -pi because -pi and +pi are the same rotation, and the
    // recovered angle could come back with the other sign.
    std::uniform_real_distribution<double> xz(-M_PI + 1e-6, M_PI);
    // The margin keeps |R20| at or below cos(0.02), about 0.9998. That is under the 0.9999 limit
    // of the gimbal branch, where x is forced to zero and the original angles cannot be recovered.
    std::uniform_real_distribution<double> y(-M_PI / 2 + 0.02, M_PI / 2 - 0.02);
    for (int i = 0; i < 500; ++i) {
        const double a[3] = {xz(random), y(random), xz(random)};
        zeMatrix3d R;
        eulerAnglesToRotationMatrix(R, a[0], a[1], a[2]);
        zeVec3d back;
        rotationMatrixToEulerAngles(back, R);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], back[k], 1e-9) << "case " << i << " angle " << k;

        pymProjectivePose pose;
        pose.SetPoseFromAngles(0.5, -0.25, 5.0, a[0], a[1], a[2]);
        double t[3], angles[3];
        pose.GetPoseAsAngles(t, angles);
        // The angle form negates on the way in and again on the way out, so this round trip cannot
        // reveal the sign convention. The next test pins it down.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], angles[k], 1e-9) << "case " << i << " angle form " << k;
    }
}

TEST(pymProjectivePose, TheConventionIsRzRyRxWithNegatedAnglesInTheAngleForm) {
    const double a = 0.7;
    pymProjectivePose pose;
    pose.SetPoseFromAngles(0.0, 0.0, 5.0, a, 0.0, 0.0);
    const double rx[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};  // Rx(-a)
    expectSameRotation(rx, pose.Rotation(), 1e-15, "Rx(-a)");

    // R = Rz(z)·Ry(y)·Rx(x) built from the three elementary rotations.
    const double x = 0.3, y = -0.4, z = 1.1;
    const double Rx[9] = {1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)};
    const double Ry[9] = {std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    const double Rz[9] = {std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1};
    double RyRx[9], expected[9];
    // The output comes first, then the left and right factors. Rx is the rightmost factor, so it
    // acts first on a point.
    multiplyMatrix3d(RyRx, Ry, Rx);
    multiplyMatrix3d(expected, Rz, RyRx);
    zeMatrix3d R;
    eulerAnglesToRotationMatrix(R, x, y, z);
    expectSameRotation(expected, R, 1e-15, "Rz Ry Rx");
}

TEST(pymProjectivePose, GimbalCasesForceYAndZeroX) {
    // r20 is the bottom-left element of R, equal to -sin(y), which is why a positive r20 goes with
    // a negative y. The pairs lie on both sides of the limit: 0.9999 itself still takes the
    // ordinary branch.
    struct Case {
        double r20;
        double y;
        bool gimbal;
    };
    const Case cases[] = {
        {0.99995, -M_PI / 2, true},
        {-0.99995, M_PI / 2, true},
        {0.9999, std::asin(-0.9999), false},
        {-0.9999, std::asin(0.9999), false},
    };
    for (const Case& c : cases) {
        // A rotation about y with R20 = c.r20, turned about z as well.
        const double b = std::asin(-c.r20), z = 0.4;
        zeMatrix3d R;
        eulerAnglesToRotationMatrix(R, 0.0, b, z);
        R[6] = c.r20;  // exactly at the threshold, whatever sin(asin()) rounds to
        zeVec3d angles;
        rotationMatrixToEulerAngles(angles, R);
        // A zero tolerance demands exactly a quarter turn in the gimbal cases. The plain arcsine
        // of 0.99995 falls about 0.01 short of it, so a missing gimbal branch would fail here.
        EXPECT_NEAR(c.y, angles[1], c.gimbal ? 0.0 : 1e-12) << c.r20;
        if (c.gimbal) {
            EXPECT_EQ(0.0, angles[0]) << c.r20;
            // With x taken as 0, R[2] = cos(z)·sin(y) and R[5] = sin(z)·sin(y). When r20 is
            // positive sin(y) is negative, so both are negated before atan2; otherwise z would
            // come out half a turn off.
            const double expectedZ = c.r20 > 0 ? std::atan2(-R[5], -R[2]) : std::atan2(R[5], R[2]);
            EXPECT_DOUBLE_EQ(expectedZ, angles[2]) << c.r20;
        } else {
            EXPECT_NEAR(z, angles[2], 1e-9) << c.r20;
        }
    }
}

TEST(pymProjectivePose, ScalingTheCameraFrom768x576To320x240) {
    pymProjectivePose pose;
    pose.SetCameraParameters(camera768());
    // Both factors are 5/12 (320 / 768 and 240 / 576), so 384 becomes 160, 288 becomes 120 and
    // 665.1 becomes 277.125.
    pose.Rescale(320.0, 240.0);
    EXPECT_DOUBLE_EQ(160.0, pose.Cx());
    EXPECT_DOUBLE_EQ(120.0, pose.Cy());
    EXPECT_DOUBLE_EQ(277.125, pose.Fx());
    EXPECT_DOUBLE_EQ(277.125, pose.Fy());
    EXPECT_EQ(320, pose.Width());
    EXPECT_EQ(240, pose.Height());
    // The size belonging to the original intrinsics survives a rescale, separately from the
    // current size.
    EXPECT_EQ(768, pose.IntrinsicsWidth());
    EXPECT_EQ(576, pose.IntrinsicsHeight());

    pose.Rescale(320.9, 240.2);  // truncated for the size and the factors
    EXPECT_DOUBLE_EQ(277.125, pose.Fx());
    EXPECT_EQ(320, pose.GetCurrentCameraParameters().width);

    // Scaling up after scaling down must lose nothing: 1536 / 768 = 2 gives a focal length of
    // 1330.2 and a vertical centre of 576.
    pose.Rescale(1536.0, 1152.0);
    EXPECT_DOUBLE_EQ(2 * 665.1, pose.Fx());
    EXPECT_DOUBLE_EQ(2 * 288.0, pose.Cy());
}

TEST(pymProjectivePose, GLProjectionRowsFollowTheCameraAndThePerspectiveDepthRow) {
    pymProjectivePose pose;
    zesCameraBaseParameters camera;
    camera.width = 640;
    camera.height = 480;
    camera.fx = 500.0;
    camera.fy = 510.0;
    camera.px = 300.0;
    camera.py = 250.0;
    pose.SetCameraParameters(camera);
    const double nearPlane = 0.1, farPlane = 800.0;
    // Depth after the division is a + b / z. With planes at 0.1 and 800, a is about 1.00025 and b
    // about -0.200025, so z = 0.2 already lands near 0: half the depth range is spent on the first
    // 0.1 past the near plane.
    const double a = (farPlane + nearPlane) / (farPlane - nearPlane);
    const double b = -2 * farPlane * nearPlane / (farPlane - nearPlane);
    float m[16];
    pose.GetGLProjection(m, 640, 480, nearPlane, farPlane);
    auto at = [&](int r, int c) { return m[4 * c + r]; };  // column-major
    // Rows 0 and 1 turn pixels into the range -1 to 1: x is 2u / 640 - 1 and y is 1 - 2v / 480.
    // The y row is negated because v grows downwards, so the offsets here are -0.0625 and about
    // -0.0417.
    const double rows[4][4] = {
        {2 * 500.0 / 640, 0, 2 * 300.0 / 640 - 1, 0},
        {0, -2 * 510.0 / 480, 1 - 2 * 250.0 / 480, 0},
        {0, 0, a, b},
        {0, 0, 1, 0},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(float(rows[r][c]), at(r, c)) << r << "," << c;

    // After the division by w = z the depth is -1 at near and +1 at far, and
    // inside for every depth between: nothing beyond the near plane is clipped.
    for (double z : {nearPlane, 0.2, 0.5, 1.0, 10.0, farPlane}) {
        // The bottom row makes w equal to +z: the camera looks along positive z, not along
        // negative z as in the usual OpenGL frustum.
        EXPECT_FLOAT_EQ(float(z), at(3, 2) * float(z));
        const double ndc = (at(2, 2) * z + at(2, 3)) / z;
        if (z == nearPlane || z == farPlane) {
            // The matrix holds floats, and dividing by z = 0.1 magnifies their rounding tenfold,
            // hence the loose tolerance.
            EXPECT_NEAR(z == nearPlane ? -1.0 : 1.0, ndc, 1e-4) << z;
        } else {
            EXPECT_GT(ndc, -1.0) << z;
            EXPECT_LT(ndc, 1.0) << z;
        }
    }
    // A camera point lands where Project puts it (v = 0 at the top of the viewport).
    pose.SetTranslation(0.1, -0.2, 3.0);
    double u, v;
    pose.Project(u, v, 0.3, 0.4, 0.5);
    // No rotation has been set on this pose, so camera coordinates are just the point plus the
    // translation.
    const double c[3] = {0.3 + 0.1, 0.4 - 0.2, 0.5 + 3.0};
    const double ndcX = (at(0, 0) * c[0] + at(0, 2) * c[2]) / c[2];
    const double ndcY = (at(1, 1) * c[1] + at(1, 2) * c[2]) / c[2];
    // Undoes the mapping to -1..1 for a 640 x 480 viewport; the vertical formula flips the sign
    // again to count from the top.
    EXPECT_NEAR((ndcX + 1) / 2 * 640, u, 1e-3);
    EXPECT_NEAR((1 - ndcY) / 2 * 480, v, 1e-3);

    // With cx, cy at the centre, rows 0 and 1 have no offset.
    camera.px = 320.0;
    camera.py = 240.0;
    pose.SetCameraParameters(camera);
    pose.GetGLProjection(m, 640, 480, 0.1, 800.0);
    EXPECT_FLOAT_EQ(0.0f, at(0, 2));
    EXPECT_FLOAT_EQ(0.0f, at(1, 2));

    pose.SetPoseFromAngles(1.0, 2.0, 3.0, 0.1, 0.2, 0.3);
    double mv[16];
    pose.GetGLModelView(mv);
    // The pose stores its rotation by rows and OpenGL reads by columns, so indices are swapped: 3r
    // + col against 4col + r. The translation fills elements 12 to 14 and the bottom row is 0, 0,
    // 0, 1. Values are copied, so equality is exact.
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) EXPECT_EQ(pose.Rotation()[3 * r + col], mv[4 * col + r]);
        EXPECT_EQ(pose.Translation()[r], mv[12 + r]);
        EXPECT_EQ(0.0, mv[4 * r + 3]);
    }
    EXPECT_EQ(1.0, mv[15]);
}

TEST(pymProjectivePose, InversePoseGuardedProjectionAndViewRay) {
    pymProjectivePose pose;
    pose.SetCameraParameters(camera768());
    pose.SetPoseFromAngles(0.3, -0.2, 6.0, 0.4, -0.3, 1.2);

    zesPoseAngles inverse;
    pose.GetInversePose(inverse);
    pymProjectivePose other;
    other.SetFromInversePose(inverse);
    expectSameRotation(pose.Rotation(), other.Rotation(), 1e-12, "inverse round trip");
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose.Translation()[i], other.Translation()[i], 1e-12);
    pose.UpdateCameraCentre();
    // The translation of the inverse pose is the camera centre in model coordinates, so it must
    // match the centre computed by UpdateCameraCentre, which is called before the centre is read.
    EXPECT_NEAR(inverse.x, pose.CameraCentre()[0], 1e-12);
    EXPECT_NEAR(inverse.z, pose.CameraCentre()[2], 1e-12);

    // The view ray through a projected point passes through that point.
    double u, v;
    pose.Project(u, v, 0.2, 0.1, -0.3);
    zeVec3d origin, direction;
    pose.GetViewRay(origin, direction, u, v);
    const double toPoint[3] = {0.2 - origin[0], 0.1 - origin[1], -0.3 - origin[2]};
    const double length = std::sqrt(toPoint[0] * toPoint[0] + toPoint[1] * toPoint[1] + toPoint[2] * toPoint[2]);
    // Comparing with the normalised vector checks that the direction has unit length and points
    // from the camera towards the scene, not backwards.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(toPoint[i] / length, direction[i], 1e-9);

    // A point at zc = -1 mirrors about the principal point.
    pymProjectivePose flat;
    flat.SetCameraParameters(camera768());
    double gu, gv;
    // The offset keeps the sign of the coordinates: 0.1 gives 384 + 66.51 = 450.51, where a plain
    // division by -1 would give 317.49. The point at depth 2 is refused.
    EXPECT_TRUE(flat.ProjectGuarded(gu, gv, 0.1, 0.2, -1.0));
    EXPECT_DOUBLE_EQ(665.1 * 0.1 + 384.0, gu);
    EXPECT_DOUBLE_EQ(665.1 * 0.2 + 288.0, gv);
    EXPECT_FALSE(flat.ProjectGuarded(gu, gv, 0.1, 0.2, 2.0));

    // A new pose has no camera: every point goes to (0, 0); K·R has no inverse.
    pymProjectivePose empty;
    empty.Project(u, v, 1.0, 2.0, 3.0);
    EXPECT_EQ(0.0, u);
    EXPECT_EQ(0.0, v);
    // 42 is a marker: finding it afterwards proves that GetViewRay left its outputs untouched.
    // Callers get no return value to tell them so, and must initialise both vectors themselves.
    origin[0] = direction[0] = 42.0;
    empty.GetViewRay(origin, direction, 1.0, 1.0);
    EXPECT_EQ(42.0, origin[0]);
    EXPECT_EQ(42.0, direction[0]);
    const zeVec3d normal = {0.0, 0.0, 1.0};
    EXPECT_FALSE(empty.IsFacingCamera(normal));
}

TEST(pymProjectivePose, TheViewRaysOfOnePoseServeManyPixels) {
    pymProjectivePose pose;
    pose.SetCameraParameters(camera768());
    pose.SetPoseFromAngles(-0.4, 0.1, 5.0, -0.2, 0.5, 0.3);
    pose.UpdateCameraCentre();
    // The rays object is built once from the pose; the loop then asks it for each pixel without
    // passing the pose again.
    const pymViewRays rays(pose);
    // Each ray starts at the camera centre and passes through the point projected at its pixel.
    const double points[][3] = {{0.0, 0.0, 0.0}, {0.2, 0.1, -0.3}, {-1.5, 0.8, 0.4}, {3.0, -2.0, 1.0}};
    for (const auto& point : points) {
        double u, v;
        pose.Project(u, v, point[0], point[1], point[2]);
        zeVec3d origin, direction;
        rays.Get(origin, direction, u, v);
        double toPoint[3], length = 0.0;
        for (int i = 0; i < 3; ++i) {
            // The origin is the same for each pixel, since all rays of one pose leave from the
            // camera centre.
            EXPECT_NEAR(origin[i], pose.CameraCentre()[i], 1e-9);
            toPoint[i] = point[i] - origin[i];
            length += toPoint[i] * toPoint[i];
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(toPoint[i] / std::sqrt(length), direction[i], 1e-9);
    }
}

TEST(pymProjectivePose, FacingTestsAndSolvedCoordinates) {
    pymProjectivePose pose;
    pose.SetCameraParameters(camera768());
    // Without rotation and 5 units ahead, the camera sits at (0, 0, -5) in model coordinates, so a
    // normal along negative z points at it.
    pose.SetPoseFromAngles(0.0, 0.0, 5.0, 0.0, 0.0, 0.0);
    const zeVec3d towards = {0.0, 0.0, -1.0}, away = {0.0, 0.0, 1.0}, side = {1.0, 0.0, 0.0};
    EXPECT_TRUE(pose.IsFacingCamera(towards));
    EXPECT_FALSE(pose.IsFacingCamera(away));
    // The cosine test accepts the very normal that the facing test rejects, so the two cannot be
    // swapped for one another.
    EXPECT_TRUE(pose.IsViewCosineAbove(away, 0.5));
    EXPECT_FALSE(pose.IsViewCosineAbove(side, 0.3));

    pose.SetPoseFromAngles(0.2, -0.1, 5.0, 0.3, 0.2, -0.4);
    double u, v;
    pose.Project(u, v, 0.25, -0.5, 0.75);
    // Each solver recovers one coordinate from one pixel value and the two coordinates already
    // known: x from u, y from v.
    EXPECT_NEAR(0.25, pose.SolveXFromU(u, -0.5, 0.75), 1e-9);
    EXPECT_NEAR(-0.5, pose.SolveYFromV(v, 0.25, 0.75), 1e-9);
    double ru, rv;
    pose.GetAlgebraicResiduals(u, v, 0.25, -0.5, 0.75, ru, rv);
    EXPECT_NEAR(0.0, ru, 1e-12);
    EXPECT_NEAR(0.0, rv, 1e-12);
}

TEST(pymProjectivePose, CopiesKeepTheirOwnFrustumPlanes) {
    pymProjectivePose source;
    source.SetCameraParameters(camera768());
    source.SetName("target");
    // Plane 1 is (0, cos ay, -sin ay) with ay = atan2(height / 2, fy).
    const double ay = std::atan2(288.0, 665.1);
    // Index 0 is plane 1 of the formula. Here the normal is about (0, 0.918, -0.397),
    // perpendicular to the ray (0, 288, 665.1) through the edge of the image.
    EXPECT_NEAR(std::cos(ay), source.FrustumPlane(0)[1], 1e-15);
    EXPECT_NEAR(-std::sin(ay), source.FrustumPlane(0)[2], 1e-15);

    pymProjectivePose copy(source);
    EXPECT_EQ("target", copy.Name());
    EXPECT_EQ(source.Fx(), copy.Fx());
    // The same element is about 0.918 in the source, so code must not use the planes of a fresh
    // copy as if they described its camera.
    EXPECT_EQ(0.0, copy.FrustumPlane(0)[1]);  // not copied
    copy.Rescale(384.0, 288.0);  // the copied camera record rescales
    EXPECT_DOUBLE_EQ(192.0, copy.Cx());
}

}  // namespace
}  // namespace ZE
