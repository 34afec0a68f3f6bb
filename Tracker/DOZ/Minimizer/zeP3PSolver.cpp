#include "Tracker/DOZ/Minimizer/zeP3PSolver.h"

#include <cmath>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"

namespace ZE {

namespace {

double quarticValue(const double k[5], double x) { return (((k[0] * x + k[1]) * x + k[2]) * x + k[3]) * x + k[4]; }

// Newton steps on the quartic, each kept only while it lowers |p(x)|.
double polishRoot(const double k[5], double x) {
    double value = quarticValue(k, x);
    for (int i = 0; i < 3 && value != 0.0; ++i) {
        const double slope = ((4.0 * k[0] * x + 3.0 * k[1]) * x + 2.0 * k[2]) * x + k[3];
        if (slope == 0.0) break;
        const double next = x - value / slope;
        const double nextValue = quarticValue(k, next);
        if (!(std::fabs(nextValue) < std::fabs(value))) break;
        x = next;
        value = nextValue;
    }
    return x;
}

// The positive roots of the quartic. The unit-interval solver sees only [0, 1]; the
// roots above 1 are the reciprocals of the reversed quartic's roots in [0, 1), so
// both sides are searched (a root at exactly 1 is seen by neither and is tested on
// its own).
int positiveQuarticRoots(const double k[5], double roots[8]) {
    double r[4];
    int count = 0;
    const int found = solveQuartic(k[0], k[1], k[2], k[3], k[4], r[0], r[1], r[2], r[3]);
    for (int i = 0; i < found; ++i) roots[count++] = r[i];
    if (isQuarticInUnitInterval()) {
        const int reversed = solveQuarticInUnitInterval(k[4], k[3], k[2], k[1], k[0], r[0], r[1], r[2], r[3]);
        for (int i = 0; i < reversed; ++i) {
            if (r[i] > 0.0 && r[i] < 1.0) roots[count++] = 1.0 / r[i];
        }
        if (k[0] + k[1] + k[2] + k[3] + k[4] == 0.0) roots[count++] = 1.0;
    }
    return count;
}

// Newton steps on the three law-of-cosines equations of the lengths (the quartic's
// rounding otherwise reaches the poses near its double roots), each kept only while
// it lowers the residual.
void refineLengths(double L[3], const double d[3], const double c[3]) {
    auto residuals = [&](const double* l, double F[3]) {
        F[0] = l[1] * l[1] + l[2] * l[2] - 2.0 * l[1] * l[2] * c[0] - d[0] * d[0];
        F[1] = l[0] * l[0] + l[2] * l[2] - 2.0 * l[0] * l[2] * c[1] - d[1] * d[1];
        F[2] = l[0] * l[0] + l[1] * l[1] - 2.0 * l[0] * l[1] * c[2] - d[2] * d[2];
        return F[0] * F[0] + F[1] * F[1] + F[2] * F[2];
    };
    double F[3];
    double error = residuals(L, F);
    for (int iteration = 0; iteration < 5 && error > 0.0; ++iteration) {
        const double J[3][3] = {{0.0, 2.0 * (L[1] - L[2] * c[0]), 2.0 * (L[2] - L[1] * c[0])},
                                {2.0 * (L[0] - L[2] * c[1]), 0.0, 2.0 * (L[2] - L[0] * c[1])},
                                {2.0 * (L[0] - L[1] * c[2]), 2.0 * (L[1] - L[0] * c[2]), 0.0}};
        double step[3];
        if (!zecP3PSolver::Solve3x3(J, F, step)) return;
        const double next[3] = {L[0] - step[0], L[1] - step[1], L[2] - step[2]};
        double nextF[3];
        const double nextError = residuals(next, nextF);
        if (!(nextError < error)) return;
        std::memcpy(L, next, sizeof(next));
        std::memcpy(F, nextF, sizeof(nextF));
        error = nextError;
    }
}

bool isFinitePose(const double R[9], const double t[3]) {
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(R[i])) return false;
    }
    return std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]);
}

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Twice the triangle's area against its longest side squared: 0 for collinear points.
bool isFlatTriangle(const double P0[3], const double P1[3], const double P2[3]) {
    const double a[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const double b[3] = {P2[0] - P0[0], P2[1] - P0[1], P2[2] - P0[2]};
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double area2 = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    const double longest = std::fmax(distance(P0, P1), std::fmax(distance(P0, P2), distance(P1, P2)));
    return !(area2 > 1e-10 * longest * longest);
}

}  // namespace

