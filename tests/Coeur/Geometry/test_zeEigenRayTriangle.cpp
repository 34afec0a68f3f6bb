/*
 * Checks the intersection of rays with a triangle and the eigen decomposition of symmetric 3x3
 * matrices. The ray cases share one right triangle in the plane z = 0, so the expected distance
 * and weights can be read off the ray's own coordinates. The eigen cases compare exact values for
 * diagonal matrices, and for random ones test the defining properties: A·v = d·v and orthonormal
 * vectors. Matrices are nine doubles in row order, with eigenvector k in column k of v.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Coeur/Geometry/zeEigen.h"
#include "Coeur/Geometry/zeRayTriangle.h"

namespace ZE {
namespace {

// With these corners the point (x, y, 0) has u = x and v = y, and it is inside while neither is
// negative and u + v is at most 1. So (0.5, 0.5) still counts as a hit, and (0.6, 0.6), with a sum
// of 1.2, is a miss. The order of the corners makes +z the front.
const double kP0[3] = {0, 0, 0}, kP1[3] = {1, 0, 0}, kP2[3] = {0, 1, 0};

// t is measured in lengths of direction, which need not be a unit vector: from z = 1 along (0, 0,
// -2) the plane is reached at t = 0.5. In rows with hit false, t, u and v are not compared.
struct RayCase {
    const char* name;
    double origin[3], direction[3];
    bool cull;
    bool hit;
    double t, u, v;
};

TEST(RayTriangle, HitsAndMissesOfTheUnitTriangle) {
    const RayCase cases[] = {
        {"front, culled", {0.2, 0.2, 1}, {0, 0, -1}, true, true, 1, 0.2, 0.2},
        {"front, not culled", {0.2, 0.2, 1}, {0, 0, -1}, false, true, 1, 0.2, 0.2},
        {"longer direction", {0.2, 0.2, 1}, {0, 0, -2}, true, true, 0.5, 0.2, 0.2},
        {"back face culled", {0.2, 0.2, -1}, {0, 0, 1}, true, false, 0, 0, 0},
        {"back face accepted", {0.2, 0.2, -1}, {0, 0, 1}, false, true, 1, 0.2, 0.2},
        {"through the vertex", {0, 0, 1}, {0, 0, -1}, true, true, 1, 0, 0},
        {"through the edge", {0.5, 0.5, 1}, {0, 0, -1}, false, true, 1, 0.5, 0.5},
        {"beside the triangle", {0.6, 0.6, 1}, {0, 0, -1}, false, false, 0, 0, 0},
        {"parallel", {0.2, 0.2, 1}, {1, 0, 0}, false, false, 0, 0, 0},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects -7, so an output written on a miss would show.
        double t = -7, u = -7, v = -7;
        ASSERT_EQ(c.hit, intersectRayTriangle(c.origin, c.direction, kP0, kP1, kP2, c.cull, &t, &u, &v));
        if (c.hit) {
            EXPECT_NEAR(c.t, t, 1e-12);
            EXPECT_NEAR(c.u, u, 1e-12);
            EXPECT_NEAR(c.v, v, 1e-12);
        } else {
            EXPECT_EQ(-7, t);  // outputs untouched on a miss
            EXPECT_EQ(-7, u);
            EXPECT_EQ(-7, v);
        }
    }
    // Null outputs are allowed.
    const double origin[3] = {0.2, 0.2, 1}, down[3] = {0, 0, -1};
    EXPECT_TRUE(intersectRayTriangle(origin, down, kP0, kP1, kP2, true, nullptr, nullptr, nullptr));
}

TEST(RayTriangle, PlaneTestIgnoresTheEdges) {
    // This ray meets the plane at (0.6, 0.6, 0), outside the triangle: the same input must miss in
    // one function and hit at t = 1 in the other.
    const double origin[3] = {0.6, 0.6, 1}, down[3] = {0, 0, -1};
    double t = 0;
    EXPECT_FALSE(intersectRayTriangle(origin, down, kP0, kP1, kP2, false, &t, nullptr, nullptr));
    ASSERT_TRUE(intersectRayTrianglePlane(origin, down, kP0, kP1, kP2, true, &t));
    EXPECT_NEAR(1.0, t, 1e-12);
    const double sideways[3] = {1, 0, 0};
    EXPECT_FALSE(intersectRayTrianglePlane(origin, sideways, kP0, kP1, kP2, false, &t));
    EXPECT_FALSE(intersectRayTrianglePlane(origin, sideways, kP0, kP1, kP2, true, &t));
}

TEST(RayTriangle, CullRefusesGrazingRays) {
    // A unit direction at an angle from the inward normal (0, 0, -1), tilted towards +x.
    const double origin[3] = {0.2, 0.2, 1};
    // The two angles lie on either side of the culling limit. The cosine between ray and inward
    // normal is about 0.105 at 84 degrees, which is accepted, and about 0.070 at 86, which is
    // refused although the ray still comes from the front.
    for (const double degrees : {84.0, 86.0}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * M_PI / 180.0;
        const double direction[3] = {std::sin(a), 0, -std::cos(a)};
        double t = 0;
        const bool accepted = degrees < 85.0;
        EXPECT_EQ(accepted, intersectRayTrianglePlane(origin, direction, kP0, kP1, kP2, true, &t));
        if (!accepted) {
            EXPECT_FALSE(intersectRayTriangle(origin, direction, kP0, kP1, kP2, true, &t, nullptr, nullptr));
        }
    }
}

TEST(Eigen, DiagonalMatrixIsAlreadyConverged) {
    double a[9] = {3, 0, 0, 0, -1, 0, 0, 0, 2}, v[9], d[3];
    // The return value counts sweeps, and a matrix with nothing off the diagonal needs none. The
    // values stay in diagonal order (3, -1, 2), so callers must not expect them sorted.
    EXPECT_EQ(0, eigenSymmetricMatrix3d(a, v, d));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(identity[i], v[i]);
    EXPECT_EQ(3, d[0]);
    EXPECT_EQ(-1, d[1]);
    EXPECT_EQ(2, d[2]);
}

TEST(Eigen, RandomSymmetricMatricesDecompose) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int trial = 0; trial < 100; ++trial) {
        double original[9];
        // Draws the upper triangle and mirrors it, which makes the matrix exactly symmetric.
        for (int r = 0; r < 3; ++r)
            for (int c = r; c < 3; ++c) original[3 * r + c] = original[3 * c + r] = value(random);
        double a[9], v[9], d[3];
        // The solver overwrites its input, so the untouched original is kept for the product A·v
        // below.
        std::copy(original, original + 9, a);
        const int sweeps = eigenSymmetricMatrix3d(a, v, d);
        ASSERT_LT(sweeps, 50);
        EXPECT_LE(sweeps, 8);
        // Elements 1, 2 and 5 are those above the diagonal; they must end at exactly zero, not
        // merely near it.
        EXPECT_EQ(0, a[1]);
        EXPECT_EQ(0, a[2]);
        EXPECT_EQ(0, a[5]);
        for (int k = 0; k < 3; ++k)
            for (int r = 0; r < 3; ++r) {
                // Row r of the original times column k of v, which must equal d[k] times component
                // r of that column.
                const double av = original[3 * r] * v[k] + original[3 * r + 1] * v[3 + k] + original[3 * r + 2] * v[6 + k];
                EXPECT_NEAR(d[k] * v[3 * r + k], av, 1e-12);
            }
        // The eigenvectors are orthonormal.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double dot = v[i] * v[j] + v[3 + i] * v[3 + j] + v[6 + i] * v[6 + j];
                EXPECT_NEAR(i == j ? 1.0 : 0.0, dot, 1e-12);
            }
    }
}

TEST(Eigen, PrincipalAxesPutsTheLargestFirst) {
    double a[9] = {1, 0, 0, 0, 3, 0, 0, 0, 2}, v[9];
    EXPECT_EQ(0, principalAxesMatrix3d(a, v));
    // Only the largest value, 3 on the y axis, is moved, by swapping columns 0 and 1. The rest is
    // not sorted: x with 1 stays ahead of z with 2. The swap also turns the determinant to -1, so
    // the result is not a pure rotation.
    const double expected[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};  // columns: y, x, z
    for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], v[i]);
}

}  // namespace
}  // namespace ZE
