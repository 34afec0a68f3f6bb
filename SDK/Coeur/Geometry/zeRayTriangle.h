#pragma once
// Ray-triangle tests (Moeller-Trumbore). t is measured in lengths of the
// direction; the hit point is origin + t * direction = (1 - u - v) P0 + u P1 + v P2.
// Null outs are not written; nothing is written when the test fails.

namespace ZE {

// With cull set only front faces (counter-clockwise seen from the origin) within
// 85 degrees of the inward normal are accepted.
bool intersectRayTriangle(const double* origin, const double* direction, const double* p0, const double* p1,
                          const double* p2, bool cull, double* t, double* u, double* v);

// The determinant and angle tests only, and the distance to the triangle's plane.
bool intersectRayTrianglePlane(const double* origin, const double* direction, const double* p0, const double* p1,
                               const double* p2, bool cull, double* t);

}  // namespace ZE
