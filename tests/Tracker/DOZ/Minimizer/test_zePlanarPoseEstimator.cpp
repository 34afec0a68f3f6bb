// The planar pose estimator against OpenCV's planar solver (solvePnP, IPPE) on the same
// noisy projections of a plane, with one and with two cameras.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "Tracker/DOZ/Minimizer/zePlanarPoseEstimator.h"

namespace ZE {
namespace {

using estimator = planar_pose_estimator;

// The focal lengths differ and the principal point is off the centre of a 640 x 480 image, so
// swapping x and y or assuming a centred image would show. The projections and the OpenCV
// reference share this matrix.
const cv::Matx33d kK(820, 0, 330, 0, 790, 235, 0, 0, 1);

// Copies the matrices row by row and narrows them to float, so the estimator works with slightly
// rounded extrinsics while the references keep doubles.
estimator::camera makeCamera(const cv::Matx33d& K, const cv::Matx33d& R, const cv::Vec3d& t) {
    estimator::camera c;
    c.width = 640;
    c.height = 480;
    for (int i = 0; i < 9; ++i) {
        c.K[i] = static_cast<float>(K.val[i]);
        c.R[i] = static_cast<float>(R.val[i]);
    }
    for (int i = 0; i < 3; ++i) c.t[i] = static_cast<float>(t[i]);
    return c;
}

// Builds [R | t] from a rotation vector, whose direction is the axis and whose length is the angle
// in radians.
cv::Matx34d poseOf(const cv::Vec3d& rotation, const cv::Vec3d& t) {
    cv::Matx33d R;
    cv::Rodrigues(rotation, R);
    return cv::Matx34d(R(0, 0), R(0, 1), R(0, 2), t[0], R(1, 0), R(1, 1), R(1, 2), t[1], R(2, 0), R(2, 1), R(2, 2),
                       t[2]);
}

// Applies b first, then a. Both are extended by the row 0 0 0 1 so they can be multiplied. For
// example, compose(second, target) takes a plane point to the reference frame and from there into
// the second camera.
cv::Matx34d compose(const cv::Matx34d& a, const cv::Matx34d& b) {
    cv::Matx44d A = cv::Matx44d::eye(), B = cv::Matx44d::eye();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            A(r, c) = a(r, c);
            B(r, c) = b(r, c);
        }
    return (A * B).get_minor<3, 4>(0, 0);
}

// A 7 x 5 grid on the plane, its noisy image through K·pose, and the plane-to-image
// homography fitted by OpenCV to those matches.
estimator::view viewOf(const cv::Matx34d& cameraFromPlane, double noise, std::mt19937& random) {
    std::normal_distribution<double> gauss(0.0, noise);
    estimator::view v;
    std::vector<cv::Point2d> plane, image;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 5; ++j) {
            // Plane points have z = 0, with x from -0.3 to 0.3 and y from -0.2 to 0.2, so the
            // origin is the middle of the grid.
            const cv::Vec3d p = kK * (cameraFromPlane * cv::Vec4d(0.1 * i - 0.3, 0.1 * j - 0.2, 0.0, 1.0));
            const double u = p[0] / p[2] + gauss(random), w = p[1] / p[2] + gauss(random);
            // The same noisy pixels go into the matches and into the homography fit, so the
            // estimator's first pose and its refinement rest on one set of data.
            v.points.push_back({u, w, 0.1 * i - 0.3, 0.1 * j - 0.2});
            plane.emplace_back(0.1 * i - 0.3, 0.1 * j - 0.2);
            image.emplace_back(u, w);
        }
    // Method 0 is a least squares fit over all the matches, without outlier rejection.
    v.plane_to_image = cv::Matx33f(cv::findHomography(plane, image, 0));
    return v;
}

double reprojectionRms(const estimator::view& v, const cv::Matx34d& cameraFromPlane) {
    double sum = 0.0;
    for (const auto& m : v.points) {
        const cv::Vec3d p = kK * (cameraFromPlane * cv::Vec4d(m.x, m.y, 0.0, 1.0));
        sum += std::pow(p[0] / p[2] - m.u, 2) + std::pow(p[1] / p[2] - m.v, 2);
    }
    // Divides by the number of points, not of coordinates. Independent noise of σ pixels in u and
    // v therefore gives about √2·σ at the true pose.
    return std::sqrt(sum / v.points.size());
}

