/*
 * Turns a mouse drag into a quaternion: both window points are lifted onto a ball, their cross
 * product gives the axis and the chord between them the angle. Accumulating multiplies that
 * quaternion onto an earlier one. The product counter is shared by all callers, so which result
 * gets renormalised depends on their combined number of products.
 */
#include "Coeur/Geometry/zeTrackball.h"

#include <atomic>
#include <cmath>

#include "Coeur/Geometry/zeQuaternion.h"
#include "Coeur/Geometry/zeVector.h"

namespace ZE {

namespace {

constexpr float kBallRadius = 0.5f;
constexpr int kRenormaliseAfter = 97;

// Products since the last renormalisation, over all callers.
std::atomic<int> s_productCount{0};

// The rotation of a drag; false when the points coincide.
bool dragRotation(float* q, float p1x, float p1y, float p2x, float p2y) {
    // Equal points have a zero cross product and so no axis.
    if (p1x == p2x && p1y == p2y) return false;
    const float p1[3] = {p1x, p1y, projectToTrackball(kBallRadius, p1x, p1y)};
    const float p2[3] = {p2x, p2y, projectToTrackball(kBallRadius, p2x, p2y)};
    float axis[3], difference[3];
    crossVector3f(p1, p2, axis);  // P2 x P1
    normalizeVector3f(axis);
    subtractVector3f(p1, p2, difference);
    // The angle between two points on a ball is 2·asin(chord / 2r). With r = 0.5 the divisor is 1
    // and is left out, so another radius would need it here. A chord of 0.5 gives phi = 60
    // degrees. Points on the hyperbola can lie further apart than 1, which asin cannot take.
    float t = std::sqrt(dotVector3f(difference, difference));
    if (t > 1.0f) t = 1.0f;
    if (t < -1.0f) t = -1.0f;
    const float phi = 2.0f * std::asin(t);
    const float s = std::sin(phi / 2.0f);
    q[0] = s * axis[0];
    q[1] = s * axis[1];
    q[2] = s * axis[2];
    q[3] = std::cos(phi / 2.0f);
    return true;
}

}  // namespace

float projectToTrackball(float r, float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    // Ball and hyperbola meet at d = r/√2 with the same height r/√2, so the surface has no step;
    // for r = 0.5 both give about 0.354. For a positive r the centre takes the ball branch, so d
    // is not zero in the division below.
    if (r * 0.7071067811865476f > d) return std::sqrt(r * r - d * d);
    const float t = r / 1.4142135623730951f;
    return t * t / d;
}

void trackballRotation(float* out, float p1x, float p1y, float p2x, float p2y) {
    float q[4];
    if (!dragRotation(q, p1x, p1y, p2x, p2y)) return;
    for (int i = 0; i < 4; ++i) out[i] = q[i];
}

void trackballAccumulate(float* accumulated, float p1x, float p1y, float p2x, float p2y) {
    float q[4];
    if (!dragRotation(q, p1x, p1y, p2x, p2y)) return;
    multiplyQuatf(q, accumulated, accumulated);
}

void multiplyQuatf(const float* a, const float* b, float* out) {
    const float ax = a[0], ay = a[1], az = a[2], aw = a[3];
    const float bx = b[0], by = b[1], bz = b[2], bw = b[3];
    // b_v x a_v
    const float cx = by * az - bz * ay, cy = bz * ax - bx * az, cz = bx * ay - by * ax;
    out[0] = bw * ax + aw * bx + cx;
    out[1] = bw * ay + aw * by + cy;
    out[2] = bw * az + aw * bz + cz;
    out[3] = aw * bw - (ax * bx + ay * by + az * bz);
    // Rounding lets the length drift over repeated products. Relaxed order is enough because the
    // counter guards no other data.
    if (s_productCount.fetch_add(1, std::memory_order_relaxed) + 1 > kRenormaliseAfter) {
        s_productCount.store(0, std::memory_order_relaxed);
        normalizeQuatf(out);
    }
}

}  // namespace ZE
