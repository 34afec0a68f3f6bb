// The three-point pose against the known pose of random set-ups and against
// OpenCV's solveP3P on the same pairs.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"
#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"
#include "zeSyntheticCamera.h"

namespace {

using ZE::zecP3PSolver;
using ZE::zesImageModelPair;
using namespace ZE::test;

// A known pose and four pairs that agree with it. The first three go into the three-point
// solution, and the fourth decides between the poses that this leaves.
struct Scene {
    Pose truth;
    zesImageModelPair pairs[4];
};

// Starts from a random pixel and a depth of 5 to 8 and finds the model point that the true pose
// puts there, so each point lies in front of the camera and inside a 640 x 480 image.
Scene randomScene(std::mt19937& random, const Camera& camera) {
    std::uniform_real_distribution<double> u(0, 640), v(0, 480), depth(5, 8);
    Scene s;
    s.truth = randomPose(random);
    for (zesImageModelPair& p : s.pairs) {
        double X[3];
        modelPointAt(camera, s.truth, u(random), v(random), depth(random), X);
        p = {0, 0, X[0], X[1], X[2]};
        // The pixel is computed again from the finished model point, so the pair agrees with the
        // projection used for checking, up to rounding.
        project(camera, s.truth, X, p.u, p.v);
    }
    return s;
}

// Distance from the camera centre to R·X + t, with R stored row by row. Callers pass the address
// of a pair's X, so X, Y and Z must stay neighbouring doubles in zesImageModelPair.
double cameraDistance(const Pose& p, const double* X) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double c = p.R[3 * i] * X[0] + p.R[3 * i + 1] * X[1] + p.R[3 * i + 2] * X[2] + p.t[i];
        sum += c * c;
    }
    return std::sqrt(sum);
}

// Smallest error among the n poses. With n = 0 it stays 1e30, so a scene without a solution fails
// any threshold. A pose with a NaN error is passed over, because std::min keeps best when the
// comparison is false.
double bestOf(const double R[][9], const double t[][3], int n, const Pose& truth) {
    double best = 1e30;
    for (int k = 0; k < n; ++k) best = std::min(best, poseError(R[k], t[k], truth));
    return best;
}

// Gives OpenCV the same first three pairs and measures its poses with the same poseError, so the
// two solvers can be compared directly. The fourth pair is left out, as it is for Solve3.
double bestOfOpenCV(const Scene& s, const Camera& camera) {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (int i = 0; i < 3; ++i) {
        object.emplace_back(s.pairs[i].X, s.pairs[i].Y, s.pairs[i].Z);
        image.emplace_back(s.pairs[i].u, s.pairs[i].v);
    }
    const cv::Matx33d K(camera.fx, 0, camera.cx, 0, camera.fy, camera.cy, 0, 0, 1);
    std::vector<cv::Mat> rvecs, tvecs;
    const int n = cv::solveP3P(object, image, K, cv::noArray(), rvecs, tvecs, cv::SOLVEPNP_P3P);
    double best = 1e30;
    for (int k = 0; k < n; ++k) {
        cv::Matx33d R;
        // OpenCV returns rotation vectors; poseError takes a matrix stored row by row, which is
        // the layout of R.val.
        cv::Rodrigues(rvecs[k], R);
        double t[3] = {tvecs[k].at<double>(0), tvecs[k].at<double>(1), tvecs[k].at<double>(2)};
        best = std::min(best, poseError(R.val, t, s.truth));
    }
    return best;
}

