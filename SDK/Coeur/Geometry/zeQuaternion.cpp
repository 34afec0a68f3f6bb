/*
 * Converts between unit quaternions and rotation matrices, multiplies and interpolates
 * quaternions, and maps them to and from rotation vectors. The double conversions from a matrix
 * share one template, which leaves the result unnormalised for its callers to finish, and the
 * double products share one Hamilton routine that the public functions call with their operands
 * swapped. The float routines on 4×4 matrices are separate code with a transposed reading and no
 * final normalisation. Nothing is kept between calls.
 */
#include "Coeur/Geometry/zeQuaternion.h"

#include <cmath>
#include <cstring>

namespace ZE {

namespace {

// The cyclic successor of an axis. With j and k taken from it, (i, j, k) stays a right-handed
// order, which keeps the signs of the differences for w correct.
const int kNext[3] = {1, 2, 0};

// The quaternion of a rotation matrix read through element(r, c), before normalisation.
template <typename Element>
void matrixToQuaternion(Element element, double* q) {
    // For a rotation matrix this sum is 4w², so r is 2|w| and f is 1/(4|w|). The differences
    // across the diagonal are 4xw, 4yw and 4zw, which f turns into x, y and z.
    const double s = element(0, 0) + element(1, 1) + element(2, 2) + 1.0;
    if (s > 0.03125) {
        const double r = std::sqrt(s);
        const double f = 0.5 / r;
        q[3] = r * 0.5;
        q[0] = (element(2, 1) - element(1, 2)) * f;
        q[1] = (element(0, 2) - element(2, 0)) * f;
        q[2] = (element(1, 0) - element(0, 1)) * f;
        return;
    }
    // With w near zero the division above would magnify rounding, so the largest diagonal element
    // picks the component to solve for first. A half turn about z has the diagonal (-1, -1, 1):
    // the sum is 0, i becomes 2, r = sqrt(1 + 2 + 1) = 2 and z = 1.
    int i = 0;
    if (element(0, 0) < element(1, 1)) i = 1;
    if (element(i, i) < element(2, 2)) i = 2;
    const int j = kNext[i];
    const int k = kNext[j];
    const double r = std::sqrt(element(i, i) - (element(j, j) + element(k, k)) + 1.0);
    const double f = 0.5 / r;
    q[i] = r * 0.5;
    q[3] = (element(k, j) - element(j, k)) * f;
    q[j] = (element(j, i) + element(i, j)) * f;
    q[k] = (element(k, i) + element(i, k)) * f;
}

// out = p ⊗ q (Hamilton); out may be p or q.
void hamilton(const double* p, const double* q, double* out) {
    // Both operands are copied before the first write, which is what lets out be p or q.
    const double px = p[0], py = p[1], pz = p[2], pw = p[3];
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    out[0] = pw * qx + qw * px + py * qz - pz * qy;
    out[1] = pw * qy + qw * py + pz * qx - px * qz;
    out[2] = pw * qz + qw * pz + px * qy - py * qx;
    out[3] = pw * qw - px * qx - py * qy - pz * qz;
}

}  // namespace

void quaternionToRotationMatrix(double* out, const double* q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1.0 - 2.0 * (y * y + z * z);
    out[1] = 2.0 * (x * y - z * w);
    out[2] = 2.0 * (x * z + y * w);
    out[3] = 2.0 * (x * y + z * w);
    out[4] = 1.0 - 2.0 * (x * x + z * z);
    out[5] = 2.0 * (y * z - x * w);
    out[6] = 2.0 * (x * z - y * w);
    out[7] = 2.0 * (y * z + x * w);
    out[8] = 1.0 - 2.0 * (x * x + y * y);
}

void matrix3dToQuatd(double* out, const double* m) {
    matrixToQuaternion([m](int r, int c) { return m[3 * r + c]; }, out);
    normalizeQuatd(out);
}

void matrix3dToQuatf(float* out, const double* m) {
    zeQuatd q;
    matrixToQuaternion([m](int r, int c) { return m[3 * r + c]; }, q);
    // The extraction runs in double; normalising after the narrowing gives the stored floats unit
    // length to float precision.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(q[i]);
    normalizeQuatf(out);
}

void multiplyQuatd(const double* a, const double* b, double* out) { hamilton(b, a, out); }

void multiplyConjugateQuatd(const double* a, const double* b, double* out) {
    // For a unit b the conjugate is the inverse, so this takes b off again: b ⊗ out = a.
    const zeQuatd conjugate = {-b[0], -b[1], -b[2], b[3]};
    hamilton(conjugate, a, out);
}

double normalizeQuatd(double* q) {
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length == 0.0) return 0.0;
    for (int i = 0; i < 4; ++i) q[i] /= length;
    return length;
}

float normalizeQuatf(float* q) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length == 0.0f) return 0.0f;
    for (int i = 0; i < 4; ++i) q[i] /= length;
    return length;
}

