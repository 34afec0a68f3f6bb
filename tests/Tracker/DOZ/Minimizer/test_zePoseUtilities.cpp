// Pose and matrix helpers against OpenCV's composeRT, Rodrigues and projectPoints on
// a table of poses, in both precisions, with the random helpers and the dumps.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include <opencv2/calib3d.hpp>

#include "Coeur/Base/zeRandom15.h"
#include "Tracker/DOZ/Minimizer/zePoseUtilities.h"

namespace {

using namespace ZE;

// Rotation is held as a Rodrigues vector, its length being the angle in radians, so a case can go
// straight to composeRT or through poseMatrix to the 3x4 helpers.
struct PoseCase {
    cv::Vec3d rvec, tvec;
};

// The angles run from zero through about 0.37 and 2.8 to 3.0 radians, so both the zero-rotation
// branch and the badly conditioned region near pi are exercised.
const PoseCase POSES[] = {
    {{0.0, 0.0, 0.0}, {0.0, 0.0, 5.0}},
    {{0.3, -0.2, 0.1}, {0.1, -0.2, 4.0}},
    {{-1.2, 0.4, 2.5}, {1.5, 0.3, 8.0}},
    {{3.0, 0.05, -0.05}, {-0.7, 2.0, 6.0}},  // close to a half turn
};

cv::Mat poseMatrix(const PoseCase& c, int depth) {
    cv::Mat R;
    cv::Rodrigues(c.rvec, R);
    cv::Mat pose(3, 4, CV_64F);
    // Writing through colRange and col fills pose itself, because the source block already has the
    // size and type of the view. A mismatch would make copyTo allocate a new matrix for the
    // temporary header and leave pose unfilled.
    R.copyTo(pose.colRange(0, 3));
    cv::Mat(c.tvec).copyTo(pose.col(3));
    pose.convertTo(pose, depth);
    return pose;
}

TEST(zePoseUtilities, ComposeAndInvertAgreeWithComposeRTInBothPrecisions) {
    for (int depth : {CV_64F, CV_32F}) {
        // Float entries carry about seven digits, and composed translations here can exceed 10, so
        // the single-precision bound is far looser than the double one.
        const double tolerance = depth == CV_64F ? 1e-12 : 2e-5;
        for (const PoseCase& first : POSES) {
            for (const PoseCase& second : POSES) {
                // composeRT applies the first pose, then the second: second · first.
                cv::Mat rvec3, tvec3, R3;
                cv::composeRT(first.rvec, first.tvec, second.rvec, second.tvec, rvec3, tvec3);
                cv::Rodrigues(rvec3, R3);
                cv::Mat composed(3, 4, depth);
                // The left operand is the pose applied last: the result is [R2·R1 | R2·t1 + t2].
                // Swapping the arguments would disagree with composeRT for most pairs in the
                // table.
                compose_poses(poseMatrix(second, depth), poseMatrix(first, depth), composed);
                cv::Mat expected(3, 4, CV_64F);
                R3.copyTo(expected.colRange(0, 3));
                tvec3.copyTo(expected.col(3));
                cv::Mat got;
                // cv::norm on two matrices needs the same type, so the result is widened to double
                // before the comparison.
                composed.convertTo(got, CV_64F);
                EXPECT_LT(cv::norm(got, expected, cv::NORM_INF), tolerance);
            }
            // In place: pose · pose⁻¹ = [I | 0].
            cv::Mat pose = poseMatrix(first, depth), inverse(3, 4, depth);
            invert_pose(pose, inverse);
            // The output is also the left operand, so this fails if compose_poses overwrites
            // entries that it still has to read.
            compose_poses(pose, inverse, pose);
            cv::Mat identity = cv::Mat::eye(3, 4, CV_64F), got;
            pose.convertTo(got, CV_64F);
            EXPECT_LT(cv::norm(got, identity, cv::NORM_INF), tolerance);
        }
    }
}

TEST(zePoseUtilities, SplitJoinAndHomogeneousFormsRoundTrip) {
    const cv::Mat pose = poseMatrix(POSES[2], CV_32F);
    cv::Mat R(3, 3, CV_64F), v(3, 1, CV_64F), joined(3, 4, CV_32F), h(4, 4, CV_64F), back(3, 4, CV_64F);
    // The input is float and the outputs are double, so the split has to convert between depths as
    // well as separate the parts.
    split_pose(pose, &R, &v);
    for (int r = 0; r < 3; ++r) {
        // The vector part is the negated translation: the pose's last column (1.5, 0.3, 8) comes
        // out as (-1.5, -0.3, -8). join_pose has to undo this sign for the round trip below to
        // hold.
        EXPECT_FLOAT_EQ(static_cast<float>(v.at<double>(r)), -pose.at<float>(r, 3));
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(static_cast<float>(R.at<double>(r, c)), pose.at<float>(r, c));
    }
    // A null rotation pointer skips that output, so R still holds the result of the first split
    // when join_pose uses it.
    split_pose(pose, nullptr, &v);
    join_pose(joined, R, v);
    // Exact equality is fair here: the values went from float to double and back, which loses
    // nothing.
    EXPECT_EQ(cv::norm(joined, pose, cv::NORM_INF), 0.0);
    pose_to_homogeneous(pose, h);
    EXPECT_EQ(h.at<double>(3, 3), 1.0);
    EXPECT_EQ(h.at<double>(3, 0) + h.at<double>(3, 1) + h.at<double>(3, 2), 0.0);
    homogeneous_to_pose(h, back);
    cv::Mat poseDouble;
    pose.convertTo(poseDouble, CV_64F);
    // Widening float to double is exact too, so the homogeneous round trip must match bit for bit
    // in value.
    EXPECT_EQ(cv::norm(back, poseDouble, cv::NORM_INF), 0.0);
}

TEST(zePoseUtilities, NormalizeHomogeneousRowsAndColumns) {
    // The last component is the divisor and becomes 1: (3, 6, -9, -3) turns into (-1, -2, 3, 1). A
    // last component of zero, a point at infinity, leaves the vector as it was.
    const struct {
        cv::Mat vector;
        std::vector<double> expected;
    } cases[] = {
        {(cv::Mat_<double>(3, 1) << 2, 4, 0), {2, 4, 0}},
        {(cv::Mat_<double>(3, 1) << 2, 4, 2), {1, 2, 1}},
        {(cv::Mat_<float>(1, 3) << 2, 4, 2), {1, 2, 1}},
        {(cv::Mat_<float>(1, 4) << 3, 6, -9, -3), {-1, -2, 3, 1}},
    };
    for (const auto& c : cases) {
        // Copying a cv::Mat shares its data, and the helper works in place, so a clone keeps the
        // table unchanged.
        cv::Mat v = c.vector.clone();
        normalize_homogeneous(v);
        cv::Mat got;
        // Flattening to one double row lets the same index read row and column vectors of either
        // depth.
        v.reshape(1, 1).convertTo(got, CV_64F);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_DOUBLE_EQ(got.at<double>(static_cast<int>(i)), c.expected[i]);
    }
}

TEST(zePoseUtilities, ChainedProjectionAndDerivativesAgreeWithProjectPointsAndRodrigues) {
    const double fx = 800, fy = 780, u0 = 320, v0 = 240;
    const cv::Matx33d K(fx, 0, u0, 0, fy, v0, 0, 0, 1);
    const cv::Vec3d points[] = {{0.1, -0.2, 0.3}, {-0.5, 0.4, -0.1}};
    // The twelve parameters are the camera rotation (0-2), camera translation (3-5), view rotation
    // (6-8) and view translation (9-11). Rotation matrices and their 3x9 Jacobians are rebuilt
    // from p on each call, so shifting one entry of p moves the whole projection consistently.
    const auto project = [&](const double* p, const cv::Vec3d& X) {
        cv::Vec3d rc(p[0], p[1], p[2]), tc(p[3], p[4], p[5]), rv(p[6], p[7], p[8]), tv(p[9], p[10], p[11]);
        cv::Matx33d Rc, Rv;
        cv::Matx<double, 3, 9> Jc, Jv;
        cv::Rodrigues(rc, Rc, Jc);
        cv::Rodrigues(rv, Rv, Jv);
        return project_with_pose_derivatives(fx, fy, u0, v0, Rc, tc, Jc, Rv, tv, Jv, X);
    };
    for (const PoseCase& camera : POSES) {
        for (const PoseCase& view : {POSES[1], POSES[2]}) {
            double p[12];
            for (int k = 0; k < 3; ++k) {
                p[k] = camera.rvec[k];
                p[3 + k] = camera.tvec[k];
                // Shrinking the view pose keeps the points in front of the camera: after the view
                // they lie within about 1.5 of the origin, while the smallest camera translation
                // along z is 4. The depth therefore stays well above zero and the division is
                // harmless.
                p[6 + k] = view.rvec[k] * 0.3;
                p[9 + k] = view.tvec[k] * 0.1;
            }
            for (const cv::Vec3d& X : points) {
                const ProjectionWithDerivatives got = project(p, X);
                // The chained poses as one, through projectPoints.
                cv::Mat rvec, tvec;
                // The view pose acts on the point first and the camera pose second, giving
                // Rc·(Rv·X + tv) + tc, so the view goes in as composeRT's first pose.
                cv::composeRT(cv::Vec3d(p[6], p[7], p[8]), cv::Vec3d(p[9], p[10], p[11]), camera.rvec, camera.tvec,
                              rvec, tvec);
                std::vector<cv::Point2d> image;
                cv::projectPoints(std::vector<cv::Point3d>{cv::Point3d(X)}, rvec, tvec, K, cv::noArray(), image);
                EXPECT_NEAR(got.u, image[0].x, 1e-9);
                EXPECT_NEAR(got.v, image[0].y, 1e-9);
                // Central differences through Rodrigues.
                for (int k = 0; k < 12; ++k) {
                    // The step balances two errors: truncation falls with h squared, while
                    // rounding of pixel values of a few hundred, about 1e-13, is divided by 2h and
                    // stays near 1e-7.
                    const double h = 1e-6;
                    double plus[12], minus[12];
                    std::copy(p, p + 12, plus);
                    std::copy(p, p + 12, minus);
                    plus[k] += h;
                    minus[k] -= h;
                    const ProjectionWithDerivatives a = project(plus, X), b = project(minus, X);
                    // The bound is absolute for small derivatives and relative for large ones:
                    // 1e-4 at zero, about 0.08 for a derivative of 800.
                    EXPECT_NEAR(got.derivatives[k], (a.u - b.u) / (2 * h), 1e-4 * (1 + std::abs(got.derivatives[k])))
                        << k;
                    // The derivatives of u fill entries 0 to 11 and those of v entries 12 to 23,
                    // both in the parameter order of p.
                    EXPECT_NEAR(got.derivatives[12 + k], (a.v - b.v) / (2 * h),
                                1e-4 * (1 + std::abs(got.derivatives[12 + k])))
                        << k;
                }
            }
        }
    }
}

TEST(zePoseUtilities, RodriguesWithJacobianAgreesWithOpenCv) {
    // The set covers the zero vector, angles near 2e-9 and 4e-4 where sin and cos terms over the
    // angle lose digits, a quarter turn about one axis, and two angles just short of pi.
    const cv::Vec3d vectors[] = {{0, 0, 0},       {1e-9, -2e-9, 5e-10}, {1e-4, 2e-4, -3e-4}, {0.4, -0.3, 0.2},
                                 {0, 0, M_PI / 2}, {-1.2, 0.7, 2.1},     {0, 3.1, 0.01},      {1.8, 1.8, -1.8}};
    for (const cv::Vec3d& r : vectors) {
        cv::Matx33d R, expectedR;
        cv::Matx<double, 3, 9> J, expectedJ;
        rodrigues_with_jacobian(r, R, J);
        cv::Rodrigues(r, expectedR, expectedJ);
        EXPECT_LT(cv::norm(R - expectedR, cv::NORM_INF), 1e-14) << r;
        // The Jacobian divides by the angle, so its bound is looser: a rounding error of 1e-16
        // over an angle of 2.3e-9 is already about 5e-8.
        EXPECT_LT(cv::norm(J - expectedJ, cv::NORM_INF), 1e-7) << r;
    }
}

TEST(zePoseUtilities, RandomPermutationsAndDraws) {
    // A fixed seed makes the draws repeat, so the statistical bounds further down cannot fail at
    // random between runs.
    zeSeedRand15(7);
    for (int n : {1, 2, 5, 33}) {
        std::vector<int> indices(n, -1);
        for (int trial = 0; trial < 20; ++trial) {
            random_permutation(indices.data(), n);
            // Together the three checks prove a permutation: n distinct integers whose smallest is
            // 0 and largest n - 1 must be exactly 0 to n - 1. The initial -1 would show up as the
            // minimum if an entry were left unwritten.
            EXPECT_EQ(std::set<int>(indices.begin(), indices.end()).size(), static_cast<size_t>(n));
            EXPECT_EQ(*std::min_element(indices.begin(), indices.end()), 0);
            EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), n - 1);
        }
    }
    for (int i = 0; i < 1000; ++i) {
        const double x = random_uniform(-2.0, 3.0);
        EXPECT_GE(x, -2.0);
        EXPECT_LE(x, 3.0);
    }
    // Noise of deviation 0.5 on both coordinates, never infinite.
    double sum[2] = {0, 0}, squares[2] = {0, 0};
    const int count = 4000;
    for (int i = 0; i < count; ++i) {
        cv::Mat v = (cv::Mat_<float>(2, 1) << 1.0f, -1.0f);
        add_gaussian_noise(v, 0.5);
        for (int k = 0; k < 2; ++k) {
            const double d = v.at<float>(k) - (k ? -1.0 : 1.0);
            // This stops the test at once, since one infinite or NaN sample would spoil both
            // running sums and hide the cause.
            ASSERT_TRUE(std::isfinite(d));
            sum[k] += d;
            squares[k] += d * d;
        }
    }
    for (int k = 0; k < 2; ++k) {
        // With 4000 samples the mean has a standard error of 0.5 / sqrt(4000), about 0.008, so
        // 0.04 is five of them. The deviation's own error is smaller still, about 0.006.
        EXPECT_NEAR(sum[k] / count, 0.0, 0.04);
        EXPECT_NEAR(std::sqrt(squares[k] / count), 0.5, 0.04);
    }
}