TEST(zeP3PSolver, RandomScenesContainTheTruePoseAndTheFourthPairPicksIt) {
    const Camera camera;
    const zecP3PSolver solver(camera.fx, camera.fy, camera.cx, camera.cy);
    for (bool inUnitInterval : {false, true}) {
        SCOPED_TRACE(inUnitInterval ? "unit-interval quartic" : "closed-form quartic");
        // This switch outlives the solver object and the test, which is why it is set back to true
        // after the loop.
        ZE::setQuarticInUnitInterval(inUnitInterval);
        // Seeded inside the loop, so both quartic methods meet the same 1000 scenes.
        std::mt19937 random(7);
        int missed = 0, openCVMissed = 0, wrongPick = 0, farFirst = 0;
        double worstOpenCV = 0.0;
        for (int trial = 0; trial < 1000; ++trial) {
            const Scene s = randomScene(random, camera);
            double R[4][9], t[4][3];
            const int n = solver.Solve3(R, t, s.pairs[0], s.pairs[1], s.pairs[2]);
            if (!(bestOf(R, t, n, s.truth) < 1e-6)) ++missed;
            const double openCV = bestOfOpenCV(s, camera);
            if (!(openCV < 1e-6)) ++openCVMissed;
            worstOpenCV = std::max(worstOpenCV, openCV);
            double Rs[9], ts[3];
            // A refusal and a wrong pose both count. The negated comparison also counts a NaN
            // error, which a plain "greater than" would let through.
            if (!solver.Solve(Rs, ts, s.pairs[0], s.pairs[1], s.pairs[2], s.pairs[3]) ||
                !(poseError(Rs, ts, s.truth) < 1e-6))
                ++wrongPick;
            // The first point farther from the camera than the third: x = L0 / L2 above 1.
            const double d0 = cameraDistance(s.truth, &s.pairs[0].X), d2 = cameraDistance(s.truth, &s.pairs[2].X);
            if (d0 > d2) ++farFirst;
        }
        EXPECT_EQ(missed, 0);
        // OpenCV's solveP3P, on the same three pairs, holds every set-up's true pose too,
        // though near the quartic's double roots its rounding passes 1e-6 (74 of these
        // 1000 set-ups, at worst 2e-2): those lengths are refined here.
        EXPECT_LE(openCVMissed, 100);
        EXPECT_LT(worstOpenCV, 0.05);
        EXPECT_EQ(wrongPick, 0);
        // About half of the set-ups have the first point farther than the third.
        EXPECT_GT(farFirst, 300);
    }
    ZE::setQuarticInUnitInterval(true);
}

TEST(zeP3PSolver, LengthsOfAKnownTriangleAndTheFourPairForms) {
    const Camera camera;
    const zecP3PSolver solver(camera.fx, camera.fy, camera.cx, camera.cy);
    std::mt19937 random(11);
    const Scene s = randomScene(random, camera);

    double Rm[9], tm[3];
    // The true pose reprojects the fourth pair almost exactly, so even a maximum error of 1e-6
    // accepts it.
    ASSERT_TRUE(solver.SolveWithMaxError(Rm, tm, s.pairs[0], s.pairs[1], s.pairs[2], s.pairs[3], 1e-6));
    EXPECT_LT(poseError(Rm, tm, s.truth), 1e-6);
    // A fourth pair moved by 3 pixels: its error (9 pixels squared) exceeds a maximum of 4.
    zesImageModelPair moved = s.pairs[3];
    moved.u += 3.0;
    // The fives show whether a rejected solution still writes to the rotation; it must not.
    double untouched[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_FALSE(solver.SolveWithMaxError(untouched, tm, s.pairs[0], s.pairs[1], s.pairs[2], moved, 4.0));
    EXPECT_EQ(untouched[0], 5.0);

    // SolveBestOfFour takes the coordinates as five parallel arrays, where index i is pair i.
    double u[4], v[4], X[4], Y[4], Z[4];
    for (int i = 0; i < 4; ++i) {
        u[i] = s.pairs[i].u;
        v[i] = s.pairs[i].v;
        X[i] = s.pairs[i].X;
        Y[i] = s.pairs[i].Y;
        Z[i] = s.pairs[i].Z;
    }
    double Rb[9], tb[3];
    EXPECT_TRUE(solver.SolveBestOfFour(Rb, tb, u, v, X, Y, Z, 1e-6));
    EXPECT_LT(poseError(Rb, tb, s.truth), 1e-6);

    float Rf[9], tf[3];
    ASSERT_TRUE(solver.SolveFloat(Rf, tf, s.pairs[0], s.pairs[1], s.pairs[2], s.pairs[3]));
    // The limit is wider than for the double versions because a float carries only about seven
    // digits.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(Rf[i], s.truth.R[i], 1e-5);
}

TEST(zeP3PSolver, DegenerateTrianglesGiveNoPose) {
    const Camera camera;
    const zecP3PSolver solver(camera.fx, camera.fy, camera.cx, camera.cy);
    // With the identity pose the model points are already camera coordinates, so the table's third
    // column is the depth, 6 to 7, and the projections are well defined.
    const Pose identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    struct Case {
        const char* name;
        double points[4][3];
    } cases[] = {
        {"collinear model points", {{0, 0, 6}, {1, 1, 6.5}, {2, 2, 7}, {0.5, -1, 6}}},
        {"two equal model points", {{0, 0, 6}, {0, 0, 6}, {1, 0, 7}, {0.5, -1, 6}}},
    };
    // The collinear points advance by (1, 1, 0.5) each time. In both cases the fourth point is
    // sound, so the failure has to come from the first three, and Solve must pass it on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zesImageModelPair pairs[4];
        for (int i = 0; i < 4; ++i) {
            pairs[i] = {0, 0, c.points[i][0], c.points[i][1], c.points[i][2]};
            project(camera, identity, c.points[i], pairs[i].u, pairs[i].v);
        }
        double R[4][9], t[4][3];
        EXPECT_EQ(solver.Solve3(R, t, pairs[0], pairs[1], pairs[2]), 0);
        double Rs[9], ts[3];
        EXPECT_FALSE(solver.Solve(Rs, ts, pairs[0], pairs[1], pairs[2], pairs[3]));
    }
}

