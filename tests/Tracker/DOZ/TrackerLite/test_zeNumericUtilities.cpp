// The square SVD solver against cv::solve, and the similarity fit against the
// linear least-squares solution of the same pairs.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/TrackerLite/zeNumericUtilities.h"

namespace ZE {
namespace {

// The fixture is empty and exists only to carry the type parameter: each TYPED_TEST below runs
// once for float and once for double.
template <typename T>
class SolveSquareSVDTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SolveSquareSVDTest, Precisions);

TYPED_TEST(SolveSquareSVDTest, RegularSystemsMatchCvSolve) {
    // A 4-byte type is float, which needs a much wider tolerance than double.
    const double tolerance = sizeof(TypeParam) == 4 ? 2e-4 : 1e-11;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n = 1; n <= 6; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            // Diagonally dominant: well conditioned.
            cv::Mat_<double> A(n, n), b(n, 1);
            for (int r = 0; r < n; ++r) {
                for (int c = 0; c < n; ++c) A(r, c) = value(random) + (r == c ? 3.0 : 0.0);
                b(r) = value(random) * 10;
            }
            cv::Mat_<double> expected;
            ASSERT_TRUE(cv::solve(A, b, expected, cv::DECOMP_LU));
            // The matrix iterator runs row by row, so the solver receives A in row-major order.
            // The unknowns start at 123 so that an entry the solver fails to write shows up as
            // wrong.
            std::vector<TypeParam> a(A.begin(), A.end()), rhs(b.begin(), b.end()), x(n, TypeParam(123));
            SolveSquareSVD(a.data(), rhs.data(), x.data(), n);
            // The tolerance grows with the size of the solution: for an expected value of 9 in
            // double precision it is 1e-11 * 10 = 1e-10.
            for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected(i), tolerance * (1 + std::fabs(expected(i))));
        }
    }
}

TYPED_TEST(SolveSquareSVDTest, SystemsFarFromUnitScaleMatchCvSolve) {
    // The small systems are padded inside: the padding must not decide which
    // singular values count as zero.
    const double tolerance = sizeof(TypeParam) == 4 ? 2e-4 : 1e-9;
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-1, 1);
    for (double scale : {1e-9, 1e-4, 1e5, 1e9}) {
        for (int n = 1; n <= 7; ++n) {
            cv::Mat_<double> A(n, n), b(n, 1);
            for (int r = 0; r < n; ++r) {
                // Matrix and right-hand side carry the same factor, so it cancels in the solution.
                // The expected values keep their usual size, and one tolerance serves all four
                // scales.
                for (int c = 0; c < n; ++c) A(r, c) = (value(random) + (r == c ? 3.0 : 0.0)) * scale;
                b(r) = value(random) * scale;
            }
            cv::Mat_<double> expected;
            ASSERT_TRUE(cv::solve(A, b, expected, cv::DECOMP_LU));
            std::vector<TypeParam> a(A.begin(), A.end()), rhs(b.begin(), b.end()), x(n, TypeParam(0));
            SolveSquareSVD(a.data(), rhs.data(), x.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(x[i], expected(i), tolerance * (1 + std::fabs(expected(i)))) << scale << " n " << n;
        }
    }
}

TYPED_TEST(SolveSquareSVDTest, SingularSystemGivesTheLeastNormLeastSquaresSolution) {
    // Rank 2 in three unknowns: the third row is the sum of the others, b inconsistent.
    const TypeParam A[9] = {1, 2, 0, 0, 1, 1, 1, 3, 1};
    // The first two entries add up to 3 but the third is 4, so no exact solution exists and only a
    // least-squares one can be asked for.
    const TypeParam b[3] = {1, 2, 4};
    TypeParam x[3];
    SolveSquareSVD(A, b, x, 3);
    const cv::Matx33d a(1, 2, 0, 0, 1, 1, 1, 3, 1);
    const cv::Vec3d xv(x[0], x[1], x[2]), bv(1, 2, 4);
    // The normal equations hold, and x has no part along the null vector (2, -1, 1).
    const cv::Vec3d normal = a.t() * (a * xv) - a.t() * bv;
    const double tolerance = sizeof(TypeParam) == 4 ? 1e-4 : 1e-10;
    EXPECT_LT(cv::norm(normal), tolerance);
    // Adding any multiple of the null vector leaves the residual unchanged. Being orthogonal to it
    // is what singles out the shortest of all these solutions.
    EXPECT_NEAR(xv.dot(cv::Vec3d(2, -1, 1)), 0.0, tolerance);
}

// Coordinates are interleaved, so pair i sits at 2 * i and 2 * i + 1 in src and dst, while weights
// has one entry per pair.
struct Pairs {
    std::vector<float> src, dst, weights;
};