zecP3PSolver::zecP3PSolver(double fx, double fy, double cx, double cy)
    : m_fx(fx), m_fy(fy), m_cx(cx), m_cy(cy), m_invFx(1.0 / fx), m_invFy(1.0 / fy), m_cxOverFx(cx / fx),
      m_cyOverFy(cy / fy) {}

int zecP3PSolver::Solve3(double R[4][9], double t[4][3], const zesImageModelPair& p0, const zesImageModelPair& p1,
                         const zesImageModelPair& p2) const {
    const zesImageModelPair* pairs[3] = {&p0, &p1, &p2};
    double m[3][3], P[3][3];
    for (int i = 0; i < 3; ++i) {
        const double x = pairs[i]->u * m_invFx - m_cxOverFx;
        const double y = pairs[i]->v * m_invFy - m_cyOverFy;
        const double n = std::sqrt(x * x + y * y + 1.0);
        m[i][0] = x / n;
        m[i][1] = y / n;
        m[i][2] = 1.0 / n;
        P[i][0] = pairs[i]->X;
        P[i][1] = pairs[i]->Y;
        P[i][2] = pairs[i]->Z;
    }
    if (isFlatTriangle(P[0], P[1], P[2])) return 0;
    const double d[3] = {distance(P[1], P[2]), distance(P[0], P[2]), distance(P[0], P[1])};
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double c[3] = {dot(m[1], m[2]), dot(m[0], m[2]), dot(m[0], m[1])};
    double lengths[4][3];
    const int triples = SolveForLengths(lengths, d, c);
    int poses = 0;
    for (int k = 0; k < triples; ++k) {
        double M[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) M[i][j] = lengths[k][i] * m[i][j];
        }
        Align(M, P[0], P[1], P[2], R[poses], t[poses]);
        if (isFinitePose(R[poses], t[poses])) ++poses;
    }
    return poses;
}

int zecP3PSolver::SolveForLengths(double lengths[4][3], const double distances[3], const double cosines[3]) {
    const double p = 2.0 * cosines[0], q = 2.0 * cosines[1], r = 2.0 * cosines[2];
    const double d2sq = distances[2] * distances[2];
    const double a = distances[0] * distances[0] / d2sq;
    const double b = distances[1] * distances[1] / d2sq;
    const double p2 = p * p, q2 = q * q, r2 = r * r, r3 = r2 * r;
    const double pr = p * r, pqr = p * q * r, ab = a * b, a2 = a * a, b2 = b * b;

    if (p2 + q2 + r2 - pqr - 1.0 == 0.0) return 0;
    double k[5];
    k[0] = b2 - 2.0 * b + a2 + 1.0 + ab * (2.0 - r2) - 2.0 * a;
    if (k[0] == 0.0) return 0;
    k[1] = q * (-2.0 * (ab + a2 + 1.0 - b) + r2 * ab + 4.0 * a) + pr * (b - b2 + ab);
    k[2] = q2 + b2 * (r2 + p2 - 2.0) - b * (p2 + pqr) - ab * (r2 + pqr) + (a2 - 2.0 * a) * (2.0 + q2) + 2.0;
    k[3] = pr * (ab - b2 + b) + q * ((p2 - 2.0) * b + 2.0 * (ab - a2) + 4.0 * a - 2.0);
    k[4] = 1.0 + 2.0 * (b - a - ab) + b2 - b * p2 + a2;

    const double factor = p2 * (a - 1.0 + b) + r2 * (a - 1.0 - b) + pqr - a * pqr;
    const double b0 = b * factor * factor;
    if (b0 == 0.0) return 0;

    double roots[8];
    const int rootCount = positiveQuarticRoots(k, roots);
    int count = 0;
    for (int i = 0; i < rootCount && count < 4; ++i) {
        if (roots[i] <= 0.0) continue;
        const double x = polishRoot(k, roots[i]);
        const double x2 = x * x;
        const double F1 = (1.0 - a - b) * x2 + (q * a - q) * x + 1.0 - a + b;
        const double F2 =
            (((r3 * (a2 + ab * (2.0 - r2) - 2.0 * a + b2 - 2.0 * b + 1.0)) * x +
              r3 * q * (2.0 * (b - a2) + 4.0 * a + ab * (r2 - 2.0) - 2.0) +
              p * r2 * (1.0 + a2 + 2.0 * (ab - a - b) + r2 * (b - b2) + b2)) *
             x2) +
            (r3 * (q2 * (1.0 - 2.0 * a + a2) + r2 * (b2 - ab) - 4.0 * a + 2.0 * (a2 - b2) + 2.0) +
             r * p2 * (b2 + 2.0 * (ab - b - a) + 1.0 + a2) + p * r2 * q * (4.0 * a + 2.0 * (b - ab - a2) - 2.0 - r2 * b)) *
                x +
            2.0 * r3 * q * (2.0 * a - b - a2 + ab - 1.0) +
            p * r2 * (q2 - 4.0 * a + 2.0 * (a2 - b2) + r2 * b + q2 * (a2 - 2.0 * a) + 2.0) +
            p2 * (p * (2.0 * (ab - a - b) + a2 + b2 + 1.0) + 2.0 * q * r * (b + 2.0 * a - a2 - ab - 1.0));
        const double b1 = F1 * F2;
        if (!(b1 > 0.0)) continue;
        const double y = b1 / b0;
        const double v = x2 + y * y - x * y * r;
        if (!(v > 0.0)) continue;
        const double Z = distances[2] / std::sqrt(v);
        if (!std::isfinite(x * Z) || !std::isfinite(y * Z)) continue;
        lengths[count][0] = x * Z;
        lengths[count][1] = y * Z;
        lengths[count][2] = Z;
        refineLengths(lengths[count], distances, cosines);
        ++count;
    }
    return count;
}

