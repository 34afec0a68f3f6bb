// The closed-form and the unit-interval root finders on polynomials of known roots.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"

namespace {

// Sets the quartic mode for one test and puts the start value back.
class QuarticMode {
public:
    // The mode is state shared by the whole program, so it would leak into later tests if it were
    // not put back.
    explicit QuarticMode(bool inUnitInterval) { ZE::setQuarticInUnitInterval(inUnitInterval); }
    // Runs also when a failed ASSERT leaves the test early. It writes a fixed true, not the mode
    // found at construction, so after a nested object ends the outer one's choice is gone too.
    ~QuarticMode() { ZE::setQuarticInUnitInterval(true); }
};

// One call of solveQuartic: the coefficients run from x^4 down to the constant, and the size of
// roots is also the expected count.
struct QuarticCase {
    const char* name;
    double a, b, c, d, e;
    bool inUnitInterval;
    std::vector<double> roots;  // in the order returned
};

TEST(zePolynomialRoots, QuadraticAndCubicGiveTheirRootsInTheirOrder) {
    // 9 is a root of none of these polynomials, so an output left unwritten shows up.
    double x1 = 9, x2 = 9;
    // (x - 1)(x - 2): the discriminant is 9 - 8 = 1, and the larger root (3 + 1) / 2 = 2 comes
    // first.
    EXPECT_EQ(ZE::solveQuadratic(1, -3, 2, x1, x2), 2);
    EXPECT_DOUBLE_EQ(x1, 2.0);
    EXPECT_DOUBLE_EQ(x2, 1.0);
    // A discriminant of 0 gives the double root once, with count 1.
    EXPECT_EQ(ZE::solveQuadratic(1, 2, 1, x1, x2), 1);
    EXPECT_DOUBLE_EQ(x1, -1.0);
    EXPECT_EQ(ZE::solveQuadratic(1, 0, 1, x1, x2), 0);

    double r[3] = {9, 9, 9};
    // (x - 1)(x - 2)(x - 3): the order 3, 1, 2 is not sorted, so callers must not take the first
    // root for the smallest.
    ASSERT_EQ(ZE::solveCubic(1, -6, 11, -6, r[0], r[1], r[2]), 3);
    EXPECT_NEAR(r[0], 3.0, 1e-12);
    EXPECT_NEAR(r[1], 1.0, 1e-12);
    EXPECT_NEAR(r[2], 2.0, 1e-12);
    // With a leading 0 this is the quadratic from above, in its order. r[2] still holds 2 from the
    // call before, so reading 0 shows that the unused output is written.
    ASSERT_EQ(ZE::solveCubic(0, 1, -3, 2, r[0], r[1], r[2]), 2);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    EXPECT_DOUBLE_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 0.0);
    // x^3 + 8 has one real root; its complex pair is not counted.
    ASSERT_EQ(ZE::solveCubic(1, 0, 0, 8, r[0], r[1], r[2]), 1);
    EXPECT_NEAR(r[0], -2.0, 1e-12);
    ASSERT_EQ(ZE::solveCubic(0, 0, 2, -4, r[0], r[1], r[2]), 1);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    EXPECT_EQ(ZE::solveCubic(0, 0, 0, 1, r[0], r[1], r[2]), 0);
}

TEST(zePolynomialRoots, QuarticClosedFormAndUnitIntervalModes) {
    // (x - 0.25)(x - 0.75)(x - 3)(x - 5) = x^4 - 9x^3 + 23.1875x^2 - 16.5x + 2.8125
    const QuarticCase cases[] = {
        {"roots 1 to 4, closed form", 1, -10, 35, -50, 24, false, {4, 3, 2, 1}},
        // The last control value is exactly 0, which counts as positive: no sign change.
        {"roots 1 to 4, unit interval", 1, -10, 35, -50, 24, true, {}},
        {"roots 0.5, 2, 3, 4, closed form", 1, -9.5, 30.5, -37, 12, false, {4, 3, 2, 0.5}},
        {"roots 0.5, 2, 3, 4, unit interval", 1, -9.5, 30.5, -37, 12, true, {0.5}},
        {"two roots in [0, 1], left half first", 1, -9, 23.1875, -16.5, 2.8125, true, {0.25, 0.75}},
        {"no real root", 1, 0, 0, 0, 1, false, {}},
        {"leading zero falls back to the cubic", 0, 1, -6, 11, -6, false, {3, 1, 2}},
    };
    for (const QuarticCase& c : cases) {
        SCOPED_TRACE(c.name);
        QuarticMode mode(c.inUnitInterval);
        double r[4] = {9, 9, 9, 9};
        const int count = ZE::solveQuartic(c.a, c.b, c.c, c.d, c.e, r[0], r[1], r[2], r[3]);
        // Must stop the test on a mismatch, as count is the bound for reading c.roots below.
        ASSERT_EQ(count, static_cast<int>(c.roots.size()));
        for (int i = 0; i < count; ++i) EXPECT_NEAR(r[i], c.roots[i], 1e-9) << "root " << i;
    }
}