// The larger of two errors: the angle in radians of the rotation between the poses, and the
// translation error relative to b. The reference goes second, and its translation must not be
// zero.
double poseDistance(const cv::Matx34d& a, const cv::Matx34d& b) {
    const cv::Matx33d Ra = a.get_minor<3, 3>(0, 0), Rb = b.get_minor<3, 3>(0, 0);
    cv::Vec3d angle;
    cv::Rodrigues(Ra.t() * Rb, angle);
    const cv::Vec3d ta(a(0, 3), a(1, 3), a(2, 3)), tb(b(0, 3), b(1, 3), b(2, 3));
    return std::max(cv::norm(angle), cv::norm(ta - tb) / cv::norm(tb));
}

// IPPE handles planar targets, which is why the object points get z = 0. It receives the same
// matches as the estimator.
cv::Matx34d ippePose(const estimator::view& v) {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (const auto& m : v.points) {
        object.emplace_back(m.x, m.y, 0.0);
        image.emplace_back(m.u, m.v);
    }
    cv::Vec3d r, t;
    EXPECT_TRUE(cv::solvePnP(object, image, kK, cv::noArray(), r, t, false, cv::SOLVEPNP_IPPE));
    return poseOf(r, t);
}

struct PoseCase {
    cv::Vec3d rotation, translation;
    double noise;
};

class PlanarPoseRecovery : public ::testing::TestWithParam<PoseCase> {};

TEST_P(PlanarPoseRecovery, OneCameraMatchesOpenCvPlanarSolver) {
    const PoseCase& c = GetParam();
    std::mt19937 random(7);
    const cv::Matx34d truth = poseOf(c.rotation, c.translation);
    estimator::view v = viewOf(truth, c.noise, random);
    // add_view takes the points out of the view it is given, as the check below confirms, so the
    // copy is what the reference solver and the error measurements use.
    const estimator::view kept = v;
    const cv::Matx34d reference = ippePose(kept);

    estimator e;
    e.add_camera(makeCamera(kK, cv::Matx33d::eye(), cv::Vec3d()));
    e.add_view(v);
    EXPECT_TRUE(v.points.empty());
    ASSERT_TRUE(e.estimate_pose(50));
    const cv::Matx34d found = cv::Matx34d(e.get_pose());

    // The limits grow with the noise in pixels: at 2.0 the pose may be off by 0.08 from the truth,
    // but by only 0.021 from OpenCV's answer.
    EXPECT_LT(poseDistance(found, truth), 0.02 + 0.03 * c.noise);
    EXPECT_LT(poseDistance(found, reference), 1e-3 + 0.01 * c.noise);
    // Both minimise the image error: ours is no worse than OpenCV's.
    EXPECT_LE(reprojectionRms(kept, found), reprojectionRms(kept, reference) + 1e-6);
    // Noise alone gives about 1.41 times its size in this measure, and fitting six parameters
    // lowers it slightly, so 1.5 leaves a small margin.
    EXPECT_LT(reprojectionRms(kept, found), 1.5 * c.noise + 1e-6);
}

// Runs from a plane seen straight on without noise to strong tilts and turns. The third and fourth
// rotations have angles of about 2.6 and 2.8 radians, close to the half turn where rotation
// vectors become delicate.
INSTANTIATE_TEST_SUITE_P(Poses, PlanarPoseRecovery,
                         ::testing::Values(PoseCase{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.5}, 0.0},
                                           PoseCase{{0.4, -0.3, 0.2}, {0.1, -0.05, 1.2}, 0.5},
                                           PoseCase{{-0.7, 0.2, 2.5}, {-0.1, 0.1, 2.0}, 1.0},
                                           PoseCase{{2.8, 0.3, -0.4}, {0.05, 0.0, 1.0}, 0.3},
                                           PoseCase{{0.9, 0.9, 0.0}, {0.0, 0.1, 1.8}, 2.0}));