bool zecP3PSolver::Align(const double M[3][3], const double P0[3], const double P1[3], const double P2[3],
                         double R[9], double t[3]) {
    double cEnd[3], cStart[3];
    for (int j = 0; j < 3; ++j) {
        cEnd[j] = (M[0][j] + M[1][j] + M[2][j]) / 3.0;
        cStart[j] = (P0[j] + P1[j] + P2[j]) / 3.0;
    }
    double S[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            S[i][j] = (P0[i] * M[0][j] + P1[i] * M[1][j] + P2[i] * M[2][j]) / 3.0 - cEnd[j] * cStart[i];
        }
    }
    double N[4][4];
    N[0][0] = S[0][0] + S[1][1] + S[2][2];
    N[1][1] = S[0][0] - S[1][1] - S[2][2];
    N[2][2] = S[1][1] - S[2][2] - S[0][0];
    N[3][3] = S[2][2] - S[0][0] - S[1][1];
    N[0][1] = N[1][0] = S[1][2] - S[2][1];
    N[0][2] = N[2][0] = S[2][0] - S[0][2];
    N[0][3] = N[3][0] = S[0][1] - S[1][0];
    N[1][2] = N[2][1] = S[1][0] + S[0][1];
    N[1][3] = N[3][1] = S[2][0] + S[0][2];
    N[2][3] = N[3][2] = S[2][1] + S[1][2];
    double D[4], U[4][4];
    Jacobi4x4(N, D, U);
    int largest = 0;
    for (int i = 1; i < 4; ++i) {
        if (D[i] > D[largest]) largest = i;
    }
    const double q0 = U[0][largest], q1 = U[1][largest], q2 = U[2][largest], q3 = U[3][largest];
    R[0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    R[1] = 2.0 * (q1 * q2 - q0 * q3);
    R[2] = 2.0 * (q1 * q3 + q0 * q2);
    R[3] = 2.0 * (q1 * q2 + q0 * q3);
    R[4] = q0 * q0 + q2 * q2 - q1 * q1 - q3 * q3;
    R[5] = 2.0 * (q2 * q3 - q0 * q1);
    R[6] = 2.0 * (q1 * q3 - q0 * q2);
    R[7] = 2.0 * (q2 * q3 + q0 * q1);
    R[8] = q0 * q0 + q3 * q3 - q1 * q1 - q2 * q2;
    for (int i = 0; i < 3; ++i) t[i] = cEnd[i] - (R[3 * i] * cStart[0] + R[3 * i + 1] * cStart[1] + R[3 * i + 2] * cStart[2]);
    return true;
}

