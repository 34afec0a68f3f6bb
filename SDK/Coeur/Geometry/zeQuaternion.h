#pragma once
// Quaternions stored x, y, z, w (w last); the identity is (0, 0, 0, 1).
// R(q) rotates column vectors; p ⊗ q is the Hamilton product, R(p ⊗ q) = R(p)·R(q).
// A rotation vector v stands for (sin|v|·v/|v|, cos|v|): its length is half the
// rotation angle.

#include "Coeur/Geometry/zeMatrix.h"

namespace ZE {

typedef double zeQuatd[4];
typedef float zeQuatf[4];

// out = R(q); q is not normalised first.
void quaternionToRotationMatrix(double* out, const double* q);
// The normalised quaternion of a rotation matrix (q or −q).
void matrix3dToQuatd(double* out, const double* m);
void matrix3dToQuatf(float* out, const double* m);

// out = b ⊗ a: a is applied first, then b; out may be a or b.
void multiplyQuatd(const double* a, const double* b, double* out);
// out = conjugate(b) ⊗ a; out may be a or b.
void multiplyConjugateQuatd(const double* a, const double* b, double* out);

// q divided by its 4-component length; returns the previous length. A zero
// quaternion is left unchanged and 0 returned.
double normalizeQuatd(double* q);
float normalizeQuatf(float* q);

// Spherical interpolation on the shorter arc from a (t = 0) to b (t = 1), normalised.
void slerpQuatd(const double* a, double t, double* out, const double* b);

// Exponential map of a rotation vector, and its inverse for unit quaternions.
void quaternionExp(const double* v, double* out);
void quaternionLog(const double* q, double* out);

// Float routines on 4×4 matrices. quaternionToMatrix4f writes R(q) into an
// identity; matrix4fToQuaternion reads the upper-left 3×3 transposed (no
// normalisation), so the two in sequence give the conjugate.
void quaternionToMatrix4f(const float* q, float* out);
void matrix4fToQuaternion(const float* m, float* out);
// Spherical interpolation of float quaternions on the shorter arc, not normalised;
// out distinct from the inputs.
void slerpQuatf(float* out, const float* from, const float* to, float t);
float* copyQuatf(float* destination, const float* source);

}  // namespace ZE