TEST(zeP3PSolver, NoisyScenesKeepTheirPoses) {
    // Random set-ups (seed 13) with the image points moved by up to a pixel: the
    // number of poses of the first three pairs, then for the pose chosen by the
    // fourth its squared reprojection error of pair 3 and its distance to the truth.
    struct Expected {
        int poses;
        double error3, distance;
    };
    // One row per scene, in the order in which the generator produces them. Rows cannot be
    // reordered or removed from the middle.
    const Expected expected[] = {
        {2, 1.1890903549241123, 0.0060987439644368735}, {2, 2.0374256042058825, 0.004592201428639712},
        {2, 6.7384371274581785, 0.016503034720589452},  {2, 0.47437809109319085, 0.0042800076490693379},
        {4, 8.0251803336721039, 0.060859826340235637},  {2, 6.0065423596688259, 0.0070111716300597588},
        {4, 5.5920686051266779, 0.0088204887636935281}, {2, 3.2240367262581224, 0.0081136511046466797},
        {2, 1.2580827528944918, 0.016539208488378337},  {4, 0.67087949399643321, 0.0091931521499539516},
    };
    const Camera camera;
    const zecP3PSolver solver(camera.fx, camera.fy, camera.cx, camera.cy);
    // Scenes and noise draw from this one generator, so an added or dropped draw changes each
    // later scene and its expected numbers.
    std::mt19937 random(13);
    std::uniform_real_distribution<double> noise(-1, 1);
    int scene = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(scene++);
        Scene s = randomScene(random, camera);
        // Noise is added after the projection, so the true pose no longer fits exactly and the
        // chosen one lies a little away from it.
        for (zesImageModelPair& p : s.pairs) {
            p.u += noise(random);
            p.v += noise(random);
        }
        double R[4][9], t[4][3];
        EXPECT_EQ(solver.Solve3(R, t, s.pairs[0], s.pairs[1], s.pairs[2]), e.poses);
        Pose chosen;
        ASSERT_TRUE(solver.Solve(chosen.R, chosen.t, s.pairs[0], s.pairs[1], s.pairs[2], s.pairs[3]));
        double u, v;
        project(camera, chosen, &s.pairs[3].X, u, v);
        const double error3 = (u - s.pairs[3].u) * (u - s.pairs[3].u) + (v - s.pairs[3].v) * (v - s.pairs[3].v);
        // The tolerance is relative: about 1.2e-10 for the first scene's 1.189. It pins the
        // computation itself, so a change in the arithmetic can show up here even when the poses
        // stay good.
        EXPECT_NEAR(error3, e.error3, 1e-10 * e.error3);
        EXPECT_NEAR(poseError(chosen.R, chosen.t, s.truth), e.distance, 1e-10 * e.distance);
    }
}