void slerpQuatd(const double* a, double t, double* out, const double* b) {
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1.0;
    // q and -q are the same rotation, so a negative cosine flips the weight of b and the path
    // takes the shorter arc.
    if (c < 0.0) {
        sign = -1.0;
        c = -c;
    }
    double wa = 1.0 - t;
    double wb = t;
    // Nearly equal inputs keep the linear weights, since sin(theta) would be close to zero. This
    // also keeps a cosine rounded above 1 away from acos. For perpendicular inputs and t = 0.5,
    // theta is 90 degrees and both weights are sin 45° = 0.7071.
    if (1.0 - c > 0.00001) {
        const double theta = std::acos(c);
        const double s = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    wb *= sign;
    zeQuatd result;
    for (int i = 0; i < 4; ++i) result[i] = wa * a[i] + wb * b[i];
    normalizeQuatd(result);
    std::memcpy(out, result, sizeof result);
}

void quaternionExp(const double* v, double* out) {
    const double n = std::sqrt(dotVector3d(v, v));
    if (n == 0.0) {
        out[0] = out[1] = out[2] = 0.0;
        out[3] = 1.0;
        return;
    }
    // Below 1e-7 the series of sin(n)/n replaces the quotient. A vector (0, 0, π/4) gives (0, 0,
    // 0.7071, 0.7071), a quarter turn about z.
    const double s = n > 1e-7 ? std::sin(n) / n : 1.0 - n * n / 6.0;
    out[0] = s * v[0];
    out[1] = s * v[1];
    out[2] = s * v[2];
    out[3] = std::cos(n);
}

void quaternionLog(const double* q, double* out) {
    // The dot product reads three components only, so n is the length of the vector part, not of
    // the quaternion.
    const double n = std::sqrt(dotVector3d(q, q));
    if (n == 0.0) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    // atan2 gives a half angle from 0 to π, so a negative w yields more than π/2 and the result is
    // not reduced to the shorter rotation.
    const double h = q[3] == 0.0 ? 1.5707963267948966 : std::atan2(n, q[3]);
    const double f = h / n;
    out[0] = f * q[0];
    out[1] = f * q[1];
    out[2] = f * q[2];
}

void quaternionToMatrix4f(const float* q, float* out) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    identityMatrix4f(out);
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y - z * w);
    out[2] = 2.0f * (x * z + y * w);
    out[4] = 2.0f * (x * y + z * w);
    out[5] = 1.0f - 2.0f * (x * x + z * z);
    out[6] = 2.0f * (y * z - x * w);
    out[8] = 2.0f * (x * z - y * w);
    out[9] = 2.0f * (y * z + x * w);
    out[10] = 1.0f - 2.0f * (x * x + y * y);
}

void matrix4fToQuaternion(const float* m, float* out) {
    auto e = [m](int r, int c) { return elementMatrix4f(m, r, c); };
    const float t = e(0, 0) + e(1, 1) + e(2, 2);
    if (t > 0.0f) {
        const float r = std::sqrt(t + 1.0f);
        const float f = 0.5f / r;
        out[3] = r * 0.5f;
        // The differences run opposite to those in matrixToQuaternion, and the branch is taken on
        // the trace alone; a positive trace makes r larger than 1.
        out[0] = (e(1, 2) - e(2, 1)) * f;
        out[1] = (e(2, 0) - e(0, 2)) * f;
        out[2] = (e(0, 1) - e(1, 0)) * f;
        return;
    }
    int i = 0;
    if (e(0, 0) < e(1, 1)) i = 1;
    if (e(i, i) < e(2, 2)) i = 2;
    const int j = kNext[i];
    const int k = kNext[j];
    const float r = std::sqrt(e(i, i) - (e(k, k) + e(j, j)) + 1.0f);
    const float f = r != 0.0f ? 0.5f / r : 0.0f;
    out[i] = r * 0.5f;
    out[3] = (e(j, k) - e(k, j)) * f;
    out[j] = (e(i, j) + e(j, i)) * f;
    out[k] = (e(i, k) + e(k, i)) * f;
}

void slerpQuatf(float* out, const float* from, const float* to, float t) {
    // out is overwritten before the inputs are read, hence the demand that it be distinct from
    // them.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    float c = from[0] * to[0] + from[1] * to[1] + from[2] * to[2] + from[3] * to[3];
    float sign = 1.0f;
    if (c < 0.0f) {
        sign = -1.0f;
        c = -c;
    }
    float w0 = 1.0f - t;
    float w1 = t;
    if (1.0f - c > 1e-7f) {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        w0 = std::sin((1.0f - t) * theta) / s;
        w1 = std::sin(t * theta) / s;
    }
    w1 *= sign;
    for (int i = 0; i < 4; ++i) out[i] = w0 * from[i] + w1 * to[i];
}

float* copyQuatf(float* destination, const float* source) {
    // memcpy must not be given overlapping ranges, so a copy onto itself is skipped.
    if (destination != source) std::memcpy(destination, source, 4 * sizeof(float));
    return destination;
}

}  // namespace ZE
