/*
 * Finds the eigenvalues and eigenvectors of a symmetric 3 × 3 matrix by Jacobi rotations, each of
 * which clears one off-diagonal element. Matrices are nine doubles in row order, and the
 * eigenvectors are the columns of V. principalAxesMatrix3d builds on this and moves the axis of
 * the largest eigenvalue to the front.
 */
#include "Coeur/Geometry/zeEigen.h"

#include <cmath>
#include <utility>

namespace ZE {

namespace {

// A result equal to this means no convergence; V and d are then not written.
constexpr int kMaxSweeps = 50;

// With tau = s / (1 + c) this equals g' = c·g - s·h and h' = s·g + c·h, in a form that loses less
// to rounding.
inline void rotatePair(double& g, double& h, double s, double tau) {
    const double gg = g, hh = h;
    g = gg - s * (hh + gg * tau);
    h = hh + s * (gg - hh * tau);
}

}  // namespace

// Reads the diagonal and the upper triangle only, and overwrites A[1], A[2] and A[5]. Returns the
// completed sweeps, 0 for a diagonal matrix.
int eigenSymmetricMatrix3d(double* A, double* V, double* d) {
    double v[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double b[3] = {A[0], A[4], A[8]};
    double dd[3] = {A[0], A[4], A[8]};
    double z[3] = {0, 0, 0};
    // Upper off-diagonal elements, indexed by pair: (0,1), (0,2), (1,2).
    const int pairIndex[3] = {1, 2, 5};
    const int pairP[3] = {0, 0, 1};
    const int pairQ[3] = {1, 2, 2};
    // The other off-diagonal elements rotated with each pair.
    const int otherG[3] = {2, 1, 1};
    const int otherH[3] = {5, 5, 2};

    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        const double sm = std::fabs(A[1]) + std::fabs(A[2]) + std::fabs(A[5]);
        if (sm == 0.0) {
            for (int i = 0; i < 9; ++i) V[i] = v[i];
            d[0] = dd[0];
            d[1] = dd[1];
            d[2] = dd[2];
            return sweep;
        }
        // The first three sweeps skip small elements: a sum of 9 gives a threshold of 0.2.
        const double threshold = sweep < 3 ? 0.2 * sm / 9.0 : 0.0;
        for (int k = 0; k < 3; ++k) {
            double& apq = A[pairIndex[k]];
            const int p = pairP[k], q = pairQ[k];
            const double g = 100.0 * std::fabs(apq);
            // From the fifth sweep on, an element too small to change either diagonal value, even
            // a hundredfold, is set to zero; this lets the exact test for zero above succeed.
            if (sweep > 3 && std::fabs(dd[p]) + g == std::fabs(dd[p]) && std::fabs(dd[q]) + g == std::fabs(dd[q])) {
                apq = 0.0;
                continue;
            }
            if (!(std::fabs(apq) > threshold)) continue;
            double h = dd[q] - dd[p];
            double t;
            // When h dwarfs apq, theta squared could overflow, so t takes its limit 1 / (2·theta).
            if (std::fabs(h) + g == std::fabs(h)) {
                t = apq / h;
            } else {
                const double theta = 0.5 * h / apq;
                // The smaller root keeps |t| at most 1, a turn of no more than 45 degrees.
                t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                if (theta < 0.0) t = -t;
            }
            const double c = 1.0 / std::sqrt(1.0 + t * t);
            const double s = t * c;
            const double tau = s / (1.0 + c);
            h = t * apq;
            z[p] -= h;
            z[q] += h;
            dd[p] -= h;
            dd[q] += h;
            apq = 0.0;
            rotatePair(A[otherG[k]], A[otherH[k]], s, tau);
            for (int r = 0; r < 3; ++r) rotatePair(v[3 * r + p], v[3 * r + q], s, tau);
        }
        // Rebuilds the diagonal from the sweep's start plus the summed changes, to limit rounding
        // drift.
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            dd[i] = b[i];
            z[i] = 0.0;
        }
    }
    return kMaxSweeps;
}

int principalAxesMatrix3d(double* A, double* V) {
    double lambda[3];
    const int sweeps = eigenSymmetricMatrix3d(A, V, lambda);
    // Without convergence lambda and V are unset, so there is nothing to order.
    if (sweeps >= kMaxSweeps) return sweeps;
    int k;
    if (lambda[2] > lambda[0])
        k = lambda[2] > lambda[1] ? 2 : 1;
    else
        k = lambda[0] > lambda[1] ? 0 : 1;
    // Only the largest comes first; the other two stay unsorted. Swapping two columns also flips
    // the handedness of V.
    if (k != 0)
        for (int r = 0; r < 3; ++r) std::swap(V[3 * r], V[3 * r + k]);
    return sweeps;
}

}  // namespace ZE
