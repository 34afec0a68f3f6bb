// The closed-form and the unit-interval root finders on polynomials of known roots.

#include <gtest/gtest.h>

#include <vector>

#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"

namespace {

// Sets the quartic mode for one test and puts the start value back.
class QuarticMode {
public:
    explicit QuarticMode(bool inUnitInterval) { ZE::setQuarticInUnitInterval(inUnitInterval); }
    ~QuarticMode() { ZE::setQuarticInUnitInterval(true); }
};

struct QuarticCase {
    const char* name;
    double a, b, c, d, e;
    bool inUnitInterval;
    std::vector<double> roots;  // in the order returned
};

TEST(zePolynomialRoots, QuadraticAndCubicGiveTheirRootsInTheirOrder) {
    double x1 = 9, x2 = 9;
    EXPECT_EQ(ZE::solveQuadratic(1, -3, 2, x1, x2), 2);
    EXPECT_DOUBLE_EQ(x1, 2.0);
    EXPECT_DOUBLE_EQ(x2, 1.0);
    EXPECT_EQ(ZE::solveQuadratic(1, 2, 1, x1, x2), 1);
    EXPECT_DOUBLE_EQ(x1, -1.0);
    EXPECT_EQ(ZE::solveQuadratic(1, 0, 1, x1, x2), 0);

    double r[3] = {9, 9, 9};
    ASSERT_EQ(ZE::solveCubic(1, -6, 11, -6, r[0], r[1], r[2]), 3);
    EXPECT_NEAR(r[0], 3.0, 1e-12);
    EXPECT_NEAR(r[1], 1.0, 1e-12);
    EXPECT_NEAR(r[2], 2.0, 1e-12);
    ASSERT_EQ(ZE::solveCubic(0, 1, -3, 2, r[0], r[1], r[2]), 2);
    EXPECT_DOUBLE_EQ(r[0], 2.0);
    EXPECT_DOUBLE_EQ(r[1], 1.0);
    EXPECT_EQ(r[2], 0.0);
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

}  // namespace
