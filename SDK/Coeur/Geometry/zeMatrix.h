#pragma once
// 3×3 and 4×4 matrices as plain row-major arrays: element (r, c) at index 3r + c
// (4r + c for 4×4). They act on column vectors, v′ = M·v. "out" must be distinct
// from the inputs unless a routine says otherwise.

#include "Coeur/Geometry/zeVector.h"

namespace ZE {

typedef double zeMatrix3d[9];
typedef float zeMatrix3f[9];
typedef double zeMatrix4d[16];
typedef float zeMatrix4f[16];

void zeroMatrix3d(double* m);
void zeroMatrix3f(float* m);
void identityMatrix3d(double* m);
void identityMatrix3f(float* m);
void diagonalMatrix3d(double* m, double d0, double d1, double d2);
// The two may overlap.
void copyMatrix3d(double* destination, const double* source);
// out = Mᵀ; out may be m.
void transposeMatrix3d(double* out, const double* m);
void transposedCopyMatrix3d(double* out, const double* m);
// m = mᵀ in place.
void transposeInPlaceMatrix3d(double* m);
void scaleMatrix3d(double* m, double s);

// out = M·v; out may be v.
void multiplyMatrix3dVector(double* out, const double* m, const double* v);
void transformVector3d(double* out, const double* m, const double* v);
void multiplyMatrix3fVector(float* out, const float* m, const float* v);
// out = Mᵀ·v.
void multiplyTransposedMatrix3dVector(double* out, const double* m, const double* v);
// out = v·M for the row vector v (the same numbers as Mᵀ·v).
void multiplyVectorMatrix3d(double* out, const double* m, const double* v);
void transposedTransformVector3d(const double* m, const double* v, double* out);
// v = −(M·v) in place.
void negateTransformVector3d(double* v, const double* m);

// out = A·B; out may be a or b.
void multiplyMatrix3d(double* out, const double* a, const double* b);
void productMatrix3d(double* out, const double* a, const double* b);
// out = Bᵀ·A.
void multiplyTransposedMatrix3d(const double* a, const double* b, double* out);

// Inverse by cofactors; returns the determinant. When |determinant| < 1e-10 it
// returns 0 and leaves out untouched.
double invertMatrix3d(double* out, const double* m);

void zeroMatrix4d(double* m);
// out = Mᵀ; out may be m.
void transposeMatrix4d(double* out, const double* m);
// The affine map of the upper three rows applied to the point p.
void transformPointMatrix4d(double* out, const double* m, const double* p);
// out = M·v for 4-vectors; out may be v.
void multiplyMatrix4dVector(double* out, const double* m, const double* v);
// Inverse by the adjugate; returns the determinant. A determinant of exactly 0
// returns 0 and leaves out untouched.
double invertMatrix4d(double* out, const double* m);

// Float 4×4 routines. Element accesses clamp row and column into 0 to 3.
int clampIndex(int value, int low, int high);
void identityMatrix4f(float* m);
float* copyMatrix4f(float* destination, const float* source);
float elementMatrix4f(const float* m, int row, int column);

}  // namespace ZE
