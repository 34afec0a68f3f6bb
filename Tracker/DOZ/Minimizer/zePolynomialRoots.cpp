/*
 * Finds real roots in two ways: closed formulas that pass down from quartic to cubic to quadratic
 * as leading coefficients vanish, and a Bernstein-form search that halves a control polygon until
 * each crossing of zero is isolated. The closed quartic also needs the cubic solver for its
 * resolvent. In the search, sign changes decide which halves are visited, the chord gives the root
 * once a piece is flat, and a fixed depth ends the recursion. The only shared state is the atomic
 * switch that solveQuartic reads on each call to choose between the two ways.
 */
#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>

namespace ZE {

namespace {

std::atomic<bool> g_quarticInUnitInterval{true};

// Output slots past the kept roots are zeroed, so a caller never reads a stale value there.
int copyRoots(const double* roots, int count, int capacity, double* const* out) {
    const int kept = std::min(count, capacity);
    for (int i = 0; i < capacity; ++i) *out[i] = i < kept ? roots[i] : 0.0;
    return kept;
}

}  // namespace

void setQuarticInUnitInterval(bool on) { g_quarticInUnitInterval = on; }
bool isQuarticInUnitInterval() { return g_quarticInUnitInterval; }

int solveQuadratic(double a, double b, double c, double& x1, double& x2) {
    const double delta = b * b - 4.0 * a * c;
    if (delta < 0.0) return 0;
    const double half = 0.5 / a;
    // A double root is returned once but stored in both outputs; with a negative discriminant
    // neither output is written.
    if (delta == 0.0) {
        x1 = x2 = -b * half;
        return 1;
    }
    const double root = std::sqrt(delta);
    x1 = (-b + root) * half;
    x2 = (-b - root) * half;
    return 2;
}

int solveCubic(double a, double b, double c, double d, double& x0, double& x1, double& x2) {
    if (a == 0.0) {
        if (b == 0.0) {
            if (c == 0.0) return 0;
            x0 = -d / c;
            return 1;
        }
        x2 = 0.0;
        return solveQuadratic(b, c, d, x0, x1);
    }
    // Dividing by a and substituting x = y - e2/3 removes the square term, leaving y³ + 3Qy - 2R =
    // 0; s is that shift, taken off every root at the end.
    const double e2 = b / a, e1 = c / a, e0 = d / a;
    const double Q = (3.0 * e1 - e2 * e2) / 9.0;
    const double R = (9.0 * e2 * e1 - 27.0 * e0 - 2.0 * e2 * e2 * e2) / 54.0;
    const double D3 = Q * Q * Q + R * R;
    const double s = e2 * (1.0 / 3.0);
    // Q = 0 is handled first because with R = 0 as well the trigonometric branch would divide 0 by
    // 0.
    if (Q == 0.0) {
        if (R == 0.0) {
            x0 = x1 = x2 = -s;
            return 3;
        }
        x0 = std::cbrt(2.0 * R) - s;
        return 1;
    }
    // Q is negative here, so both square roots are real. For x³ - 6x² + 11x - 6, Q = -1/3, R = 0
    // and s = -2, so theta = π/2 and the roots come out as 3, 1, 2: x0 is the largest, and the
    // order is not sorted.
    if (D3 <= 0.0) {
        const double theta = std::acos(R / std::sqrt(-Q * Q * Q));
        const double m = 2.0 * std::sqrt(-Q);
        x0 = m * std::cos(theta / 3.0) - s;
        x1 = m * std::cos((theta + 2.0 * M_PI) / 3.0) - s;
        x2 = m * std::cos((theta + 4.0 * M_PI) / 3.0) - s;
        return 3;
    }
    double A = 0.0;
    // Giving A the sign of R adds two magnitudes instead of subtracting them, which avoids
    // cancellation. A stays 0 only when R is 0, where the root is simply -s.
    if (R != 0.0) A = std::copysign(std::cbrt(std::fabs(R) + std::sqrt(D3)), R);
    const double Bc = A == 0.0 ? 0.0 : -Q / A;
    x0 = A + Bc - s;
    return 1;
}

int solveQuartic(double a, double b, double c, double d, double e, double& x0, double& x1, double& x2,
                 double& x3) {
    if (isQuarticInUnitInterval()) return solveQuarticInUnitInterval(a, b, c, d, e, x0, x1, x2, x3);
    if (a == 0.0) {
        x3 = 0.0;
        return solveCubic(b, c, d, e, x0, x1, x2);
    }
    b /= a;
    c /= a;
    d /= a;
    e /= a;
    double r0, unused1, unused2;
    // Only x0 of the resolvent is used; when there are three real roots it is the largest, which
    // gives the largest R2. For x⁴ - 5x² + 4, r0 = 4, R = 3 and D2 = E2 = 1, giving 2, 1, -1, -2.
    if (solveCubic(1.0, -c, d * b - 4.0 * e, 4.0 * c * e - d * d - b * b * e, r0, unused1, unused2) == 0) return 0;
    const double R2 = 0.25 * b * b - c + r0;
    if (R2 < 0.0) return 0;
    const double R = std::sqrt(R2);
    double D2, E2;
    // The general form divides by R, so a vanishing R needs the limit form, built from r0 and e
    // instead.
    if (R < 1e-11) {
        const double w = r0 * r0 - 4.0 * e;
        if (w < 0.0) {
            D2 = E2 = -1.0;
        } else {
            const double rootW = std::sqrt(w);
            D2 = 0.75 * b * b - 2.0 * c + 2.0 * rootW;
            E2 = D2 - 4.0 * rootW;
        }
    } else {
        const double u = 0.75 * b * b - 2.0 * c - R2;
        const double v = 0.25 * (4.0 * b * c - 8.0 * d - b * b * b) / R;
        D2 = u + v;
        E2 = u - v;
    }
    double roots[4];
    int count = 0;
    // Each non-negative discriminant yields a pair, so a double root (D2 = 0) is listed twice and
    // counted as two.
    if (D2 >= 0.0) {
        const double Dd = std::sqrt(D2);
        roots[count++] = R / 2.0 + Dd / 2.0 - b / 4.0;
        roots[count] = roots[count - 1] - Dd;
        ++count;
    }
    if (E2 >= 0.0) {
        const double Ee = std::sqrt(E2);
        roots[count++] = -R / 2.0 + Ee / 2.0 - b / 4.0;
        roots[count] = roots[count - 1] - Ee;
        ++count;
    }
    double* const out[4] = {&x0, &x1, &x2, &x3};
    // Outputs past the count keep whatever the caller had in them.
    for (int i = 0; i < count; ++i) *out[i] = roots[i];
    return count;
}

int solveQuarticInUnitInterval(double a, double b, double c, double d, double e, double& x0, double& x1,
                               double& x2, double& x3) {
    if (a == 0.0) {
        x3 = 0.0;
        return solveCubic(b, c, d, e, x0, x1, x2);
    }
    // Bernstein coefficients of the quartic, at evenly spaced x so that the curve's x equals its
    // parameter and a crossing's x is the root itself.
    const zesBezierPoint W[5] = {{0.0, e},
                                 {0.25, e + d / 4.0},
                                 {0.5, e + d / 2.0 + c / 6.0},
                                 {0.75, e + 3.0 * d / 4.0 + c / 2.0 + b / 4.0},
                                 {1.0, a + b + c + d + e}};
    // Each crossing of the control polygon isolates at most one root: at most 4.
    double roots[ZE_BEZIER_MAX_DEGREE];
    const int count = bezierFindRoots(W, 4, roots, 0);
    double* const out[4] = {&x0, &x1, &x2, &x3};
    return copyRoots(roots, count, 4, out);
}

int solveCubicInUnitInterval(double a, double b, double c, double d, double& x0, double& x1, double& x2) {
    // For 2t - 1 (a = b = 0, c = 2, d = -1) the control values are -1, -1/3, 1/3, 1: one sign
    // change, and a root at 0.5.
    const zesBezierPoint W[4] = {
        {0.0, d}, {1.0 / 3.0, d + c / 3.0}, {2.0 / 3.0, d + 2.0 * c / 3.0 + b / 3.0}, {1.0, a + b + c + d}};
    double roots[ZE_BEZIER_MAX_DEGREE];
    const int count = bezierFindRoots(W, 3, roots, 0);
    double* const out[3] = {&x0, &x1, &x2};
    return copyRoots(roots, count, 3, out);
}

int bezierCrossingCount(const zesBezierPoint* W, int n) {
    int crossings = 0;
    bool negative = W[0].y < 0.0;
#pragma GCC unroll 4
    for (int i = 1; i <= n; ++i) {
        // Counting 0 as positive means a zero at a split point, shared by both halves, is not
        // counted twice: rising through it counts on the left, falling through it on the right.
        const bool next = W[i].y < 0.0;
        if (next != negative) ++crossings;
        negative = next;
    }
    return crossings;
}

// Needs end values of opposite sign, since a is their difference and a divisor. For (0, -1), (0.5,
// 0), (1, 1), a = -2, b = 1 and c = 1; the inner point gives 0, so both intercepts are 0.5.
bool bezierFlatEnough(const zesBezierPoint* W, int n) {
    const double a = W[0].y - W[n].y;
    const double b = W[n].x - W[0].x;
    const double c = W[0].x * W[n].y - W[n].x * W[0].y;
    // Starting both bounds at 0 keeps the chord itself inside the band.
    double above = 0.0, below = 0.0;
#pragma GCC unroll 3
    for (int i = 1; i < n; ++i) {
        const double value = a * W[i].x + b * W[i].y + c;
        above = std::max(above, value);
        below = std::min(below, value);
    }
    // The lines a·x + b·y + c = offset cross y = 0 at x = (offset - c) / a.
    const double interceptAbove = (above - c) / a;
    const double interceptBelow = (below - c) / a;
    const double spread = std::fabs(interceptAbove - interceptBelow);
    // From 0.25 up, neighbouring doubles lie at least 2^-54 apart, so there the test passes only
    // when both intercepts are the same double.
    return spread < std::ldexp(1.0, -65);
}

// The end values must differ; findRoots ensures this by calling it only after a single sign
// change.
double bezierXIntercept(const zesBezierPoint* W, int n) {
    return W[0].x - (W[n].x - W[0].x) * W[0].y / (W[n].y - W[0].y);
}

zesBezierPoint bezierSplit(const zesBezierPoint* W, int n, double t, zesBezierPoint* left, zesBezierPoint* right) {
    zesBezierPoint level[ZE_BEZIER_MAX_DEGREE + 1][ZE_BEZIER_MAX_DEGREE + 1];
    for (int j = 0; j <= n; ++j) level[0][j] = W[j];
    for (int i = 1; i <= n; ++i) {
        for (int j = 0; j <= n - i; ++j) {
            level[i][j].x = (1.0 - t) * level[i - 1][j].x + t * level[i - 1][j + 1].x;
            level[i][j].y = (1.0 - t) * level[i - 1][j].y + t * level[i - 1][j + 1].y;
        }
    }
    // The first entry of each level forms the left polygon and the last entry the right one. With
    // y = 0, 4, 0 at t = 1/2 the left is 0, 2, 2 and the right 2, 2, 0. W was copied first, so
    // either output may overwrite it.
    for (int i = 0; i <= n; ++i) {
        if (left) left[i] = level[i][0];
        if (right) right[i] = level[n - i][i];
    }
    return level[n][0];
}

namespace {

// bezierSplit at t = 1/2 on a polygon of degree N, x and y together: the same
// products and sums, without the table of levels. The loops unroll completely
// (N is at most 4).
template <int N>
void splitInHalves(const zesBezierPoint* W, zesBezierPoint* left, zesBezierPoint* right) {
    const cv::v_float64x2 half = cv::v_setall_f64(0.5);
    cv::v_float64x2 level[N + 1];
#pragma GCC unroll 5
    // Loads x and y as one vector, which relies on the point being two adjacent doubles.
    for (int j = 0; j <= N; ++j) level[j] = cv::v_load(&W[j].x);
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
        cv::v_store(&left[i].x, level[0]);
        cv::v_store(&right[N - i].x, level[N - i]);
#pragma GCC unroll 4
        // Overwrites the level in place; ascending j reads level[j + 1] before it is replaced, and
        // the two ends were stored just above.
        for (int j = 0; j < N - i; ++j) level[j] = half * level[j] + half * level[j + 1];
    }
    cv::v_store(&left[N].x, level[0]);
    cv::v_store(&right[0].x, level[0]);
}

// bezierFindRoots at degree N on a polygon of the given (nonzero) crossing count.
// Flattened, so that the crossing count and the flatness test unroll at degree N.
template <int N>
[[gnu::flatten]] int findRoots(const zesBezierPoint* W, int crossings, double* roots, int depth) {
    // At the depth limit the piece is reported as one root at its middle, whatever its crossing
    // count, so roots too close to separate merge.
    if (depth >= ZE_BEZIER_MAX_DEPTH) {
        roots[0] = (W[0].x + W[N].x) / 2.0;
        return 1;
    }
    // The crossing test must come first: one sign change guarantees the differing end values that
    // the flatness test and the intercept divide by.
    if (crossings == 1 && bezierFlatEnough(W, N)) {
        roots[0] = bezierXIntercept(W, N);
        return 1;
    }
    // Subdivision never adds sign changes, so the halves find at most as many roots.
    zesBezierPoint left[N + 1], right[N + 1];
    splitInHalves<N>(W, left, right);
    const int leftCrossings = bezierCrossingCount(left, N);
    const int rightCrossings = bezierCrossingCount(right, N);
    int count = 0;
    if (leftCrossings > 0) count = findRoots<N>(left, leftCrossings, roots, depth + 1);
    // Writing after the left half's roots keeps the list in ascending x.
    if (rightCrossings > 0) count += findRoots<N>(right, rightCrossings, roots + count, depth + 1);
    return count;
}

template <int N>
int findRoots(const zesBezierPoint* W, double* roots, int depth) {
    const int crossings = bezierCrossingCount(W, N);
    return crossings > 0 ? findRoots<N>(W, crossings, roots, depth) : 0;
}

}  // namespace

int bezierFindRoots(const zesBezierPoint* W, int n, double* roots, int depth) {
    // Turns the run-time degree into a template argument, so each degree gets its own fixed-size
    // arrays and unrolled loops.
    switch (n) {
        case 1: return findRoots<1>(W, roots, depth);
        case 2: return findRoots<2>(W, roots, depth);
        case 3: return findRoots<3>(W, roots, depth);
        case 4: return findRoots<4>(W, roots, depth);
        default: return 0;
    }
}

}  // namespace ZE
