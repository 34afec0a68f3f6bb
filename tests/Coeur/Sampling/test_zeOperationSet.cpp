// Operation sets: the description table of each set, the per-type arithmetic,
// and the warnings and fatal errors of misuse.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zePose.h"
#include "Coeur/Sampling/zeOperationSet.h"
#include "support/zeLogCapture.h"

using namespace ZE;

namespace {

class OperationSetTest : public test::LoggedTest {
protected:
    // Matches by substring among the captured warnings, so a step that should warn is checked by
    // its identifier alone.
    bool warned(const char* identifier) const { return !log.listener.containing(ZE_LOG_WARNING, identifier).empty(); }
};

// What one operation set should say of itself. The last three are the sets for the difference
// between two values, for the flat form of that difference, and for the values it is applied to; a
// null pointer means the set has none.
struct Description {
    const char* name;
    zecOperationBase* set;
    int valueSize, partCount;
    bool vectorSpace;
    zecOperationBase *action, *tangent, *acted;
};

}  // namespace

TEST_F(OperationSetTest, DescriptionOfEachSet) {
    zecOperationBase* f = zecOperationFloat::getInstance();
    zecOperationBase* d = zecOperationDouble::getInstance();
    zecOperationBase* v = zecOperationVec3d::getInstance();
    zecOperationBase* q = zecOperationQuatd::getInstance();
    zecOperationBase* p = zecOperationPosed::getInstance();
    zecOperationBase* t = zecOperationPoseTSd::getInstance();
    // Sizes are in bytes and add up from the parts: a pose is a vector of 24 and a quaternion of
    // 32, so 56, and its tangent form is two vectors, so 48. Flat types name themselves three
    // times. A quaternion's tangent is a plain vec3d, and a pose's is the posetsd set, which has
    // no action or tangent set of its own.
    const Description table[] = {
        {"float", f, 4, 1, true, f, f, f},    {"double", d, 8, 1, true, d, d, d},
        {"vec3d", v, 24, 3, true, v, v, v},   {"quatd", q, 32, 4, false, q, v, q},
        {"posed", p, 56, 2, false, p, t, p},  {"posetsd", t, 48, 2, false, nullptr, nullptr, t},
    };
    for (const Description& e : table) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.valueSize, e.set->getValueSize());
        EXPECT_EQ(e.partCount, e.set->getPartCount());
        EXPECT_EQ(e.vectorSpace, e.set->isVectorSpace());
        EXPECT_EQ(e.action, e.set->getActionOperationSet());
        EXPECT_EQ(e.tangent, e.set->getTangentSpaceOperationSet());
        EXPECT_EQ(e.acted, e.set->getActedOperationSet());
    }
    // Raised inside the loop, when the posetsd row asked for its tangent set: the null result
    // comes with a warning.
    EXPECT_TRUE(warned("WARN_OPPOSETSDTANGETSPACEOPERATIONSETNOMEANING"));

    // A scalar is its own single part, and vectors and quaternions split into doubles. In a pose,
    // part 0 is the position and part 1 the orientation, which is a quaternion in posed but a
    // vec3d in posetsd.
    EXPECT_EQ(f, f->getPartOperationSet(0));
    EXPECT_EQ(d, v->getPartOperationSet(2));
    EXPECT_EQ(d, q->getPartOperationSet(3));
    EXPECT_EQ(v, p->getPartOperationSet(0));
    EXPECT_EQ(q, p->getPartOperationSet(1));
    EXPECT_EQ(v, t->getPartOperationSet(1));
    // Part indexes run from 0 to getPartCount() - 1. Index 3 of a three-part vector is the first
    // one out of range, and gives null with a warning.
    EXPECT_EQ(nullptr, v->getPartOperationSet(3));
    EXPECT_TRUE(warned("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART"));
}

TEST_F(OperationSetTest, PartsPointIntoTheValue) {
    zesPosed pose = {{1, 2, 3}, {0, 0, 0, 1}};
    zecOperationPosed* p = zecOperationPosed::getInstance();
    // The pointers lead into the caller's own value and not to a copy, so writing through one
    // changes the pose.
    EXPECT_EQ(static_cast<void*>(pose.position), p->getPartData(0, &pose));
    EXPECT_EQ(static_cast<void*>(pose.orientation), p->getPartData(1, &pose));
    EXPECT_EQ(nullptr, p->getPartData(2, &pose));
    EXPECT_TRUE(warned("WARN_OPPARTDATAHIGHERNUMBERPART"));
    // A null value is told apart from a bad index by its own warning, even though part 0 exists.
    EXPECT_EQ(nullptr, p->getPartData(0, nullptr));
    EXPECT_TRUE(warned("WARN_OPGETPARTDATANULLPOINTER"));

    zeQuatd q = {1, 2, 3, 4};
    EXPECT_EQ(static_cast<void*>(&q[3]), zecOperationQuatd::getInstance()->getPartData(3, q));
    float x = 5;
    EXPECT_EQ(static_cast<void*>(&x), zecOperationFloat::getInstance()->getPartData(0, &x));
}