TEST(zeP3PSolver, Solve3x3MatchesOpenCVsSolve) {
    struct Case {
        const char* name;
        double A[3][3];
        double b[3];
    };
    // The zero diagonal can only be solved by exchanging rows. Equal rows and a zero column are
    // singular and must be reported as such.
    std::vector<Case> cases = {
        {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, -2, 3}},
        {"zero diagonal", {{0, 2, -1}, {3, 0, 0.5}, {-1, 4, 0}}, {0.25, 1, -3}},
        {"equal rows", {{1, 2, 3}, {1, 2, 3}, {0, 1, 5}}, {1, 1, 1}},
        {"zero column", {{1, 0, 3}, {2, 0, 1}, {4, 0, 5}}, {1, 2, 3}},
    };
    std::mt19937 random(17);
    std::uniform_real_distribution<double> value(-3, 3);
    for (int trial = 0; trial < 1000; ++trial) {
        // Every other system has the zero diagonal of the law-of-cosines Jacobian.
        Case c = {"random", {}, {}};
        for (int i = 0; i < 3; ++i) {
            // On odd trials the diagonal is set to zero without drawing a number for it.
            for (int j = 0; j < 3; ++j) c.A[i][j] = trial % 2 == 1 && i == j ? 0.0 : value(random);
            c.b[i] = value(random);
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Vec3d expected;
        // With DECOMP_LU OpenCV returns false for a singular matrix, which gives the expected
        // return value as well as the expected solution.
        const bool solvable = cv::solve(cv::Matx33d(&c.A[0][0]), cv::Vec3d(c.b), expected, cv::DECOMP_LU);
        double x[3] = {7, 7, 7};
        ASSERT_EQ(zecP3PSolver::Solve3x3(c.A, c.b, x), solvable);
        // Equality is exact, so Solve3x3 has to pick the same pivots and eliminate in the same
        // order as OpenCV; an equally valid order would round differently. For an unsolvable
        // system x must keep its sevens.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(x[i], solvable ? expected[i] : 7.0) << "x" << i;
    }
}

TEST(zeP3PSolver, JacobiDiagonalizesASymmetricMatrix) {
    // Nothing needs rotating here, so the values come back in their own places, not sorted, and U
    // is exactly the identity.
    double diagonal[4][4] = {{3, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}};
    double D[4], U[4][4];
    EXPECT_TRUE(zecP3PSolver::Jacobi4x4(diagonal, D, U));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(D[i], diagonal[i][i]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(U[i][j], i == j ? 1.0 : 0.0);
    }
    // A = Q·diag(λ)·Qᵀ with an orthogonal Q from OpenCV: the eigenvalues come back.
    cv::Matx44d Q;
    cv::Mat noise(4, 4, CV_64F);
    cv::randu(noise, -1, 1);
    cv::Mat q, w, vt;
    // The left singular vectors of a random matrix serve as the orthogonal Q.
    cv::SVD::compute(noise, w, q, vt);
    const cv::Matx44d L(4, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, 0, 0.5);
    const cv::Matx44d A = cv::Matx44d(q) * L * cv::Matx44d(q).t();
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = A(i, j);
    EXPECT_TRUE(zecP3PSolver::Jacobi4x4(a, D, U));
    // Each column of U is a unit eigenvector of A for its value in D.
    for (int k = 0; k < 4; ++k) {
        const cv::Vec4d u(U[0][k], U[1][k], U[2][k], U[3][k]);
        EXPECT_NEAR(cv::norm(u), 1.0, 1e-12);
        // Checking A·u = λ·u column by column ties each eigenvector to its own value, which
        // comparing the sorted eigenvalues alone would not do.
        const cv::Vec4d residual = A * u - D[k] * u;
        EXPECT_LT(cv::norm(residual), 1e-12) << "column " << k;
    }
    std::vector<double> values(D, D + 4);
    // Sorted for the comparison, because the order in which the eigenvalues come out is not part
    // of the check.
    std::sort(values.begin(), values.end());
    const double expected[4] = {-2, 0.5, 1, 4};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(values[i], expected[i], 1e-12);
}

}  // namespace
