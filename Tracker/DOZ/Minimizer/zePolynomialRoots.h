#pragma once
// Real roots of polynomials of degree 2 to 4 (coefficients from the highest degree
// down), in closed form or, for the quartic and the cubic, by isolating the roots
// in [0, 1] through recursive subdivision of the Bernstein form. Each solver
// returns the number of roots it wrote.

namespace ZE {

// While set (true at start; the tracker copies its GLOBAL key "UseZESolver" in),
// solveQuartic finds only the roots in [0, 1], through solveQuarticInUnitInterval.
void setQuarticInUnitInterval(bool on);
bool isQuarticInUnitInterval();

// a must not be 0. Two roots: x1 from +sqrt(Δ), x2 from -sqrt(Δ).
int solveQuadratic(double a, double b, double c, double& x1, double& x2);
// Lower degrees when a (and b) are 0; with a = 0 and b ≠ 0, x2 is set to 0.
int solveCubic(double a, double b, double c, double d, double& x0, double& x1, double& x2);
// Ferrari's method through the resolvent cubic: 0, 2 or 4 roots (or the cubic's with a = 0).
int solveQuartic(double a, double b, double c, double d, double e, double& x0, double& x1, double& x2,
                 double& x3);
// The roots in [0, 1], left to right; unused outputs set to 0.
int solveQuarticInUnitInterval(double a, double b, double c, double d, double e, double& x0, double& x1,
                               double& x2, double& x3);
int solveCubicInUnitInterval(double a, double b, double c, double d, double& x0, double& x1, double& x2);

// A Bezier control polygon point (x, y) of a curve y(x).
struct zesBezierPoint {
    double x, y;
};

constexpr int ZE_BEZIER_MAX_DEGREE = 4;
constexpr int ZE_BEZIER_MAX_DEPTH = 64;

// Where the curve of degree n (n + 1 control points, n from 1 to 4) crosses y = 0,
// appended to roots from left to right; returns how many were appended (none for
// other degrees). Subdivision stops at depth 64.
int bezierFindRoots(const zesBezierPoint* W, int n, double* roots, int depth);
// Sign changes between consecutive control values (0 counts as positive).
int bezierCrossingCount(const zesBezierPoint* W, int n);
// True when the inner control points lie so close to the chord that its
// crossing of y = 0 is known within 2^-65.
bool bezierFlatEnough(const zesBezierPoint* W, int n);
// Where the chord from the first to the last control point meets y = 0.
double bezierXIntercept(const zesBezierPoint* W, int n);
// De Casteljau at t: the left and right control polygons (either may be null);
// returns the curve's point at t.
zesBezierPoint bezierSplit(const zesBezierPoint* W, int n, double t, zesBezierPoint* left,
                           zesBezierPoint* right);

}  // namespace ZE