TEST(zePolynomialRoots, UnitIntervalSolversZeroTheUnusedOutputs) {
    double r[4] = {9, 9, 9, 9};
    ASSERT_EQ(ZE::solveQuarticInUnitInterval(1, -9.5, 30.5, -37, 12, r[0], r[1], r[2], r[3]), 1);
    EXPECT_NEAR(r[0], 0.5, 1e-12);
    EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(r[3], 0.0);
    // (x - 0.2)(x - 0.5)(x - 0.9) = x^3 - 1.6x^2 + 0.73x - 0.09
    ASSERT_EQ(ZE::solveCubicInUnitInterval(1, -1.6, 0.73, -0.09, r[0], r[1], r[2]), 3);
    // The unit-interval solver returns ascending roots, unlike the 3, 1, 2 order of solveCubic.
    EXPECT_NEAR(r[0], 0.2, 1e-12);
    EXPECT_NEAR(r[1], 0.5, 1e-12);
    EXPECT_NEAR(r[2], 0.9, 1e-12);
}

TEST(zePolynomialRoots, BezierSplitAndCrossings) {
    // y = x - 0.3 on [0, 1] as a degree-2 curve: control values -0.3, 0.2, 0.7.
    const ZE::zesBezierPoint W[3] = {{0, -0.3}, {0.5, 0.2}, {1, 0.7}};
    EXPECT_EQ(ZE::bezierCrossingCount(W, 2), 1);
    EXPECT_TRUE(ZE::bezierFlatEnough(W, 2));
    EXPECT_NEAR(ZE::bezierXIntercept(W, 2), 0.3, 1e-15);
    ZE::zesBezierPoint left[3], right[3];
    // Repeated midpoints: -0.3, 0.2, 0.7 give -0.05 and 0.45, and these give 0.2. The left half is
    // -0.3, -0.05, 0.2 and the right half 0.2, 0.45, 0.7, sharing the split point.
    const ZE::zesBezierPoint middle = ZE::bezierSplit(W, 2, 0.5, left, right);
    EXPECT_DOUBLE_EQ(middle.x, 0.5);
    EXPECT_DOUBLE_EQ(middle.y, 0.2);
    EXPECT_DOUBLE_EQ(left[0].y, -0.3);
    EXPECT_DOUBLE_EQ(left[2].y, 0.2);
    EXPECT_DOUBLE_EQ(right[0].y, 0.2);
    EXPECT_DOUBLE_EQ(right[2].y, 0.7);
    // A zero control value counts as positive.
    const ZE::zesBezierPoint Z[2] = {{0, 0.0}, {1, 1.0}};
    EXPECT_EQ(ZE::bezierCrossingCount(Z, 1), 0);
}

// The root search from the general building blocks: bezierSplit at 1/2 and both
// halves searched in turn.
int plainFindRoots(const ZE::zesBezierPoint* W, int n, double* roots, int depth) {
    // The curve cannot cross zero more often than its control values change sign, so no change
    // ends this branch.
    const int crossings = ZE::bezierCrossingCount(W, n);
    if (crossings == 0) return 0;
    // Ends the recursion where the halves never become simple, as at a double root. The middle of
    // the interval then stands for one root, however many crossings are left.
    if (depth >= ZE::ZE_BEZIER_MAX_DEPTH) {
        roots[0] = (W[0].x + W[n].x) / 2.0;
        return 1;
    }
    // Both conditions are needed: one crossing means a single root, and flatness makes the
    // straight-line intercept close to it.
    if (crossings == 1 && ZE::bezierFlatEnough(W, n)) {
        roots[0] = ZE::bezierXIntercept(W, n);
        return 1;
    }
    ZE::zesBezierPoint left[ZE::ZE_BEZIER_MAX_DEGREE + 1], right[ZE::ZE_BEZIER_MAX_DEGREE + 1];
    ZE::bezierSplit(W, n, 0.5, left, right);
    // The left half goes first and the right half writes behind its roots, which keeps them
    // ascending in x.
    const int leftCount = plainFindRoots(left, n, roots, depth + 1);
    return leftCount + plainFindRoots(right, n, roots + leftCount, depth + 1);
}

