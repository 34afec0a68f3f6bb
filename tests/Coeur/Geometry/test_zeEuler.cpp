// Euler angle conventions against matrices built from elementary rotations in
// numpy (Rz(a)·Ry(−b)·Rx(c), (Ry(a)·Rx(b)·Rz(c))ᵀ and the quaternion of the
// transposed first one).

#include <gtest/gtest.h>

#include <cmath>

#include "Coeur/Geometry/zeEuler.h"

using namespace ZE;

namespace {

// One angle triple with its reference results. Both matrices are in row order and the quaternion
// is stored as x, y, z, w. In the first row b = 0.5, and sin(0.5) = 0.479 appears as zyx[6] and,
// negated, as yxz[7].
struct EulerCase {
    double angles[3];
    double zyx[9];
    double quaternion[4];
    double yxz[9];
};
// In each row the middle angle stays within ±π/2 and the outer two within ±π, so the extracted
// angles can be compared directly with the given ones. The gimbal positions, where that fails,
// have cases of their own.
const EulerCase kCases[] = {
{{0.3, 0.5, -0.7}, {0.83838664359420345, 0.069033568057884687, -0.54068678763591349, 0.25934338005223073, 0.8219543695041277, 0.50708187275444638, 0.47942553860420295, -0.56535420838114359, 0.67121216615895762}, {0.29377717233096856, 0.27944389407847431, -0.052132410889548009, 0.91262713898630154}, {0.63940893036689761, -0.56535420838114359, -0.52108621055713078, 0.7238074543621007, 0.67121216615895762, 0.15992809950116813, 0.25934338005223073, -0.47942553860420295, 0.83838664359420345}},
{{-1.2, 0.1, 0.4}, {0.36054747502508244, 0.84437747773316296, -0.3962728773837787, -0.92738277273931391, 0.36998844315828294, -0.055405277326728355, 0.099833416646828169, 0.38747287263277125, 0.91645952550798915}, {-0.13610612252835116, 0.15246429305349754, 0.54450059855904287, 0.81347947787441977}, {0.29751874388759392, 0.38747287263277125, 0.87255221620786472, -0.22681223481525414, 0.91645952550798915, -0.32963335426467544, -0.92738277273931391, -0.099833416646828169, 0.36054747502508244}},
{{2.0, -0.9, 1.1}, {-0.25868102186200653, -0.70296868380159205, 0.66250974220964098, 0.56522834463770877, 0.44602404150012098, 0.69395927317243467, -0.78332690962748353, 0.55398337881037141, 0.28195987064704953}, {0.057738778110605418, -0.59639441494598988, -0.523119692567804, 0.60607402400308408}, {-0.82354922350273585, 0.55398337881037141, -0.12193888825918159, 0.047786974021758188, 0.28195987064704953, 0.95823537633430267, 0.56522834463770877, 0.78332690962748353, -0.25868102186200653}},
{{0.05, 1.2, -2.5}, {0.36190490163971312, 0.59714281849949558, 0.71585284555111484, 0.018110339547532571, -0.77226404250183567, 0.63504351367461132, 0.93203908596722629, -0.21686102225434992, -0.29030060154291049}, {0.77853541115424862, 0.19756749315193636, 0.52916409064656211, 0.27355998318237584}, {-0.82802074678069415, -0.21686102225434992, -0.51706183375640857, 0.5604049058513092, -0.29030060154291049, -0.77567512673902961, 0.018110339547532571, -0.93203908596722629, 0.36190490163971312}},
};

const double kPi = 3.14159265358979323846;

}  // namespace