TEST(PlanarPoseEstimator, TwoCamerasGiveTheTargetPoseInTheReferenceFrame) {
    std::mt19937 random(3);
    const cv::Matx34d target = poseOf({0.3, -0.2, 0.5}, {0.05, 0.02, 1.4});
    // Takes reference coordinates into the second camera. The first camera has the identity, so
    // its frame is the reference frame.
    const cv::Matx34d second = poseOf({0.0, 0.25, 0.0}, {-0.3, 0.0, 0.05});
    estimator e;
    e.add_camera(makeCamera(kK, cv::Matx33d::eye(), cv::Vec3d()));
    e.add_camera(makeCamera(kK, second.get_minor<3, 3>(0, 0), cv::Vec3d(second(0, 3), second(1, 3), second(2, 3))));
    // The first camera sees nothing: the first pose comes from the second one.
    e.add_empty_view();
    // View i belongs to camera i, so the empty view added before this one is what makes it view 1.
    // The pose in the second camera must then be carried back through that camera's extrinsics.
    estimator::view v = viewOf(compose(second, target), 0.0, random);
    e.add_view(v);
    ASSERT_TRUE(e.initial_pose());
    EXPECT_LT(poseDistance(cv::Matx34d(e.get_pose()), target), 1e-3);

    // Drops the views but keeps both cameras, so the next two views again pair with cameras 0 and
    // 1.
    e.release_views();
    estimator::view first = viewOf(target, 0.8, random), other = viewOf(compose(second, target), 0.8, random);
    e.add_view(first);
    e.add_view(other);
    // Two views of 35 matches with two image coordinates each give 140 measurements.
    EXPECT_EQ(e.measure_count(), 4 * 35);
    ASSERT_TRUE(e.estimate_pose(50));
    EXPECT_LT(poseDistance(cv::Matx34d(e.get_pose()), target), 0.01);
    // The target seen through camera 1 is its projection composed with the pose.
    const cv::Mat P = e.get_target_projection(1);
    // A projection is only defined up to scale, so the points are compared after dividing by their
    // third coordinate.
    const cv::Vec3d p = cv::Matx34d(P) * cv::Vec4d(0.1, 0.1, 0.0, 1.0);
    const cv::Vec3d q = kK * (compose(second, target) * cv::Vec4d(0.1, 0.1, 0.0, 1.0));
    EXPECT_NEAR(p[0] / p[2], q[0] / q[2], 1.0);
    EXPECT_NEAR(p[1] / p[2], q[1] / q[2], 1.0);
}

TEST(PlanarPoseEstimator, HomographyOfAPoseWithUnitIntrinsicsGivesThatPose) {
    const cv::Matx34d pose = poseOf({0.2, 0.5, -0.1}, {0.3, -0.2, 2.0});
    estimator e;
    e.add_camera(makeCamera(cv::Matx33d::eye(), cv::Matx33d::eye(), cv::Vec3d()));
    estimator::view v;
    for (int r = 0; r < 3; ++r) {
        v.plane_to_image(r, 0) = static_cast<float>(pose(r, 0));
        v.plane_to_image(r, 1) = static_cast<float>(pose(r, 1));
        v.plane_to_image(r, 2) = static_cast<float>(pose(r, 3));
    }
    e.add_view(v);
    ASSERT_TRUE(e.pose_from_homography(0));
    EXPECT_LT(cv::norm(cv::Matx34d(e.get_pose()) - pose, cv::NORM_INF), 1e-6);

    // The same homography up to a negative scale still puts the target in front.
    static_cast<cv::Matx33f&>(*e.v_homography[0].m_homography) *= -3.0f;
    // The scale of -3 turns the depth of 2 into -6. Recovering the pose must undo the sign as well
    // as the size, or the target would lie behind the camera.
    ASSERT_TRUE(e.pose_from_homography(0));
    EXPECT_LT(cv::norm(cv::Matx34d(e.get_pose()) - pose, cv::NORM_INF), 1e-6);

    // Parameters and pose turn into each other.
    e.params_from_pose();
    const std::vector<double> params = e.v_opt_param;
    // Cleared first, so that a match afterwards can only come from the parameters.
    e.v_homography_r_t = cv::Matx34d::zeros();
    e.pose_from_params();
    EXPECT_LT(cv::norm(e.v_homography_r_t - pose, cv::NORM_INF), 1e-6);
    // A rigid pose has three degrees of freedom for rotation and three for translation.
    EXPECT_EQ(params.size(), 6u);
}

struct DegenerateCase {
    const char* name;
    cv::Matx33d K;
    cv::Matx33f H;
};