bool zecP3PSolver::Jacobi4x4(double A[4][4], double D[4], double U[4][4]) {
    // The eigenvectors turn as the rows of V = Uᵀ, two entries at a time.
    alignas(16) double V[4][4];
    double B[4], Z[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) V[i][j] = i == j ? 1.0 : 0.0;
        B[i] = D[i] = A[i][i];
        Z[i] = 0.0;
    }
    auto rotate = [](double& x, double& y, double s, double tau) {
        const double g = x, h = y;
        x = g - s * (h + g * tau);
        y = h + s * (g - h * tau);
    };
    auto rotateRows = [](double* x, double* y, double s, double tau) {
        const cv::v_float64x2 sv = cv::v_setall_f64(s), tauv = cv::v_setall_f64(tau);
        for (int k = 0; k < 4; k += 2) {
            const cv::v_float64x2 g = cv::v_load_aligned(x + k), h = cv::v_load_aligned(y + k);
            cv::v_store_aligned(x + k, g - sv * (h + g * tauv));
            cv::v_store_aligned(y + k, h + sv * (g - h * tauv));
        }
    };
    bool converged = false;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double sum = std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[0][3]) + std::fabs(A[1][2]) +
                           std::fabs(A[1][3]) + std::fabs(A[2][3]);
        if (sum == 0.0) {
            converged = true;
            break;
        }
        const double threshold = sweep < 3 ? 0.2 * sum / 16.0 : 0.0;
        // Unrolled over the six pairs, so that each pair's rotations index A and V by constants.
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
            for (int j = i + 1; j < 4; ++j) {
                const double g = 100.0 * std::fabs(A[i][j]);
                if (sweep > 3 && std::fabs(D[i]) + g == std::fabs(D[i]) && std::fabs(D[j]) + g == std::fabs(D[j])) {
                    A[i][j] = 0.0;
                } else if (std::fabs(A[i][j]) > threshold) {
                    double h = D[j] - D[i];
                    double tangent;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        tangent = A[i][j] / h;
                    } else {
                        const double theta = 0.5 * h / A[i][j];
                        tangent = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0) tangent = -tangent;
                    }
                    const double c = 1.0 / std::sqrt(1.0 + tangent * tangent);
                    const double s = tangent * c;
                    const double tau = s / (1.0 + c);
                    h = tangent * A[i][j];
                    Z[i] -= h;
                    Z[j] += h;
                    D[i] -= h;
                    D[j] += h;
                    A[i][j] = 0.0;
                    for (int k = 0; k < i; ++k) rotate(A[k][i], A[k][j], s, tau);
                    for (int k = i + 1; k < j; ++k) rotate(A[i][k], A[k][j], s, tau);
                    for (int k = j + 1; k < 4; ++k) rotate(A[i][k], A[j][k], s, tau);
                    rotateRows(V[i], V[j], s, tau);
                }
            }
        }
        for (int i = 0; i < 4; ++i) {
            B[i] += Z[i];
            D[i] = B[i];
            Z[i] = 0.0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) U[i][j] = V[j][i];
    }
    return converged;
}

bool zecP3PSolver::Solve3x3(const double A[3][3], const double b[3], double x[3]) {
    const double minor00 = A[1][1] * A[2][2] - A[1][2] * A[2][1];
    const double det = A[0][0] * minor00 - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                       A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    if (det == 0.0) return false;
    const double inverse = 1.0 / det;
    x[0] = (minor00 * b[0] + (A[0][2] * A[2][1] - A[0][1] * A[2][2]) * b[1] +
            (A[0][1] * A[1][2] - A[0][2] * A[1][1]) * b[2]) *
           inverse;
    x[1] = ((A[1][2] * A[2][0] - A[1][0] * A[2][2]) * b[0] + (A[0][0] * A[2][2] - A[0][2] * A[2][0]) * b[1] +
            (A[0][2] * A[1][0] - A[0][0] * A[1][2]) * b[2]) *
           inverse;
    x[2] = ((A[1][0] * A[2][1] - A[1][1] * A[2][0]) * b[0] + (A[0][1] * A[2][0] - A[0][0] * A[2][1]) * b[1] +
            (A[0][0] * A[1][1] - A[0][1] * A[1][0]) * b[2]) *
           inverse;
    return true;
}