TEST(Euler, ZYXMatrixAndItsAnglesMatchReference) {
    for (const EulerCase& c : kCases) {
        // The angles go in as floats, and that rounding alone reaches about 5e-8 for 1.2. The
        // matrix tolerance is therefore 1e-7 here, while the YXZ test, which stays in double, can
        // ask for 1e-15.
        const float a = float(c.angles[0]), b = float(c.angles[1]), cc = float(c.angles[2]);
        zeMatrix3d m;
        eulerZYXToMatrix3d(m, a, b, cc);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.zyx[i], m[i], 1e-7) << i;
        // The extraction inverts Rz·Ry·Rx, so the built matrix gives −b back.
        float ea, eb, ec;
        matrix3dToEulerZYX(m, &ea, &eb, &ec);
        EXPECT_NEAR(a, ea, 1e-6);
        EXPECT_NEAR(-b, eb, 1e-6);
        EXPECT_NEAR(cc, ec, 1e-6);
    }
}

TEST(Euler, FloatQuaternionRoundTripMatchesReference) {
    for (const EulerCase& c : kCases) {
        const float angles[3] = {float(c.angles[0]), float(c.angles[1]), float(c.angles[2])};
        zeQuatf q;
        eulerToQuaternionf(angles, q);
        // q and -q are the same rotation, so the sign is matched to the reference first. w can
        // decide it because no reference w is near zero; the smallest is 0.27.
        const float sign = q[3] * c.quaternion[3] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.quaternion[i], sign * q[i], 2e-6) << i;
        float back[3];
        // Unlike the ZYX matrix pair above, this pair gives the middle angle back with its sign
        // unchanged.
        quaternionToEulerf(q, back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], back[i], 2e-5) << i;
    }
}

TEST(Euler, FloatQuaternionAtGimbalGivesSameRotation) {
    // At b = π/2 the first and last angles turn about the same axis, so only their sum is fixed.
    // The extraction puts all of it into the first, 0.3 + (-0.7) = -0.4, and sets the last to
    // exactly 0. The angles differ from the input, but the rotation is the same.
    const float angles[3] = {0.3f, float(kPi / 2), -0.7f};
    zeQuatf q;
    eulerToQuaternionf(angles, q);
    float back[3];
    quaternionToEulerf(q, back);
    EXPECT_NEAR(-0.4, back[0], 1e-3);
    EXPECT_NEAR(kPi / 2, back[1], 1e-3);
    EXPECT_EQ(0.0f, back[2]);
}

TEST(Euler, YXZMatrixMatchesReferenceAndInverts) {
    for (const EulerCase& c : kCases) {
        zeMatrix3d m;
        eulerYXZToMatrix3d(c.angles[0], c.angles[1], c.angles[2], m);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.yxz[i], m[i], 1e-15) << i;
        double a, b, cc;
        // This extraction inverts its builder fully, with no change of sign in b.
        matrix3dToEulerYXZ(m, &a, &b, &cc);
        EXPECT_NEAR(c.angles[0], a, 1e-12);
        EXPECT_NEAR(c.angles[1], b, 1e-12);
        EXPECT_NEAR(c.angles[2], cc, 1e-12);
    }
}

TEST(Euler, YXZGimbalCases) {
    zeMatrix3d m, rebuilt;
    double a, b, c;
    eulerYXZToMatrix3d(0.3, kPi / 2, -0.7, m);
    matrix3dToEulerYXZ(m, &a, &b, &c);
    // In this convention the difference of the outer angles is what remains at b = π/2: 0.3 -
    // (-0.7) = 1.0, all given to a, with c set to 0.
    EXPECT_NEAR(1.0, a, 1e-12);
    EXPECT_EQ(1.57079635, b);
    EXPECT_EQ(0.0, c);
    // The b returned is the fixed value 1.57079635, about 2.3e-8 above π/2, so the rebuilt matrix
    // can match only to about 1e-7, although a is good to 1e-12.
    eulerYXZToMatrix3d(a, b, c, rebuilt);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], rebuilt[i], 1e-7) << i;

    eulerYXZToMatrix3d(0.3, -kPi / 2, -0.7, m);
    matrix3dToEulerYXZ(m, &a, &b, &c);
    EXPECT_NEAR(kPi - 0.4, a, 1e-12);
    EXPECT_EQ(-1.57079635, b);
    EXPECT_EQ(0.0, c);
}