TEST(PlanarPoseEstimator, DegenerateHomographiesAndIntrinsicsFailAndKeepThePose) {
    const float nan = std::nanf("");
    // A zero column leaves no scale to divide by. In the parallel case the second column is twice
    // the first, so the two do not span a rotation. A zero focal length makes K impossible to
    // invert.
    const DegenerateCase cases[] = {
        {"zero first column", cv::Matx33d::eye(), cv::Matx33f(0, 0.2f, 0.1f, 0, 0.9f, 0.2f, 0, 0.1f, 2)},
        {"parallel columns", cv::Matx33d::eye(), cv::Matx33f(1, 2, 0.1f, 0.5f, 1, 0.2f, 0.1f, 0.2f, 2)},
        {"not a number", cv::Matx33d::eye(), cv::Matx33f(1, 0, nan, 0, 1, 0, 0, 0, 2)},
        {"zero fy", cv::Matx33d(800, 0, 320, 0, 0, 240, 0, 0, 1), cv::Matx33f(1, 0, 0, 0, 1, 0, 0, 0, 2)},
        {"zero fx", cv::Matx33d(0, 0, 320, 0, 800, 240, 0, 0, 1), cv::Matx33f(1, 0, 0, 0, 1, 0, 0, 0, 2)},
    };
    for (const DegenerateCase& c : cases) {
        SCOPED_TRACE(c.name);
        estimator e;
        e.add_camera(makeCamera(c.K, cv::Matx33d::eye(), cv::Vec3d()));
        estimator::view v;
        v.plane_to_image = c.H;
        e.add_view(v);
        // An arbitrary valid pose, not zero or the identity, so that a failed call that resets or
        // partly writes the pose is noticed by the exact comparison below.
        const cv::Matx34d before = poseOf({0.1, 0.2, 0.3}, {0, 0, 1});
        e.v_homography_r_t = before;
        EXPECT_FALSE(e.pose_from_homography(0));
        // The whole estimation must fail too, and not refine the pose that happens to be stored
        // already.
        EXPECT_FALSE(e.estimate_pose(10));
        EXPECT_EQ(cv::norm(e.v_homography_r_t - before, cv::NORM_INF), 0.0);
    }
}

TEST(PlanarPoseEstimator, FirstPoseSkipsViewsWithoutHomographyOrCamera) {
    estimator e;
    EXPECT_FALSE(e.initial_pose());
    e.add_camera(makeCamera(kK, cv::Matx33d::eye(), cv::Vec3d()));
    e.add_empty_view();
    EXPECT_FALSE(e.initial_pose());
    std::mt19937 random(1);
    estimator::view v = viewOf(poseOf({0.1, 0.0, 0.0}, {0, 0, 1.5}), 0.0, random);
    e.add_view(v);  // view 1 has no camera
    // View 0 now has a camera but no homography and view 1 a homography but no camera, so neither
    // can give a first pose.
    EXPECT_FALSE(e.initial_pose());
    EXPECT_FALSE(e.pose_from_homography(1));
    EXPECT_FALSE(e.pose_from_homography(-1));
    // A camera index out of range gives an empty matrix, which the caller can test for.
    EXPECT_TRUE(e.get_camera_extrinsics(1).empty());
    EXPECT_TRUE(e.get_camera_projection(1).empty());
    EXPECT_FALSE(e.get_camera_projection(0).empty());
}

TEST(PlanarPoseEstimator, MeasureCountIsTwicePerMatchOfEveryView) {
    estimator e;
    estimator::view a, b;
    a.points.resize(10);
    b.points.resize(15);
    e.add_view(a);
    e.add_view(b);
    // (10 + 15) * 2 = 50. Only the number of points matters here; the views have no fitted
    // homography.
    EXPECT_EQ(e.measure_count(), 50);
    e.release_all();
    EXPECT_EQ(e.measure_count(), 0);
    EXPECT_TRUE(e.get_pose().empty());
    EXPECT_TRUE(e.get_target_projection(0).empty());
}

class CameraFiles : public ::testing::Test {
protected:
    // The names contain the running test's name, so the tests of this fixture do not overwrite
    // each other's files.
    void SetUp() override {
        const std::string base = ::testing::TempDir() + "planar_pose_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        intrinsics = base + "_c.txt";
        extrinsics = base + "_r_t.txt";
    }
    void TearDown() override {
        std::remove(intrinsics.c_str());
        std::remove(extrinsics.c_str());
    }
    // Records as the multi-camera calibration writes them (CRLF line ends as well).
    static void write(const std::string& path, const std::vector<std::vector<double>>& records, const char* eol) {
        FILE* f = std::fopen(path.c_str(), "w");
        // A failed assertion here leaves only this function; the calling test goes on.
        ASSERT_NE(f, nullptr);
        for (size_t r = 0; r < records.size(); ++r) {
            // The width is 640 plus the record number, so a loader that mixes up records or reads
            // one twice gives the wrong widths.
            std::fprintf(f, "no: %d%swidth: %d%sheight: %d%s", static_cast<int>(r), eol, 640 + static_cast<int>(r),
                         eol, 480, eol);
            // Twelve numbers are a 3 x 4 matrix with four to a line; otherwise the record is a 3 x
            // 3 matrix with three to a line. A blank line closes the record.
            for (size_t i = 0; i < records[r].size(); ++i)
                std::fprintf(f, "%f%s", records[r][i], (i + 1) % (records[r].size() == 12 ? 4 : 3) == 0 ? eol : " ");
            std::fprintf(f, "%s", eol);
        }
        std::fclose(f);
    }
    std::string intrinsics, extrinsics;
};

