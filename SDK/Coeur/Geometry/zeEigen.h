#pragma once
// Eigen decomposition of a symmetric 3x3 matrix (cyclic Jacobi). Matrices are
// nine doubles, row-major.

namespace ZE {

// Eigenvectors as the columns of V, eigenvalues in d in the same order. Reads the
// diagonal and the upper triangle of A and zeroes the upper triangle. Returns the
// number of sweeps; 50 means no convergence and V, d unwritten.
int eigenSymmetricMatrix3d(double* A, double* V, double* d);

// The eigenvectors of A with the one of the largest eigenvalue in column 0.
// Returns the sweep count (50: V unwritten).
int principalAxesMatrix3d(double* A, double* V);

}  // namespace ZE
