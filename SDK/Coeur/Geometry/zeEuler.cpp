/*
 * Converts rotations between matrices, quaternions and angle triples in two conventions that must
 * not be mixed. The float pair passes through the ZYX matrix routines, with quaternionToEulerf
 * adding a transpose and a sign change; the double pair works on its matrix directly. Both
 * extractors take a separate branch when the middle angle nears ±π/2 and set the last angle to
 * zero there.
 */
#include "Coeur/Geometry/zeEuler.h"

#include <cmath>

namespace ZE {

namespace {

constexpr double kGimbalLimit = 0.9999998;
constexpr double kHalfPi = 1.57079635;

}  // namespace

void eulerZYXToMatrix3d(double* out, float a, float b, float c) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(-b), sb = std::sin(-b);
    const double cc = std::cos(c), sc = std::sin(c);
    // Rz(a)·Ry(b′)·Rx(c) with b′ = −b.
    out[0] = ca * cb;
    out[1] = ca * sb * sc - sa * cc;
    out[2] = ca * sb * cc + sa * sc;
    out[3] = sa * cb;
    out[4] = sa * sb * sc + ca * cc;
    out[5] = sa * sb * cc - ca * sc;
    out[6] = -sb;
    out[7] = cb * sc;
    out[8] = cb * cc;
}

void matrix3dToEulerZYX(const double* m, float* a, float* b, float* c) {
    // n equals |cos b|, so b stays within ±π/2. When n is tiny, a and c turn about the same axis;
    // with c fixed at 0, m[1] and m[4] are −sin a and cos a.
    const double n = std::sqrt(m[7] * m[7] + m[8] * m[8]);
    if (n > 1.9073486328125e-6) {
        *a = static_cast<float>(std::atan2(m[3], m[0]));
        *b = static_cast<float>(std::atan2(-m[6], n));
        *c = static_cast<float>(std::atan2(m[7], m[8]));
    } else {
        *a = static_cast<float>(std::atan2(-m[1], m[4]));
        *b = static_cast<float>(std::atan2(-m[6], n));
        *c = 0.0f;
    }
}

void eulerToQuaternionf(const float* angles, float* q) {
    zeMatrix3d m;
    eulerZYXToMatrix3d(m, angles[0], angles[1], angles[2]);
    zeMatrix4f m4;
    identityMatrix4f(m4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m4[4 * r + c] = static_cast<float>(m[3 * r + c]);
    matrix4fToQuaternion(m4, q);
}

void quaternionToEulerf(const float* q, float* angles) {
    zeMatrix4f rotation, m4;
    quaternionToMatrix4f(q, rotation);
    identityMatrix4f(m4);
    copyMatrix4f(m4, rotation);
    zeMatrix3d transposed;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) transposed[3 * r + c] = elementMatrix4f(m4, c, r);
    // The extractor assumes Ry(b) but the builder used Ry(−b): an angle of 0.5 comes back as −0.5
    // and is negated.
    float b;
    matrix3dToEulerZYX(transposed, &angles[0], &b, &angles[2]);
    angles[1] = -b;
}

void eulerYXZToMatrix3d(double a, double b, double c, double* out) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    out[0] = ca * cc + sa * sb * sc;
    out[1] = cb * sc;
    out[2] = ca * sb * sc - sa * cc;
    out[3] = sa * sb * cc - ca * sc;
    out[4] = cb * cc;
    out[5] = ca * sb * cc + sa * sc;
    out[6] = sa * cb;
    out[7] = -sb;
    out[8] = ca * cb;
}

void matrix3dToEulerYXZ(const double* m, double* a, double* b, double* c) {
    // m[1], m[4], m[6] and m[8] all carry the factor cos b, so near the limit they no longer fix a
    // and c.
    if (m[7] > kGimbalLimit || m[7] < -kGimbalLimit) {
        *a = std::atan2(m[3], m[5]);
        *b = m[7] > kGimbalLimit ? -kHalfPi : kHalfPi;
        *c = 0.0;
    } else {
        *a = std::atan2(m[6], m[8]);
        *b = -std::asin(m[7]);
        *c = std::atan2(m[1], m[4]);
    }
}

}  // namespace ZE