TEST_F(CameraFiles, LoadsEveryRecordOfBothFiles) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        write(intrinsics, {{800, 0, 320, 0, 810, 240, 0, 0, 1}, {700, 0, 300, 0, 705, 200, 0, 0, 1}}, eol);
        // The second rotation is a quarter turn about z, which the Jacobian check below relies on.
        write(extrinsics, {{1, 0, 0, 0.5, 0, 1, 0, -0.25, 0, 0, 1, 2}, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3}}, eol);
        estimator e;
        ASSERT_TRUE(e.load_cameras(intrinsics, extrinsics));
        ASSERT_EQ(e.camera_count(), 2);
        EXPECT_EQ(e.s_optimal.v_camera_width, (std::vector<int>{640, 641}));
        EXPECT_EQ(e.s_optimal.v_camera_height, (std::vector<int>{480, 480}));
        EXPECT_DOUBLE_EQ(e.s_optimal.v_camera_c[1](1, 1), 705.0);
        EXPECT_DOUBLE_EQ(e.s_optimal.v_camera_r_t[0](1, 3), -0.25);
        EXPECT_DOUBLE_EQ(e.s_optimal.v_camera_r_t[1](0, 1), -1.0);
        // The Jacobian of a quarter turn about z, as OpenCV computes it.
        cv::Matx33d R;
        // OpenCV lays this out with one row per component of the rotation vector and one column
        // per entry of the matrix, and the estimator has to store the same layout.
        cv::Matx<double, 3, 9> J;
        cv::Rodrigues(cv::Vec3d(0, 0, M_PI / 2), R, J);
        EXPECT_LT(cv::norm(e.s_optimal.v_camera_r_t_jacobian[1] - J, cv::NORM_INF), 1e-5);
    }
}

TEST_F(CameraFiles, AMissingFileFailsAndKeepsWhatWasRead) {
    write(intrinsics, {{800, 0, 320, 0, 810, 240, 0, 0, 1}}, "\n");
    estimator e;
    EXPECT_FALSE(e.load_cameras(intrinsics, extrinsics + ".missing"));
    // The intrinsics read before the failure stay, yet the camera count is 0, so a caller must go
    // by the return value and not by what the vectors hold.
    EXPECT_EQ(e.s_optimal.v_camera_c.size(), 1u);
    EXPECT_EQ(e.camera_count(), 0);
    EXPECT_FALSE(e.load_cameras(intrinsics + ".missing", extrinsics));
}

TEST(PlanarPoseEstimator, DumpNamesEveryMember) {
    estimator e;
    e.add_camera(makeCamera(kK, cv::Matx33d::eye(), cv::Vec3d(0, 0, 1)));
    estimator::view v;
    // These values are exact in binary, so they print without rounding digits and can be matched
    // as text.
    v.points.push_back({1.5, 2.5, 0.25, 0.75});
    e.add_view(v);
    // Fills the six optimisation parameters, so that the dump has a v_opt_param[6] to show.
    e.params_from_pose();
    ::testing::internal::CaptureStdout();
    e.print("ppe");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Each entry is looked up on its own, so the test fixes the wording of the lines but not their
    // order. Matrix entries end at the opening brace because the numbers that follow are not
    // checked.
    for (const char* line :
         {"ppe->s_optimal.v_camera_width[1]={640,}\n", "ppe->s_optimal.v_camera_height[1]={480,}\n",
          "ppe->s_optimal.v_camera_c[1]={\n   [0][0] = 820\n", "ppe->s_optimal.v_camera_r_t[1]={\n",
          "ppe->s_optimal.v_camera_r_t_jacobian[1]={\n",
          "ppe->v_homography[0]->v_point[0] = {u=1.5, v=2.5, x=0.25, y=0.75}\n",
          "ppe->v_homography[0]->m_homography->this={\n", "ppe->v_homography_r_t={\n",
          "ppe->v_homography_r_t_jacobian={\n", "ppe->v_opt_param[6]={"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace ZE
