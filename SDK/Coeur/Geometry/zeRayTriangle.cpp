/*
 * Intersects a ray with a triangle, or only with its plane, by solving for the distance and the
 * barycentric coordinates together from two edge vectors. Both functions start from the same
 * determinant, whose sign tells the face and whose size tells how far the ray is from parallel. A
 * true result does not limit t: it may be negative for a triangle behind the origin, so the caller
 * has to judge the distance.
 */
#include "Coeur/Geometry/zeRayTriangle.h"

#include <cmath>

#include "Coeur/Geometry/zeVector.h"

namespace ZE {

namespace {

// An absolute bound on the determinant, which grows with the direction's length and with the
// triangle's area.
constexpr double kEpsilon = 1e-6;
constexpr double kMaxAngle = 1.4835298641951802;  // 85 degrees

// a x b (the vector layer's cross product takes its operands the other way round).
inline void cross(const double* a, const double* b, double* out) { crossVector3d(b, a, out); }

// The front-face angle test: false when the direction is more than 85 degrees
// away from the inward normal.
bool facesRay(const double* direction, const double* e1, const double* e2) {
    // The dot product is the cosine of the angle only for a direction of unit length; the limit
    // cos 85° is about 0.087.
    zeVec3d n;
    cross(e1, e2, n);
    normalizeVector3d(n);
    return !(std::cos(kMaxAngle) > -dotVector3d(direction, n));
}

}  // namespace

bool intersectRayTriangle(const double* origin, const double* direction, const double* p0, const double* p1,
                          const double* p2, bool cull, double* t, double* u, double* v) {
    zeVec3d e1, e2, p, s, q;
    subtractVector3d(p1, p0, e1);
    subtractVector3d(p2, p0, e2);
    cross(direction, e2, p);
    const double det = dotVector3d(e1, p);
    double inv, uu, vv;
    if (cull) {
        if (det < kEpsilon) return false;
        if (!facesRay(direction, e1, e2)) return false;
        subtractVector3d(origin, p0, s);
        // Here det is positive, so u and v are compared while still scaled by it, and the division
        // waits until the hit is certain.
        const double uPrime = dotVector3d(s, p);
        if (uPrime < 0.0 || uPrime > det) return false;
        cross(s, e1, q);
        const double vPrime = dotVector3d(direction, q);
        if (vPrime < 0.0 || uPrime + vPrime > det) return false;
        inv = 1.0 / det;
        uu = uPrime * inv;
        vv = vPrime * inv;
    } else {
        if (det > -kEpsilon && det < kEpsilon) return false;
        subtractVector3d(origin, p0, s);
        // det may be negative here, so the division comes first and cancels its sign before the
        // range tests.
        inv = 1.0 / det;
        uu = dotVector3d(s, p) * inv;
        if (uu < 0.0 || uu > 1.0) return false;
        cross(s, e1, q);
        vv = dotVector3d(direction, q) * inv;
        if (vv < 0.0 || uu + vv > 1.0) return false;
    }
    if (u) *u = uu;
    if (v) *v = vv;
    // From (0.25, 0.25, 1) along (0, 0, -1) onto (0,0,0), (1,0,0), (0,1,0): det = 1, u = v = 0.25,
    // q = (0, 1, -0.25) and t = 1.
    if (t) *t = dotVector3d(e2, q) * inv;
    return true;
}

bool intersectRayTrianglePlane(const double* origin, const double* direction, const double* p0, const double* p1,
                               const double* p2, bool cull, double* t) {
    zeVec3d e1, e2, p;
    subtractVector3d(p1, p0, e1);
    subtractVector3d(p2, p0, e2);
    cross(direction, e2, p);
    const double det = dotVector3d(e1, p);
    if (cull) {
        if (det < kEpsilon) return false;
        if (!facesRay(direction, e1, e2)) return false;
    } else if (det > -kEpsilon && det < kEpsilon) {
        return false;
    }
    // No edge tests precede this, so points of the plane outside the triangle are accepted too.
    if (t) {
        zeVec3d s, q;
        subtractVector3d(origin, p0, s);
        cross(s, e1, q);
        *t = dotVector3d(e2, q) / det;
    }
    return true;
}

}  // namespace ZE