// Pairs under a similarity with noise; the last pair is moved far off.
Pairs similarPairs(int count, double tx, double ty, double angle, double scale, double noise, std::mt19937& random) {
    std::uniform_real_distribution<double> position(-100, 100);
    std::normal_distribution<double> jitter(0, noise);
    Pairs p;
    for (int i = 0; i < count; ++i) {
        const double x = position(random), y = position(random);
        p.src.insert(p.src.end(), {float(x), float(y)});
        double u = tx + scale * (std::cos(angle) * x - std::sin(angle) * y) + jitter(random);
        double v = ty + scale * (std::sin(angle) * x + std::cos(angle) * y) + jitter(random);
        if (i == count - 1) u += 300, v -= 200;
        p.dst.insert(p.dst.end(), {float(u), float(v)});
        // The displaced pair gets weight 0. A fit that ignored the weights would be pulled away by
        // it and miss the expected values.
        p.weights.push_back(i == count - 1 ? 0.0f : 1.0f);
    }
    return p;
}

// The weighted least-squares similarity, linear in (s cos, s sin, tx, ty).
cv::Vec4d linearFit(const Pairs& p) {
    const int n = int(p.weights.size());
    cv::Mat_<double> M(2 * n, 4, 0.0), r(2 * n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        // Least squares squares each row, so the rows are multiplied by the root of the weight to
        // make the weight itself count in the sum.
        const double w = std::sqrt(p.weights[i]), x = p.src[2 * i], y = p.src[2 * i + 1];
        // With a = s cos and b = s sin the model is u = a x - b y + tx and v = b x + a y + ty,
        // which gives two rows per pair and is linear in all four unknowns.
        M(2 * i, 0) = w * x, M(2 * i, 1) = -w * y, M(2 * i, 2) = w, r(2 * i) = w * p.dst[2 * i];
        M(2 * i + 1, 0) = w * y, M(2 * i + 1, 1) = w * x, M(2 * i + 1, 3) = w, r(2 * i + 1) = w * p.dst[2 * i + 1];
    }
    cv::Mat_<double> q;
    cv::solve(M, r, q, cv::DECOMP_SVD);
    // Turns a and b back into scale and angle: a = 0 and b = 2 would give scale 2 and angle pi /
    // 2.
    return {std::hypot(q(0), q(1)), std::atan2(q(1), q(0)), q(2), q(3)};
}

TEST(FitSimilarity2D, ConvergesToTheLeastSquaresSimilarity) {
    std::mt19937 random(8);
    const struct {
        double tx, ty, angle, scale, noise;
    } cases[] = {{12, -30, 0.4, 1.3, 0.0}, {-50, 8, -1.2, 0.7, 0.5}, {3, 4, 2.5, 2.0, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const Pairs p = similarPairs(40, c.tx, c.ty, c.angle, c.scale, c.noise, random);
        const cv::Vec4d expected = linearFit(p);
        // The fit refines the values it is given, so it starts off the solution on purpose: for
        // the case with angle 2.5 it begins at 1.75, with scale 1 and no shift.
        double tx = 0, ty = 0, angle = c.angle * 0.7, scale = 1.0;
        const double error =
            FitSimilarity2D(p.src.data(), p.dst.data(), 40, 50, 0.0, tx, ty, angle, scale, p.weights.data());
        EXPECT_NEAR(scale, expected[0], 1e-6);
        EXPECT_NEAR(angle, expected[1], 1e-6);
        EXPECT_NEAR(tx, expected[2], 1e-4);
        EXPECT_NEAR(ty, expected[3], 1e-4);
        // The returned error is a weighted sum of squares over 39 pairs with two coordinates each.
        // Noise of 0.5 leads to about 78 * 0.25 = 19.5, and half of that is allowed either way;
        // the 1e-6 covers the case without noise.
        EXPECT_NEAR(error, 2 * 39 * c.noise * c.noise, 2 * 39 * c.noise * c.noise * 0.5 + 1e-6);
    }
}

TEST(FitSimilarity2D, StopsOnceTheErrorIsSmallEnough) {
    std::mt19937 random(2);
    const Pairs p = similarPairs(20, 5, 5, 0.3, 1.1, 0.2, random);
    double one[4] = {0, 0, 0, 1}, early[4] = {0, 0, 0, 1};
    const double e1 = FitSimilarity2D(p.src.data(), p.dst.data(), 20, 1, 0.0, one[0], one[1], one[2], one[3],
                                      p.weights.data());
    // The limit allows 100 iterations, but any error lies below 1e30, so the fit has to stop after
    // the first and match the single-iteration run exactly.
    const double e2 = FitSimilarity2D(p.src.data(), p.dst.data(), 20, 100, 1e30, early[0], early[1], early[2],
                                      early[3], p.weights.data());
    EXPECT_EQ(e1, e2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(one[k], early[k]);
}

// Three pairs are refused with -1, and the four in-out values must keep what the caller put there.
TEST(FitSimilarity2D, FewerThanFourPairsChangeNothing) {
    const float src[6] = {0, 0, 1, 0, 0, 1}, dst[6] = {1, 1, 2, 1, 1, 2};
    double tx = 9, ty = 8, angle = 0.5, scale = 3;
    EXPECT_EQ(FitSimilarity2D(src, dst, 3, 10, 0.0, tx, ty, angle, scale), -1.0);
    EXPECT_EQ(tx, 9.0);
    EXPECT_EQ(ty, 8.0);
    EXPECT_EQ(angle, 0.5);
    EXPECT_EQ(scale, 3.0);
}

}  // namespace
}  // namespace ZE
