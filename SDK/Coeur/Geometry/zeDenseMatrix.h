#pragma once
// Matrices of doubles of any size as a table of row pointers, each row its own
// block. The dimensions are not stored: every routine takes them.

namespace ZE {

// A new rows × columns matrix (note: columns first); elements not initialised.
double** allocateDenseMatrix(int columns, int rows);
void freeDenseMatrix(double** matrix, int rows);

// destination(i, j) = source(j, i); destination has sourceColumns rows.
void transposeDenseMatrix(double* const* source, double** destination, int sourceRows, int sourceColumns);

// P = A·B with A rows × inner and B inner × columns; P distinct from A and B.
void multiplyDenseMatrix(double* const* a, double* const* b, double** p, int rows, int inner, int columns);

// In-place inverse of the n × n matrix by Gauss–Jordan elimination with full
// pivoting; returns the determinant of the matrix passed in, or 0 when it is
// singular (A is then left partly transformed).
double invertDenseMatrix(double** a, int n);

}  // namespace ZE
