#pragma once
// 3-vectors as plain arrays and the routines that compute with them. The routines
// take pointers to the arrays; "out" must be distinct from the inputs unless a
// routine says otherwise.

#include <cstdint>

namespace ZE {

typedef double zeVec3d[3];  // x, y, z
typedef float zeVec3f[3];   // x, y, z

// v divided by its length; returns the previous length. A zero vector is left
// unchanged and 0 returned.
double normalizeVector3d(double* v);
float normalizeVector3f(float* v);

// out = b × a (the second argument on the left); out may be a or b.
void crossVector3d(const double* a, const double* b, double* out);
void crossVector3f(const float* a, const float* b, float* out);

// out = (P1 − P0) × (P2 − P0), normalised: the normal of a counter-clockwise triangle.
void computeFaceNormal3d(const double* p0, const double* p1, const double* p2, double* out);

// Indices of the components from largest to smallest; equal components keep the
// lower index first.
void sortComponentsDescending3f(const float* v, uint32_t* outIndices);
void sortComponentsDescending3d(const double* v, uint32_t* outIndices);

inline double dotVector3d(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float dotVector3f(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// out = a − b; out may be a or b.
inline void subtractVector3d(const double* a, const double* b, double* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void subtractVector3f(const float* a, const float* b, float* out) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

}  // namespace ZE
