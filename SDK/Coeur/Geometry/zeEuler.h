#pragma once
// Rotations as three angles, in two conventions. With Rx, Ry, Rz the right-handed
// rotations of column vectors:
//  - float convention: eulerZYXToMatrix3d builds Rz(a)·Ry(−b)·Rx(c), and
//    eulerToQuaternionf / quaternionToEulerf invert each other;
//  - double convention: eulerYXZToMatrix3d builds (Ry(a)·Rx(b)·Rz(c))ᵀ, inverted by
//    matrix3dToEulerYXZ outside the gimbal case |M(2,1)| > 0.9999998.

#include "Coeur/Geometry/zeQuaternion.h"

namespace ZE {

void eulerZYXToMatrix3d(double* out, float a, float b, float c);
// Angles with M = Rz(a)·Ry(b)·Rx(c) (c = 0 at b = ±π/2).
void matrix3dToEulerZYX(const double* m, float* a, float* b, float* c);
// q with R(q) = (Rz(a)·Ry(−b)·Rx(c))ᵀ; angles are (a, b, c).
void eulerToQuaternionf(const float* angles, float* q);
void quaternionToEulerf(const float* q, float* angles);

void eulerYXZToMatrix3d(double a, double b, double c, double* out);
void matrix3dToEulerYXZ(const double* m, double* a, double* b, double* c);

}  // namespace ZE
