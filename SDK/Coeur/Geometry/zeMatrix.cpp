/*
 * Implements small matrix arithmetic on caller-owned row-major arrays, without allocation or error
 * reports. Most routines are independent; the 3×3 ones share a few kernels, and the variants with
 * other names or argument orders forward to them. Where the output may alias an input, the inputs
 * are first read into locals or the result is built in a temporary and copied at the end. The
 * inverses signal a refused matrix only through a returned 0, so callers have to test it before
 * using the output.
 */
#include "Coeur/Geometry/zeMatrix.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace ZE {

void zeroMatrix3d(double* m) {
    for (int i = 0; i < 9; ++i) m[i] = 0.0;
}

void zeroMatrix3f(float* m) {
    for (int i = 0; i < 9; ++i) m[i] = 0.0f;
}

void identityMatrix3d(double* m) { diagonalMatrix3d(m, 1.0, 1.0, 1.0); }

void identityMatrix3f(float* m) {
    zeroMatrix3f(m);
    m[0] = m[4] = m[8] = 1.0f;
}

void diagonalMatrix3d(double* m, double d0, double d1, double d2) {
    zeroMatrix3d(m);
    m[0] = d0;
    m[4] = d1;
    m[8] = d2;
}

void copyMatrix3d(double* destination, const double* source) {
    std::memmove(destination, source, 9 * sizeof(double));
}

void transposeMatrix3d(double* out, const double* m) {
    // Only identical pointers are recognised as in-place use; arrays that overlap partly would
    // still go through the element-wise copy.
    if (out == m) {
        transposeInPlaceMatrix3d(out);
        return;
    }
    transposedCopyMatrix3d(out, m);
}

// Reads and writes interleave, so out must not be m: out[1] = m[3] would destroy the m[1] that
// out[3] needs later.
void transposedCopyMatrix3d(double* out, const double* m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = m[3 * c + r];
}

// Swaps the three pairs mirrored across the diagonal; the diagonal itself stays.
void transposeInPlaceMatrix3d(double* m) {
    std::swap(m[1], m[3]);
    std::swap(m[2], m[6]);
    std::swap(m[5], m[7]);
}

void scaleMatrix3d(double* m, double s) {
    for (int i = 0; i < 9; ++i) m[i] *= s;
}

void multiplyMatrix3dVector(double* out, const double* m, const double* v) {
    // All of v is read before the first write, which is what allows out to be v.
    const double x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

void transformVector3d(double* out, const double* m, const double* v) { multiplyMatrix3dVector(out, m, v); }

void multiplyMatrix3fVector(float* out, const float* m, const float* v) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[1] * y + m[2] * z;
    out[1] = m[3] * x + m[4] * y + m[5] * z;
    out[2] = m[6] * x + m[7] * y + m[8] * z;
}

// Takes the dot products with the columns of m instead of its rows, so no transposed copy is
// needed. For a pure rotation this applies the inverse.
void multiplyTransposedMatrix3dVector(double* out, const double* m, const double* v) {
    const double x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[3] * y + m[6] * z;
    out[1] = m[1] * x + m[4] * y + m[7] * z;
    out[2] = m[2] * x + m[5] * y + m[8] * z;
}

void multiplyVectorMatrix3d(double* out, const double* m, const double* v) {
    multiplyTransposedMatrix3dVector(out, m, v);
}

void transposedTransformVector3d(const double* m, const double* v, double* out) {
    multiplyTransposedMatrix3dVector(out, m, v);
}

void negateTransformVector3d(double* v, const double* m) {
    // Passes v as both input and output, relying on multiplyMatrix3dVector loading the vector
    // first.
    multiplyMatrix3dVector(v, m, v);
    v[0] = -v[0];
    v[1] = -v[1];
    v[2] = -v[2];
}

void multiplyMatrix3d(double* out, const double* a, const double* b) {
    // Each result element needs a whole row of a and column of b, so writing straight into an
    // aliased out would corrupt later elements.
    zeMatrix3d product;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    copyMatrix3d(out, product);
}

void productMatrix3d(double* out, const double* a, const double* b) { multiplyMatrix3d(out, a, b); }

// Element (r, c) is column r of b dotted with column c of a. The temporary lets out be either
// input, although out comes last in the argument list here.
void multiplyTransposedMatrix3d(const double* a, const double* b, double* out) {
    zeMatrix3d product;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product[3 * r + c] = b[r] * a[c] + b[3 + r] * a[3 + c] + b[6 + r] * a[6 + c];
    copyMatrix3d(out, product);
}