// The control values on [0, 1] of the monic polynomial of the given roots: the
// Bernstein product of the factors x - r, whose control values are -r and 1 - r.
std::vector<double> controlValuesOfRoots(const std::vector<double>& roots) {
    std::vector<double> values = {1.0};
    for (double r : roots) {
        const int n = static_cast<int>(values.size()) - 1;
        std::vector<double> product(n + 2, 0.0);
        // For roots 0.3 and 0.5, the first pass gives -0.3, 0.7. The second gives 0.15, then 0.5 ·
        // 0.7 · -0.5 + 0.5 · -0.3 · 0.5 = -0.25, then 0.35.
        for (int k = 0; k <= n + 1; ++k) {
            // c_k = (n + 1 - k) / (n + 1) · a_k · (-r) + k / (n + 1) · a_(k-1) · (1 - r)
            if (k <= n) product[k] += (n + 1.0 - k) / (n + 1.0) * values[k] * -r;
            if (k >= 1) product[k] += k / (n + 1.0) * values[k - 1] * (1.0 - r);
        }
        values = product;
    }
    return values;
}

TEST(zePolynomialRoots, RootSearchMatchesTheSearchWithTheGeneralSplit) {
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    std::vector<Case> cases = {
        {"line", controlValuesOfRoots({0.3})},
        {"roots 0.25, 0.75, 3, 5", controlValuesOfRoots({0.25, 0.75, 3, 5})},
        {"root at the first split", controlValuesOfRoots({0.5, 2, 3, 4})},
        {"roots next to 0 and 1", controlValuesOfRoots({1e-9, 0.3, 1 - 1e-12, 7})},
        {"two roots 1e-9 apart", controlValuesOfRoots({0.6, 0.6 + 1e-9, -2, 3})},
        {"double root and a simple one", controlValuesOfRoots({0.4, 0.4, 0.7, 2})},
        {"triple root", controlValuesOfRoots({0.3, 0.3, 0.3, 0.8})},
        // Never flat enough: found at the depth limit.
        {"root at 0", controlValuesOfRoots({0, 0.3, 0.6, 2})},
        {"triple root at 0", controlValuesOfRoots({0, 0, 0, 0.5})},
        {"cubic of three roots", controlValuesOfRoots({0.2, 0.5, 0.9})},
        {"quadratic without a root", {1.0, -0.1, 1.0}},
        {"zero last control value", {-1.0, 0.5, 0.25, -0.5, 0.0}},
        {"four crossings, two roots", {1.0, -1.0, 1.0, -1.0, 1.0}},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int trial = 0; trial < 2000; ++trial) {
        // Two to five control values, so degrees 1 to 4 in turn.
        std::vector<double> values(2 + trial % 4);
        for (double& v : values) v = value(random);
        cases.push_back({"random", values});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.values.size()) - 1;
        ZE::zesBezierPoint W[ZE::ZE_BEZIER_MAX_DEGREE + 1];
        // Evenly spaced x values make the curve's x equal to its parameter, so an intercept in x
        // is a root of the polynomial. It needs n of at least 1.
        for (int i = 0; i <= n; ++i) W[i] = {static_cast<double>(i) / n, c.values[i]};
        double expected[ZE::ZE_BEZIER_MAX_DEGREE], found[ZE::ZE_BEZIER_MAX_DEGREE];
        const int count = plainFindRoots(W, n, expected, 0);
        ASSERT_EQ(ZE::bezierFindRoots(W, n, found, 0), count);
        // Compared exactly, without a tolerance: bezierFindRoots must round just as the plain
        // search does, so reordering its arithmetic can fail here.
        for (int i = 0; i < count; ++i) EXPECT_EQ(found[i], expected[i]) << "root " << i;
    }
}

}  // namespace