double zecP3PSolver::reprojectionError(const double R[9], const double t[3], const zesImageModelPair& pair) const {
    const double X = R[0] * pair.X + R[1] * pair.Y + R[2] * pair.Z + t[0];
    const double Y = R[3] * pair.X + R[4] * pair.Y + R[5] * pair.Z + t[1];
    const double Z = R[6] * pair.X + R[7] * pair.Y + R[8] * pair.Z + t[2];
    const double du = m_fx * X / Z + m_cx - pair.u;
    const double dv = m_fy * Y / Z + m_cy - pair.v;
    return du * du + dv * dv;
}

int zecP3PSolver::bestPose(double R[4][9], double t[4][3], double& error, const zesImageModelPair& p0,
                           const zesImageModelPair& p1, const zesImageModelPair& p2,
                           const zesImageModelPair& p3) const {
    const int n = Solve3(R, t, p0, p1, p2);
    int best = -1;
    for (int k = 0; k < n; ++k) {
        const double e = reprojectionError(R[k], t[k], p3);
        if (best < 0 || e < error) {
            best = k;
            error = e;
        }
    }
    return best;
}

bool zecP3PSolver::Solve(double R[9], double t[3], const zesImageModelPair& p0, const zesImageModelPair& p1,
                         const zesImageModelPair& p2, const zesImageModelPair& p3) const {
    double poseR[4][9], poseT[4][3];
    double error = 0.0;
    const int best = bestPose(poseR, poseT, error, p0, p1, p2, p3);
    if (best < 0) return false;
    std::memcpy(R, poseR[best], sizeof(poseR[best]));
    std::memcpy(t, poseT[best], sizeof(poseT[best]));
    return true;
}

bool zecP3PSolver::SolveWithMaxError(double R[9], double t[3], const zesImageModelPair& p0,
                                     const zesImageModelPair& p1, const zesImageModelPair& p2,
                                     const zesImageModelPair& p3, double maxError) const {
    double poseR[4][9], poseT[4][3];
    double error = 0.0;
    const int best = bestPose(poseR, poseT, error, p0, p1, p2, p3);
    // A NaN error (pair 3 on the camera plane) fails too.
    if (best < 0 || !(error <= maxError)) return false;
    std::memcpy(R, poseR[best], sizeof(poseR[best]));
    std::memcpy(t, poseT[best], sizeof(poseT[best]));
    return true;
}

bool zecP3PSolver::SolveBestOfFour(double R[9], double t[3], const double u[4], const double v[4], const double X[4],
                                   const double Y[4], const double Z[4], double threshold) const {
    zesImageModelPair pairs[4];
    for (int i = 0; i < 4; ++i) pairs[i] = {u[i], v[i], X[i], Y[i], Z[i]};
    double bestError = 1000000.0;
    bool kept = false;
    for (int i = 0; i < 4; ++i) {
        double poseR[4][9], poseT[4][3];
        const int n = Solve3(poseR, poseT, pairs[(i + 1) % 4], pairs[(i + 2) % 4], pairs[(i + 3) % 4]);
        for (int k = 0; k < n; ++k) {
            const double e = reprojectionError(poseR[k], poseT[k], pairs[i]);
            if (e < bestError) {
                bestError = e;
                kept = true;
                std::memcpy(R, poseR[k], sizeof(poseR[k]));
                std::memcpy(t, poseT[k], sizeof(poseT[k]));
            }
        }
    }
    return kept && threshold > bestError;
}

bool zecP3PSolver::SolveFloat(float R[9], float t[3], const zesImageModelPair& p0, const zesImageModelPair& p1,
                              const zesImageModelPair& p2, const zesImageModelPair& p3) const {
    double poseR[9], poseT[3];
    if (!Solve(poseR, poseT, p0, p1, p2, p3)) return false;
    for (int i = 0; i < 9; ++i) R[i] = static_cast<float>(poseR[i]);
    for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(poseT[i]);
    return true;
}

}  // namespace ZE
