// Vector and matrix routines; the inverses against numpy.linalg values.

#include <gtest/gtest.h>

#include <cmath>

#include "Coeur/Geometry/zeMatrix.h"
#include "Coeur/Geometry/zeVector.h"

using namespace ZE;

namespace {

// Compares the first n elements, so one helper serves vectors (3), 3×3 matrices (9) and 4×4
// matrices (16). A tolerance of 0 demands equal values and is used where the arithmetic is exact.
void expectNear(const double* expected, const double* actual, int n, double tolerance) {
    for (int i = 0; i < n; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

// Elements are in row-major order. A 3×3 case fills the first nine of the 16 places and leaves the
// rest zero.
struct InverseCase {
    double m[16], inverse[16], determinant;
};

// numpy.linalg.inv and det.
const InverseCase kInverse3 = {{0.0012301533574825742, 0.29874553750846988, -0.27413785536221758, -0.89059183875727421, -0.45467078517172255, -0.99164655499646237, 0.060143602597438485, 1.3402152455545335, -0.49220651855132963}, {8.9837698625192353, -1.2748851379522266, -2.4350671982968475, -2.8811503894776438, 0.091885940840282315, 1.4195545685112236, -6.7472600770296065, 0.094413121160326241, 1.5360523118794516}, 0.17284634170591096};
const InverseCase kInverse4[] = {
    {{-0.62047489981994042, 0.48984205018519822, 0.35688700816006075, 0.10541424899789856, -0.93046804470820466, -0.029251822463273489, 0.69530319445828781, -1.3442145472850819, -0.45761576104021817, -1.9012227398008441, -1.2895377397849761, -1.8417350377917323, -0.23509113107468127, -1.2674464814437032, 0.27126435882170152, 0.15675108662422516}, {-1.7743326984882644, 0.32328248449178593, -0.35161667370270583, -0.16576459512825609, 0.24421372284489079, 0.018635022064981702, -0.052123319264761159, -0.61684728251778742, -0.84942412250782984, 0.71342674910712267, -0.5308858828102867, 0.45160062753478619, 0.7835124805471001, -0.59908682996388074, -0.030079922393472288, 0.36175915952736071}, -2.6555488215277059},
    // Determinant 1e-11: the 4×4 inverse still accepts it.
    {{9.9999999999999994e-12, 2, 3, 4, 0, 1, 5, 6, 0, 0, 1, 7, 0, 0, 0, 1}, {100000000000, -200000000000, 700000000000, -4100000000000.0005, 0, 1, -5, 29, 0, 0, 1, -7, 0, 0, 0, 1}, 9.9999999999999849e-12},
};

}  // namespace

// The result is b × a: with a along x and b along y it is -z, not +z. Swapping the arguments flips
// the sign of whatever is computed from it.
TEST(Vector, CrossPutsSecondArgumentOnTheLeft) {
    const zeVec3d a = {1, 0, 0}, b = {0, 1, 0};
    zeVec3d out;
    crossVector3d(a, b, out);
    const zeVec3d expected = {0, 0, -1};
    expectNear(expected, out, 3, 0);

    zeVec3d aliased = {1, 2, 3};
    const zeVec3d other = {-4, 5, 0.5};
    // The output is also the first input, so the routine must not overwrite a component it still
    // needs. The expected result is (14, 12.5, -13).
    crossVector3d(aliased, other, aliased);  // other × (1, 2, 3)
    const zeVec3d expectedAliased = {5 * 3 - 0.5 * 2, 0.5 * 1 - (-4) * 3, -4 * 2 - 5 * 1};
    expectNear(expectedAliased, aliased, 3, 1e-15);

    const zeVec3f af = {1, 0, 0}, bf = {0, 1, 0};
    zeVec3f outf;
    crossVector3f(af, bf, outf);
    EXPECT_EQ(-1.0f, outf[2]);
}

TEST(Vector, FaceNormalOfCounterClockwiseTriangle) {
    const zeVec3d p0 = {1, 1, 1}, p1 = {3, 1, 1}, p2 = {1, 1, -4};
    zeVec3d n;
    // The edges from p0 are (2, 0, 0) and (0, 0, -5); their cross product (p1 - p0) × (p2 - p0) is
    // (0, 10, 0), which normalises to +y. Exchanging p1 and p2 would turn the normal round.
    computeFaceNormal3d(p0, p1, p2, n);
    const zeVec3d expected = {0, 1, 0};
    expectNear(expected, n, 3, 1e-15);
}

TEST(Vector, NormalizeReturnsLengthAndKeepsZero) {
    zeVec3d v = {3, 0, 4};
    EXPECT_DOUBLE_EQ(5.0, normalizeVector3d(v));
    EXPECT_DOUBLE_EQ(0.6, v[0]);
    // A zero vector has no direction: length 0 is returned and the components stay 0 instead of
    // becoming NaN through a division by zero.
    zeVec3d zero = {0, 0, 0};
    EXPECT_EQ(0.0, normalizeVector3d(zero));
    EXPECT_EQ(0.0, zero[0]);
    zeVec3f vf = {0, 3, 4};
    EXPECT_FLOAT_EQ(5.0f, normalizeVector3f(vf));
    EXPECT_FLOAT_EQ(0.8f, vf[2]);
}

TEST(Vector, SortComponentsDescendingKeepsLowerIndexFirstOnTies) {
    struct Case {
        double v[3];
        uint32_t order[3];
    };
    // The order holds indices, not values, with the largest component's index first. For (1, 2, 2)
    // the tie between 1 and 2 goes to the lower index, and 0 comes last: {1, 2, 0}.
    const Case cases[] = {
        {{1, 2, 2}, {1, 2, 0}}, {{1, 1, 2}, {2, 0, 1}}, {{3, 2, 1}, {0, 1, 2}},
        {{1, 2, 3}, {2, 1, 0}}, {{2, 1, 2}, {0, 2, 1}}, {{5, 5, 5}, {0, 1, 2}},
        {{1, 3, 2}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        uint32_t order[3];
        sortComponentsDescending3d(c.v, order);
        const zeVec3f vf = {float(c.v[0]), float(c.v[1]), float(c.v[2])};
        uint32_t orderf[3];
        sortComponentsDescending3f(vf, orderf);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.order[i], order[i]) << c.v[0] << "," << c.v[1] << "," << c.v[2];
            EXPECT_EQ(c.order[i], orderf[i]);
        }
    }
}

TEST(Matrix3, ProductsAndTransposesAgreeWithEachOther) {
    const zeMatrix3d a = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const zeMatrix3d b = {-1, 0.5, 2, 3, -2, 1, 0, 4, -3};
    const zeMatrix3d ab = {5, 8.5, -5, 11, 16, -5, 17, 27.5, -8};
    zeMatrix3d out;
    productMatrix3d(out, a, b);
    expectNear(ab, out, 9, 1e-14);
    zeMatrix3d aliased;
    copyMatrix3d(aliased, a);
    // The output may be the left factor, and below the right one. Writing straight into it would
    // spoil elements that later sums still read.
    multiplyMatrix3d(aliased, aliased, b);
    expectNear(ab, aliased, 9, 1e-14);
    copyMatrix3d(aliased, b);
    multiplyMatrix3d(aliased, a, aliased);
    expectNear(ab, aliased, 9, 1e-14);

    // Bᵀ·A through the transposed copy.
    zeMatrix3d bt, btA;
    transposedCopyMatrix3d(bt, b);
    productMatrix3d(btA, bt, a);
    multiplyTransposedMatrix3d(a, b, out);
    expectNear(btA, out, 9, 1e-14);

    zeMatrix3d t;
    copyMatrix3d(t, a);
    // Transposing onto itself has to swap pairs, since a plain copy would lose one of each. The
    // second transposition then brings back a exactly.
    transposeMatrix3d(t, t);
    EXPECT_EQ(a[3], t[1]);
    EXPECT_EQ(a[7], t[5]);
    transposeInPlaceMatrix3d(t);
    expectNear(a, t, 9, 0);

    const zeVec3d v = {1, -2, 0.5};
    zeVec3d mv, mtv, vm, tv;
    transformVector3d(mv, a, v);
    const zeVec3d expectedMv = {-1.5, -3, -4};
    expectNear(expectedMv, mv, 3, 1e-15);
    // Three routines give the same Aᵀ·v, which equals v taken as a row times A: (-3.5, -4, -4).
    // They differ in argument order, and transposedTransformVector3d takes its output last.
    multiplyTransposedMatrix3dVector(mtv, a, v);
    multiplyVectorMatrix3d(vm, a, v);
    transposedTransformVector3d(a, v, tv);
    const zeVec3d expectedMtv = {1 - 8 + 3.5, 2 - 10 + 4, 3 - 12 + 5};
    expectNear(expectedMtv, mtv, 3, 1e-15);
    expectNear(expectedMtv, vm, 3, 1e-15);
    expectNear(expectedMtv, tv, 3, 1e-15);
    zeVec3d inPlace = {1, -2, 0.5};
    multiplyMatrix3dVector(inPlace, a, inPlace);
    expectNear(expectedMv, inPlace, 3, 1e-15);
    zeVec3d negated = {1, -2, 0.5};
    // The vector is input and output at once: v becomes -(A·v), here the negative of (-1.5, -3,
    // -4).
    negateTransformVector3d(negated, a);
    const zeVec3d expectedNegated = {1.5, 3, 4};
    expectNear(expectedNegated, negated, 3, 1e-15);

    zeMatrix3d d;
    diagonalMatrix3d(d, 2, 3, 4);
    scaleMatrix3d(d, 0.5);
    const zeMatrix3d expectedD = {1, 0, 0, 0, 1.5, 0, 0, 0, 2};
    expectNear(expectedD, d, 9, 0);
    zeMatrix3f mf;
    identityMatrix3f(mf);
    const zeVec3f vf = {1, 2, 3};
    zeVec3f outf;
    multiplyMatrix3fVector(outf, mf, vf);
    EXPECT_EQ(3.0f, outf[2]);
}

TEST(Matrix3, InverseMatchesReferenceAndRefusesNearSingular) {
    zeMatrix3d inverse;
    // The return value is the determinant, so 0 doubles as the sign that no inverse was written.
    // Callers must test it before using the output.
    EXPECT_NEAR(kInverse3.determinant, invertMatrix3d(inverse, kInverse3.m), 1e-14);
    expectNear(kInverse3.inverse, inverse, 9, 1e-12);

    // Determinant 1e-11 is below the 1e-10 limit: 0 returned, output untouched.
    const zeMatrix3d nearlySingular = {1e-11, 0, 0, 0, 1, 0, 0, 0, 1};
    zeMatrix3d untouched = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(0.0, invertMatrix3d(untouched, nearlySingular));
    for (double e : untouched) EXPECT_EQ(7.0, e);

    // In place.
    zeMatrix3d m;
    copyMatrix3d(m, kInverse3.m);
    // With the same matrix as input and output, the cofactors have to be taken before the first
    // element is replaced.
    invertMatrix3d(m, m);
    expectNear(kInverse3.inverse, m, 9, 1e-12);
}

TEST(Matrix4, InverseMatchesReference) {
    for (const InverseCase& c : kInverse4) {
        zeMatrix4d inverse;
        const double d = invertMatrix4d(inverse, c.m);
        // The tolerance scales with the determinant, as a fixed 1e-12 would be a tenth of the
        // 1e-11 case and hide real errors.
        EXPECT_NEAR(c.determinant, d, std::fabs(c.determinant) * 1e-12);
        // Large elements get a relative tolerance and small ones an absolute 1e-12. The element
        // near -4.1e12 may differ by about 4.1, which is still 12 digits of agreement.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(c.inverse[i], inverse[i], 1e-12 * std::fmax(1.0, std::fabs(c.inverse[i]))) << i;
    }
    zeMatrix4d singular;
    zeroMatrix4d(singular);
    zeMatrix4d untouched = {3};
    EXPECT_EQ(0.0, invertMatrix4d(untouched, singular));
    EXPECT_EQ(3.0, untouched[0]);
}

TEST(Matrix4, PointsVectorsAndTranspose) {
    const zeMatrix4d m = {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 0.5, 0.25, 2, 4};
    const zeVec3d p = {1, -1, 2};
    zeVec3d out;
    // The point counts as (x, y, z, 1), so the last column is added: 1 - 2 + 6 + 10 = 15. The
    // bottom row is ignored and nothing is divided by the 8.25 it would give; the four-component
    // product below returns that value.
    transformPointMatrix4d(out, m, p);
    const zeVec3d expected = {15, 31, 47};
    expectNear(expected, out, 3, 0);

    double v[4] = {1, -1, 2, 1};
    multiplyMatrix4dVector(v, m, v);
    const double expected4[4] = {15, 31, 47, 8.25};
    expectNear(expected4, v, 4, 0);

    zeMatrix4d t;
    transposeMatrix4d(t, m);
    EXPECT_EQ(m[4 * 3 + 1], t[4 * 1 + 3]);
    // In place again: a second transposition must restore m exactly.
    transposeMatrix4d(t, t);
    expectNear(m, t, 16, 0);
}

TEST(Matrix4, FloatElementAccessClampsIndices) {
    zeMatrix4f m;
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    // Each index is clamped to 0..3 by itself, so (5, 1) reads element 3 · 4 + 1 = 13 and (1, -1)
    // reads element 4. Out-of-range indices give a neighbouring element, not an error.
    EXPECT_EQ(13.0f, elementMatrix4f(m, 5, 1));   // row 5 reads row 3
    EXPECT_EQ(4.0f, elementMatrix4f(m, 1, -1));   // column −1 reads column 0
    EXPECT_EQ(0, clampIndex(0, 0, 3));
    EXPECT_EQ(3, clampIndex(3, 0, 3));
    EXPECT_EQ(2, clampIndex(2, 0, 3));

    zeMatrix4f copy;
    // The copy returns its destination, so the call can be used inside a larger expression.
    EXPECT_EQ(copy, copyMatrix4f(copy, m));
    EXPECT_EQ(15.0f, copy[15]);
    identityMatrix4f(copy);
    // Element 10 is row 2, column 2, on the diagonal; element 11 held 11 from the copy and must be
    // cleared.
    EXPECT_EQ(1.0f, copy[10]);
    EXPECT_EQ(0.0f, copy[11]);
}

