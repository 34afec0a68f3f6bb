#pragma once
// The square linear solver of the light pose estimator and the 2D similarity fit
// of the image analysis. Both work on the caller's memory and keep no state.

#include <cstdint>

namespace ZE {

// x := the least-squares solution of A·x = b (A n x n, row-major), by singular value
// decomposition and back-substitution in double precision: singular values below
// OpenCV's threshold count as zero, so a singular system gives the least-norm solution.
void SolveSquareSVD(const float* A, const float* b, float* x, int32_t n);
void SolveSquareSVD(const double* A, const double* b, double* x, int32_t n);

// Fits dst ≈ (tx, ty) + scale·Rot(angle)·src over count pairs (x, y floats each) by
// Gauss-Newton steps on (scale, angle, tx, ty), starting from the values passed,
// with optional per-pair weights (null: all 1). Stops after `iterations` steps or
// once the (weighted) sum of squared residuals is below minError; writes the values
// back and returns that sum. Fewer than 4 pairs: -1, nothing changed.
double FitSimilarity2D(const float* src, const float* dst, int32_t count, int32_t iterations, double minError,
                       double& tx, double& ty, double& angle, double& scale, const float* weights = nullptr);

}  // namespace ZE