TEST(Euler, InvertedPoseOrder) {
    // Position and angles of a pose, inverted as the projection-inverting output does.
    zeMatrix3d m;
    eulerYXZToMatrix3d(0.2, -0.4, 1.1, m);
    zeVec3d p = {1, 2, 3};
    const zeVec3d original = {1, 2, 3};
    // Replaces p by -(M·p) in place, which is why the original is kept apart. It has to run before
    // the transpose, which overwrites M in the same storage.
    negateTransformVector3d(p, m);
    transposeInPlaceMatrix3d(m);
    double a, b, c;
    matrix3dToEulerYXZ(m, &a, &b, &c);
    // Applying the inverse to the transformed point gives the negated original.
    zeMatrix3d inverse;
    // Rebuilding from the angles, instead of using the transposed m directly, brings the
    // extraction into the check. Mᵀ·(-(M·p)) is -p, so (1, 2, 3) must come back as (-1, -2, -3).
    eulerYXZToMatrix3d(a, b, c, inverse);
    zeVec3d back;
    multiplyMatrix3dVector(back, inverse, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(-original[i], back[i], 1e-12);
}

TEST(Euler, FloatSlerp) {
    const zeQuatf from = {0, 0, 0, 1};
    const zeQuatf to = {0, 0, -0.6f, -0.8f};  // negative dot: the shorter arc uses −to
    zeQuatf out;
    slerpQuatf(out, from, to, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(from[i], out[i]);
    slerpQuatf(out, from, to, 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(-to[i], out[i], 1e-6);
    slerpQuatf(out, from, to, 0.5f);
    // -to is (0, 0, 0.6, 0.8), whose half angle atan2(0.6, 0.8) is about 0.644. Midway from the
    // identity it is 0.322, which gives z = 0.316 and w = 0.949.
    const float half = std::atan2(0.6f, 0.8f) / 2;
    EXPECT_NEAR(std::sin(half), out[2], 1e-6);
    EXPECT_NEAR(std::cos(half), out[3], 1e-6);

    zeQuatf copy;
    // Compares addresses, not contents: the function returns its destination.
    EXPECT_EQ(copy, copyQuatf(copy, to));
    EXPECT_EQ(to[3], copy[3]);
}

TEST(Euler, FloatMatrixQuaternionRoundTripGivesConjugate) {
    zeQuatf q = {0.1f, -0.5f, 0.3f, 0.8f};
    // The squared length of q is 0.99, so it has to be normalised before it can stand for a
    // rotation.
    normalizeQuatf(q);
    zeMatrix4f m;
    quaternionToMatrix4f(q, m);
    EXPECT_EQ(1.0f, m[15]);
    EXPECT_EQ(0.0f, m[3]);
    zeQuatf back;
    // The two conversions use opposite senses of rotation, so the trip through the matrix negates
    // x, y and z and keeps w. A caller who wants q itself has to conjugate the result.
    matrix4fToQuaternion(m, back);
    EXPECT_NEAR(-q[0], back[0], 1e-6);
    EXPECT_NEAR(-q[1], back[1], 1e-6);
    EXPECT_NEAR(-q[2], back[2], 1e-6);
    EXPECT_NEAR(q[3], back[3], 1e-6);

    // A half turn (trace −1) takes the second branch.
    const zeQuatf halfTurn = {0, 0.6f, 0.8f, 0};
    quaternionToMatrix4f(halfTurn, m);
    matrix4fToQuaternion(m, back);
    // With w = 0 the conjugate equals -q, which is the same rotation, so either sign is right. z,
    // the largest component, settles which one came back.
    const float sign = back[2] < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(0.6f, sign * back[1], 1e-6);
    EXPECT_NEAR(0.8f, sign * back[2], 1e-6);
    EXPECT_NEAR(0.0f, back[3], 1e-6);
}