TEST_F(OperationSetTest, ScalarOperations) {
    zecOperationFloat* f = zecOperationFloat::getInstance();
    zecOperationDouble* d = zecOperationDouble::getInstance();
    float one = 1, two = 2;
    EXPECT_EQ(0, f->compare(&one, &one));
    EXPECT_EQ(1, f->compare(&two, &one));
    EXPECT_EQ(-1, f->compare(&one, &two));

    double minusThree = -3, zero = 0, out = 0;
    // The norm of a scalar keeps its sign, so -3 gives -3, while the distance is absolute: from -3
    // to 0 it is 3.
    EXPECT_TRUE(d->norm(&out, &minusThree));
    EXPECT_EQ(-3.0, out);
    EXPECT_TRUE(d->distance(&out, &minusThree, &zero));
    EXPECT_EQ(3.0, out);
    double value = -3;
    // The result is 1 and not -1, in line with dividing by the signed norm: -3 / -3 = 1.
    d->normalize(&value);
    EXPECT_EQ(1.0, value);

    double a = 2, b = 6, r = 0;
    // 2 + 0.25 * (6 - 2) = 3 for the lerp, then 2 * 2 + 6 * 0.5 = 7 with both operands scaled, and
    // 2 - 6 * 0.5 = -1 with only the second one scaled.
    d->lerp(&r, &a, &b, 0.25);
    EXPECT_EQ(3.0, r);
    d->addScaleBoth(&r, &a, 2, &b, 0.5);
    EXPECT_EQ(7.0, r);
    d->subScale(&r, &a, &b, 0.5);
    EXPECT_EQ(-1.0, r);
    // The action is what leads from the first value to the second, so applying it to the first
    // must give the second back: from 2 to 6 and back to b.
    d->actionForSrc1ToSrc2(&r, &a, &b);
    double moved = 0;
    d->applyAction(&moved, &a, &r);
    EXPECT_EQ(b, moved);

    char text[32];
    f->formatString(text, sizeof text, &two);
    EXPECT_STREQ("2.000000", text);
}

TEST_F(OperationSetTest, QuaternionOperations) {
    zecOperationQuatd* q = zecOperationQuatd::getInstance();
    const double h = std::sqrt(0.5);
    // Components are stored x, y, z, w with the scalar last, so this is a quarter turn about x.
    // The next value has every sign flipped and stands for the same rotation.
    const zeQuatd a = {h, 0, 0, h};
    const zeQuatd negated = {-h, 0, 0, -h};
    double out = 0;
    // The distance compares the quaternions as stored and does not look for the shorter arc: two
    // opposite signs of one rotation are pi apart. Callers that want the shorter arc have to call
    // correctInSpace first.
    EXPECT_TRUE(q->distance(&out, a, negated));
    EXPECT_DOUBLE_EQ(M_PI, out);
    zeQuatd corrected;
    // Flips the second argument to the side of the third when they point apart. Only signs change,
    // so the result equals a exactly.
    q->correctInSpace(corrected, negated, a);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], corrected[i]);

    char text[64];
    zeQuatd identity;
    q->identity(identity);
    // The text puts the scalar first, although it is stored last.
    q->formatString(text, sizeof text, identity);
    EXPECT_STREQ("{1.000000,{0.000000,0.000000,0.000000}}", text);

    const zeQuatd b = {0.1, -0.5, 0.3, 0.8};
    zeQuatd unitB = {b[0], b[1], b[2], b[3]};
    // The squares of b add up to 0.99, so it is not a unit quaternion; the round trip below is
    // done with the normalised copy.
    q->normalize(unitB);
    zeQuatd action, back;
    q->actionForSrc1ToSrc2(action, a, unitB);
    q->applyAction(back, a, action);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(unitB[i], back[i], 1e-15);

    // The tangent form of the action and back.
    zeVec3d tangent;
    zeQuatd unprojected;
    q->projectActionInTangentSpace(tangent, action);
    q->unprojectActionFromTangentSpace(unprojected, tangent);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(action[i], unprojected[i], 1e-15);

    // The values differ and 0 still comes back, with a warning: for quaternions a 0 from compare
    // does not mean equal.
    EXPECT_EQ(0, q->compare(a, b));
    EXPECT_TRUE(warned("WARN_OPQUATDCOMPARENOMEANING"));
}