TEST(zePoseUtilities, PlaneGeometry) {
    const cv::Mat o = (cv::Mat_<double>(2, 1) << 1, 1), x = (cv::Mat_<double>(2, 1) << 3, 1),
                  y = (cv::Mat_<float>(1, 2) << 1, 4);
    // The four points give two directions, o to x = (2, 0) and o to y = (0, 3), which meet at a
    // right angle. y is a float row and the others double columns, so mixed shapes and depths have
    // to work.
    EXPECT_DOUBLE_EQ(angle_between(o, x, o, y), CV_PI / 2);
    EXPECT_DOUBLE_EQ(angle_between(o, x, x, o), CV_PI);
    // A direction of zero length has no angle; the agreed result is 0 and not NaN.
    EXPECT_EQ(angle_between(o, o, o, y), 0.0);
    EXPECT_DOUBLE_EQ(point_distance(x, y), std::sqrt(13.0));
    EXPECT_EQ(min_int(-3, 2), -3);
    // Coordinates are truncated toward zero. Rounding would give (3, -2) and floor (2, -2).
    EXPECT_EQ(to_int_point(2.9, -1.7), cv::Point(2, -1));
}

TEST(zePoseUtilities, MatrixDumps) {
    // Values are 13 characters wide with six decimals, followed by a space, and a blank line ends
    // the dump. The determinant line appears for the 3x3 case, 2·3·1 = 6, and not for the 1x2 or
    // 3x4 ones.
    const struct {
        cv::Mat m;
        std::string expected;
    } cases[] = {
        {(cv::Mat_<double>(1, 2) << 1.5, -2), "     1.500000     -2.000000 \n\n"},
        {cv::Mat::eye(3, 4, CV_32F),
         "     1.000000      0.000000      0.000000      0.000000 \n"
         "     0.000000      1.000000      0.000000      0.000000 \n"
         "     0.000000      0.000000      1.000000      0.000000 \n\n"},
        {(cv::Mat_<double>(3, 3) << 2, 0, 0, 0, 3, 0, 0, 0, 1),
         "     2.000000      0.000000      0.000000 \n"
         "     0.000000      3.000000      0.000000 \n"
         "     0.000000      0.000000      1.000000 \nDet: 6.000000\n\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        print_matrix(c.m);
        // The printed text may still sit in the stdio buffer, so it is flushed before the capture
        // is read.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }

    testing::internal::CaptureStdout();
    // The dumps show IEEE 754 patterns in hexadecimal: 1.0f is 3f800000 and -2.0f is c0000000. A
    // double is printed as two words, low word first, so 1.0 reads 0-3ff00000.
    print_matrix_bits((cv::Mat_<float>(1, 2) << 1.0f, -2.0f));
    print_matrix_bits((cv::Mat_<double>(1, 1) << 1.0));
    // Columns are views. Column 0 prints its entries 1 and 3, column 2 prints 2 and 0, and column
    // 1, being all zeros, is left out.
    print_connection_matrix((cv::Mat_<double>(2, 3) << 1, 0, 2, 3, 0, 0));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " 3f800000  c0000000 \n\n 0-3ff00000 \n\nView 0: 1 3\nView 2: 2 0\n\n");
}

TEST(zePoseUtilities, LinearSystemsFailWhenSingular) {
    linear_system_workspace solver(2);
    cv::Mat x = (cv::Mat_<double>(2, 1) << 9, 9);
    const cv::Mat r = (cv::Mat_<double>(2, 1) << 1, 2);
    // The determinant is 1·4 - 2·2 = 0. A failed solve must report false and leave x alone, which
    // the preset 9 reveals.
    EXPECT_FALSE(solver.solve((cv::Mat_<double>(2, 2) << 1, 2, 2, 4), r, x));
    EXPECT_EQ(x.at<double>(0), 9.0);
    ASSERT_TRUE(solver.solve((cv::Mat_<double>(2, 2) << 2, 0, 0, 4), r, x));
    EXPECT_DOUBLE_EQ(x.at<double>(0), 0.5);
    EXPECT_DOUBLE_EQ(x.at<double>(1), 0.5);
    // Three equations, two unknowns: the least-squares solution.
    ASSERT_TRUE(solver.solve((cv::Mat_<double>(3, 2) << 1, 0, 0, 1, 1, 1), (cv::Mat_<double>(3, 1) << 1, 1, 3), x));
    // The normal equations are 2x + y = 4 and x + 2y = 4, so x = y = 4/3. The same workspace,
    // sized for two unknowns, has to accept three equations after the square systems.
    EXPECT_NEAR(x.at<double>(0), 4.0 / 3.0, 1e-12);
    EXPECT_NEAR(x.at<double>(1), 4.0 / 3.0, 1e-12);
    // The second column is twice the first, so the rank is 1 and the least-squares solution is not
    // unique.
    EXPECT_FALSE(solver.solve((cv::Mat_<double>(3, 2) << 1, 2, 2, 4, 3, 6), (cv::Mat_<double>(3, 1) << 1, 1, 3), x));
}

}  // namespace
