/*
 * Normalises, crosses and sorts 3-vectors in float and double. The float and double versions of
 * the cross product and the sort are thin wrappers over shared templates. The cross product takes
 * its operands in reverse, so callers that want a × b must pass b first.
 */
#include "Coeur/Geometry/zeVector.h"

#include <cmath>
#include <utility>

namespace ZE {

double normalizeVector3d(double* v) {
    const double length = std::sqrt(dotVector3d(v, v));
    if (length == 0.0) return 0.0;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return length;
}

float normalizeVector3f(float* v) {
    const float length = std::sqrt(dotVector3f(v, v));
    if (length == 0.0f) return 0.0f;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return length;
}

namespace {

template <typename T>
void crossReversed(const T* a, const T* b, T* out) {
    // The copies let out be a or b. With a = (1, 0, 0) and b = (0, 1, 0) the result is (0, 0, -1),
    // which is b × a.
    const T ax = a[0], ay = a[1], az = a[2];
    const T bx = b[0], by = b[1], bz = b[2];
    out[0] = by * az - bz * ay;
    out[1] = bz * ax - bx * az;
    out[2] = bx * ay - by * ax;
}

template <typename T>
void sortDescending(const T* v, uint32_t* out) {
    uint32_t i0 = 0, i1 = 1, i2 = 2;
    // Stable: a later index moves up only past a strictly smaller value.
    if (v[i1] > v[i0]) std::swap(i0, i1);
    // For (1, 3, 2) the first swap gives the order 1, 0, 2; index 2 then passes index 0 but not
    // index 1, leaving 1, 2, 0.
    if (v[i2] > v[i1]) {
        std::swap(i1, i2);
        if (v[i1] > v[i0]) std::swap(i0, i1);
    }
    out[0] = i0;
    out[1] = i1;
    out[2] = i2;
}

}  // namespace

void crossVector3d(const double* a, const double* b, double* out) { crossReversed(a, b, out); }
void crossVector3f(const float* a, const float* b, float* out) { crossReversed(a, b, out); }

void computeFaceNormal3d(const double* p0, const double* p1, const double* p2, double* out) {
    zeVec3d e1, e2;
    subtractVector3d(p1, p0, e1);
    subtractVector3d(p2, p0, e2);
    crossVector3d(e2, e1, out);  // e1 × e2
    // A triangle without area has a zero cross product, which normalising leaves as it is, so out
    // is then the zero vector.
    normalizeVector3d(out);
}

void sortComponentsDescending3f(const float* v, uint32_t* outIndices) { sortDescending(v, outIndices); }
void sortComponentsDescending3d(const double* v, uint32_t* outIndices) { sortDescending(v, outIndices); }

}  // namespace ZE