TEST_F(OperationSetTest, PoseOperations) {
    zecOperationPosed* p = zecOperationPosed::getInstance();
    zesPosed pose = {{3, 0, 4}, {0, 0, 0, 2}};
    // Each part is normalised by itself: the position {3, 0, 4} has length 5 and becomes {0.6, 0,
    // 0.8}, and the orientation's scalar 2 becomes 1.
    p->normalize(&pose);
    EXPECT_DOUBLE_EQ(0.6, pose.position[0]);
    EXPECT_DOUBLE_EQ(0.8, pose.position[2]);
    EXPECT_EQ(1.0, pose.orientation[3]);

    // Zero clears the orientation's scalar as well, so the result is no rotation at all. Use
    // identity for a pose that changes nothing.
    p->zero(&pose);
    EXPECT_EQ(0.0, pose.orientation[3]);

    // New poses start as identities, with scalar 1, while the quaternion array below starts as all
    // zeros. Each array goes back to the set that allocated it.
    zesPosed* poses = static_cast<zesPosed*>(p->allocateArray(3));
    EXPECT_EQ(1.0, poses[2].orientation[3]);
    EXPECT_EQ(0.0, poses[2].position[0]);
    p->freeArray(poses);
    double* quats = static_cast<double*>(zecOperationQuatd::getInstance()->allocateArray(2));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0.0, quats[i]);
    zecOperationQuatd::getInstance()->freeArray(quats);

    const double h = std::sqrt(0.5);
    const zesPosed a = {{1, 2, 3}, {0, 0, h, h}};
    const zesPosed b = {{3, 2, 1}, {h, 0, 0, h}};
    zesPosed action, back, middle;
    // The turns are about different axes, z for a and x for b, so a product taken in the wrong
    // order would not lead back to b.
    p->actionForSrc1ToSrc2(&action, &a, &b);
    p->applyAction(&back, &a, &action);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(b.position[i], back.position[i], 1e-15);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(b.orientation[i], back.orientation[i], 1e-15);

    p->lerp(&middle, &a, &b, 0.5);
    EXPECT_DOUBLE_EQ(2.0, middle.position[0]);
    // Half of each orientation gives {h/2, 0, h/2, h}, whose squared length is 0.75. Dividing by
    // that length restores a unit quaternion, with x = 0.5 * h / 0.866, about 0.408.
    EXPECT_NEAR(0.5 / std::sqrt(0.5 + 0.5 * 0.5) * h, middle.orientation[0], 1e-15);

    zesPoseTSd tangent;
    zesPosed unprojected;
    p->projectActionInTangentSpace(&tangent, &action);
    p->unprojectActionFromTangentSpace(&unprojected, &tangent);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(action.orientation[i], unprojected.orientation[i], 1e-15);
    // The position passes through the tangent form unchanged, so it is compared exactly; only the
    // orientation is converted and needs a tolerance.
    EXPECT_EQ(action.position[1], unprojected.position[1]);

    char text[128];
    p->identity(&pose);
    p->formatString(text, sizeof text, &pose);
    EXPECT_STREQ("{{0.000000,0.000000,0.000000},{1.000000,{0.000000,0.000000,0.000000}}}", text);
    double out = 7;
    // A pose has no dot product: the call returns false and leaves the output as it was.
    EXPECT_FALSE(p->dot(&out, &a, &b));
    EXPECT_EQ(7.0, out);
}