double invertMatrix3d(double* out, const double* m) {
    // Cofactors of the first row, then the expansion along it.
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double d = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // The limit is absolute and so depends on scale: a uniform scale of 1e-3 has determinant 1e-9
    // and is inverted, one of 1e-4 has 1e-12 and is refused.
    if (std::fabs(d) < 1e-10) return 0.0;
    // The first-row cofactors go down the first column, because the inverse is the transposed
    // cofactor matrix over d. It is complete before the copy, so out may be m.
    zeMatrix3d inverse = {
        c00 / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
        c01 / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
        c02 / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d,
    };
    copyMatrix3d(out, inverse);
    return d;
}

void zeroMatrix4d(double* m) {
    for (int i = 0; i < 16; ++i) m[i] = 0.0;
}

void transposeMatrix4d(double* out, const double* m) {
    double t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[4 * r + c] = m[4 * c + r];
    std::memcpy(out, t, sizeof t);
}

void transformPointMatrix4d(double* out, const double* m, const double* p) {
    // The point is saved first, so out may be p. The translation comes from the fourth column; the
    // bottom row is not read and there is no division by w.
    const double x = p[0], y = p[1], z = p[2];
    for (int r = 0; r < 3; ++r) out[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3];
}

void multiplyMatrix4dVector(double* out, const double* m, const double* v) {
    const double x = v[0], y = v[1], z = v[2], w = v[3];
    for (int r = 0; r < 4; ++r) out[r] = m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z + m[4 * r + 3] * w;
}

double invertMatrix4d(double* out, const double* m) {
    // 2×2 sub-determinants of the upper two rows (s) and of the lower two rows (c).
    const double s0 = m[0] * m[5] - m[4] * m[1];
    const double s1 = m[0] * m[6] - m[4] * m[2];
    const double s2 = m[0] * m[7] - m[4] * m[3];
    const double s3 = m[1] * m[6] - m[5] * m[2];
    const double s4 = m[1] * m[7] - m[5] * m[3];
    const double s5 = m[2] * m[7] - m[6] * m[3];
    const double c5 = m[10] * m[15] - m[14] * m[11];
    const double c4 = m[9] * m[15] - m[13] * m[11];
    const double c3 = m[9] * m[14] - m[13] * m[10];
    const double c2 = m[8] * m[15] - m[12] * m[11];
    const double c1 = m[8] * m[14] - m[12] * m[10];
    const double c0 = m[8] * m[13] - m[12] * m[9];
    // Laplace expansion along the upper two rows: each 2×2 minor of them is paired with the minor
    // of the lower rows in the complementary columns.
    const double d = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Only an exact zero is refused, unlike in invertMatrix3d: the identity scaled by 1e-4 has
    // determinant 1e-16 and is still inverted.
    if (d == 0.0) return 0.0;
    const double f = 1.0 / d;
    const double inverse[16] = {
        (m[5] * c5 - m[6] * c4 + m[7] * c3) * f,
        (-m[1] * c5 + m[2] * c4 - m[3] * c3) * f,
        (m[13] * s5 - m[14] * s4 + m[15] * s3) * f,
        (-m[9] * s5 + m[10] * s4 - m[11] * s3) * f,
        (-m[4] * c5 + m[6] * c2 - m[7] * c1) * f,
        (m[0] * c5 - m[2] * c2 + m[3] * c1) * f,
        (-m[12] * s5 + m[14] * s2 - m[15] * s1) * f,
        (m[8] * s5 - m[10] * s2 + m[11] * s1) * f,
        (m[4] * c4 - m[5] * c2 + m[7] * c0) * f,
        (-m[0] * c4 + m[1] * c2 - m[3] * c0) * f,
        (m[12] * s4 - m[13] * s2 + m[15] * s0) * f,
        (-m[8] * s4 + m[9] * s2 - m[11] * s0) * f,
        (-m[4] * c3 + m[5] * c1 - m[6] * c0) * f,
        (m[0] * c3 - m[1] * c1 + m[2] * c0) * f,
        (-m[12] * s3 + m[13] * s1 - m[14] * s0) * f,
        (m[8] * s3 - m[9] * s1 + m[10] * s0) * f,
    };
    std::memcpy(out, inverse, sizeof inverse);
    return d;
}

int clampIndex(int value, int low, int high) {
    if (value <= low) return low;
    if (value > high) return high;
    return value;
}

void identityMatrix4f(float* m) {
    // The diagonal of a 4×4 row-major array lies at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

float* copyMatrix4f(float* destination, const float* source) {
    // memcpy needs separate ranges, so copying onto itself is skipped; partly overlapping arrays
    // are not allowed.
    if (destination != source) std::memcpy(destination, source, 16 * sizeof(float));
    return destination;
}

float elementMatrix4f(const float* m, int row, int column) {
    // Out-of-range indices read the nearest edge element instead of leaving the array: (5, −1)
    // becomes (3, 0), which is m[12].
    return m[4 * clampIndex(row, 0, 3) + clampIndex(column, 0, 3)];
}

}  // namespace ZE