TEST_F(OperationSetTest, TangentPoseOperationsWithoutMeaningWarn) {
    zecOperationPoseTSd* t = zecOperationPoseTSd::getInstance();
    // The output starts at zero so that the check after the three calls can show that none of them
    // wrote a.position[0], which is 1.
    zesPoseTSd a = {{1, 2, 3}, {0.1, 0.2, 0.3}}, b = {{2, 2, 2}, {0, 0, 0}}, out = {};
    t->correctInSpace(&out, &a, &b);
    EXPECT_TRUE(warned("WARN_OPPOSETSDCORRECTINSPACENOMEANING"));
    t->projectActionInTangentSpace(&out, &a);
    EXPECT_TRUE(warned("WARN_OPPOSETSDPROJECTACTIONINTANGENTSPACENOMEANING"));
    t->unprojectActionFromTangentSpace(&out, &a);
    EXPECT_TRUE(warned("WARN_OPPOSETSDUNPROJECTACTIONFROMTANGENTSPACENOMEANING"));
    EXPECT_EQ(0.0, out.position[0]);

    // In the tangent set the action is a plain difference, second minus first: 2 - 1 = 1, 2 - 3 =
    // -1 and 0 - 0.3 = -0.3.
    t->actionForSrc1ToSrc2(&out, &a, &b);
    EXPECT_EQ(1.0, out.position[0]);
    EXPECT_EQ(-1.0, out.position[2]);
    EXPECT_DOUBLE_EQ(-0.3, out.rotation[2]);

    char text[128];
    t->formatString(text, sizeof text, &a);
    EXPECT_STREQ("{{1.000000,2.000000,3.000000},{0.100000,0.200000,0.300000}}", text);

    // Reported as a fatal error without raising; the caller goes on with false.
    double n = 0;
    EXPECT_FALSE(t->norm(&n, &a));
    EXPECT_FALSE(log.listener.containing(ZE_LOG_CRITICAL, "norm").empty());
}

// Either a null source or a null destination stops the operation before it writes, and each
// operation has its own warning. Operations with a result return false, or 0 for compare, and that
// 0 cannot be told from equality.
TEST_F(OperationSetTest, NullPointersWarnAndDoNothing) {
    zecOperationVec3d* v = zecOperationVec3d::getInstance();
    zeVec3d a = {1, 2, 3};
    double out = 5;
    EXPECT_FALSE(v->dot(&out, a, nullptr));
    EXPECT_EQ(5.0, out);
    EXPECT_TRUE(warned("WARN_OPDOTNULLPOINTER"));
    v->lerp(nullptr, a, a, 0.5);
    EXPECT_TRUE(warned("WARN_OPLERPNULLPOINTER"));
    v->copy(a, nullptr);
    EXPECT_TRUE(warned("WARN_OPCOPYNULLPOINTER"));
    EXPECT_EQ(1.0, a[0]);
    EXPECT_EQ(0, zecOperationDouble::getInstance()->compare(nullptr, &out));
    EXPECT_TRUE(warned("WARN_OPCOMPARENULLPOINTER"));
    zecOperationQuatd::getInstance()->applyAction(a, nullptr, a);
    EXPECT_TRUE(warned("WARN_OPAPPLYACTIONNULLPOINTER"));
    // A warning carries no module and names the operation sets' source.
    const std::vector<test::LoggedCall> calls = log.listener.calls();
    // Guards the calls to back() below, which are undefined on an empty vector.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0, calls.back().module);
    EXPECT_NE(std::string::npos, calls.back().sourceFile.find("zeOperationBase"));
}

namespace {

// The smallest set: only the abstract operations.
class BareSet : public zecOperationBase {
public:
    // These overrides exist only so that the class can be instantiated; the test calls nothing but
    // operations inherited from the base.
    void* allocateArray(int) override { return nullptr; }
    void freeArray(void*) override {}
    int getValueSize() override { return 0; }
    void copy(void*, const void*) override {}
    int getPartCount() override { return 0; }
    void* getPartData(int, void*) override { return nullptr; }
    zecOperationBase* getPartOperationSet(int) override { return nullptr; }
};

}  // namespace

TEST_F(OperationSetTest, BaseOperationsAreFatalNotImplemented) {
    BareSet bare;
    // isVectorSpace has a default answer in the base, unlike the arithmetic below, which raises a
    // fatal error until a set overrides it.
    EXPECT_FALSE(bare.isVectorSpace());
    double value = 0;
    EXPECT_THROW(bare.zero(&value), zesFatalErrorRaised);
    EXPECT_THROW(bare.lerp(&value, &value, &value, 0.5), zesFatalErrorRaised);
    try {
        bare.addScale(&value, &value, &value, 1);
        // Reached only if addScale returns; a missing exception would otherwise let the test pass.
        ADD_FAILURE() << "no fatal error";
    } catch (const zesFatalErrorRaised& raised) {
        // The identifier names the operation, so the message shows which override a new set lacks.
        EXPECT_NE(std::string::npos, raised.message.find("ERR_OPADDSCALENOTIMPLEMENTED"));
    }
}
