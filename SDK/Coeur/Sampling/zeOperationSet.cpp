/*
 * Implements the operations on sampled values (numbers, vectors, quaternions, poses and tangent
 * poses) behind one untyped interface, so that an interpolator can copy or blend a value knowing
 * only its set. Values travel as void pointers that the set casts unchecked, so value and set must
 * belong together. Component-wise work sits in a shared template, and the pose set hands its parts
 * to the vector and quaternion sets. actionForSrc1ToSrc2 yields a displacement that applyAction
 * applies again; the projections carry it to the tangent space and back. The arithmetic tests its
 * pointers first: a null one is logged and the output stays as it was.
 */
#include "Coeur/Sampling/zeOperationSet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zePose.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"

namespace ZE {

namespace {

// The source every message of the operation sets names.
const char* const kSource = ".\\Sampling\\Common\\zeOperationBase";
const char* const kFatalTitle = "CRITICAL ERROR KELVRA";

// The level is tested first, so a disabled warning costs no text lookup. The text goes through
// "%s" and not as the format itself, so a percent sign in it is printed and not interpreted.
void warn(int line, const char* identifier) {
    if (isLogEnabled(ZE_LOG_WARNING))
        logRecord(g_logManager, 0, ZE_LOG_WARNING, line, kSource, "%s", poolText(identifier));
}

// The true argument asks for the error to be raised, where norm of the tangent pose passes false
// to go on.
void notImplemented(int line, const char* identifier) {
    fatalError(line, kSource, true, kFatalTitle, "%s", poolText(identifier));
}

// A fold over &&: a single null among the pointers makes the result false, however many are
// passed.
template <typename... P>
bool allSet(P... pointers) {
    return ((pointers != nullptr) && ...);
}

// Two overloads, so a const input stays const and cannot be written by mistake. The pointer must
// lead to doubles, which is why the scalar sets, also built for float, cast to S instead.
double* D(void* p) { return static_cast<double*>(p); }
const double* D(const void* p) { return static_cast<const double*>(p); }

}  // namespace

// A macro because __LINE__ then expands to the line of the operation that warns; inside warn it
// would be the same number for every message.
#define ZE_OP_WARN(identifier) warn(__LINE__, identifier)
// Every pointer given must be set; otherwise the warning and an early return.
#define ZE_OP_CHECK(identifier, ...)            \
    if (!allSet(__VA_ARGS__)) {                 \
        ZE_OP_WARN(identifier);                 \
        return;                                 \
    }
// For operations with a result. The value returned for a null pointer can look like a normal
// answer: a 0 from the scalar compare also stands for equality.
#define ZE_OP_CHECK_OR(result, identifier, ...) \
    if (!allSet(__VA_ARGS__)) {                 \
        ZE_OP_WARN(identifier);                 \
        return result;                          \
    }
#define ZE_OP_NOT_IMPLEMENTED(identifier) notImplemented(__LINE__, identifier)

// ---------------------------------------------------------------------------
// The base: everything after isVectorSpace is a fatal "not implemented".

bool zecOperationBase::isVectorSpace() { return false; }

// The bodies from here on are defaults: an operation that a set does not override ends up in them,
// so a gap shows when it is called and not when it is compiled.
zecOperationBase* zecOperationBase::getActionOperationSet() {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPGETACTIONOPERATIONSETNOTIMPLEMENTED");
    return nullptr;
}
zecOperationBase* zecOperationBase::getTangentSpaceOperationSet() {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPGETTANGETSPACEOPERATIONSETNOTIMPLEMENTED");
    return nullptr;
}
zecOperationBase* zecOperationBase::getActedOperationSet() {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPGETACTEDOPERATIONSETNOTIMPLEMENTED");
    return nullptr;
}
void zecOperationBase::formatString(char*, size_t, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPFORMATSTRINGNOTIMPLEMENTED");
}
int zecOperationBase::compare(const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPCOMPARENOTIMPLEMENTED");
    return 0;
}
void zecOperationBase::zero(void*) { ZE_OP_NOT_IMPLEMENTED("ERR_OPZERONOTIMPLEMENTED"); }
void zecOperationBase::identity(void*) { ZE_OP_NOT_IMPLEMENTED("ERR_OPIDENTITYNOTIMPLEMENTED"); }
// Reports the same text as addScale; only the line number tells the two apart.
void zecOperationBase::addScaleBoth(void*, const void*, double, const void*, double) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPADDSCALENOTIMPLEMENTED");
}
void zecOperationBase::addScale(void*, const void*, const void*, double) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPADDSCALENOTIMPLEMENTED");
}
void zecOperationBase::subScale(void*, const void*, const void*, double) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPSUBSCALENOTIMPLEMENTED");
}
void zecOperationBase::scale(void*, const void*, double) { ZE_OP_NOT_IMPLEMENTED("ERR_OPSCALENOTIMPLEMENTED"); }
void zecOperationBase::normalize(void*) { ZE_OP_NOT_IMPLEMENTED("ERR_OPNORMALIZENOTIMPLEMENTED"); }
// The double is not written, so a caller must test the result before reading it.
bool zecOperationBase::dot(double*, const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPDOTNOTIMPLEMENTED");
    return false;
}
bool zecOperationBase::distance(double*, const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPDISTANCENOTIMPLEMENTED");
    return false;
}
bool zecOperationBase::norm(double*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPNORMNOTIMPLEMENTED");
    return false;
}
void zecOperationBase::lerp(void*, const void*, const void*, double) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPLERPNOTIMPLEMENTED");
}
void zecOperationBase::displacementNeutralElement(void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPDISPLACEMENTNEUTRALELEMENTNOTIMPLEMENTED");
}
void zecOperationBase::correctInSpace(void*, const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPCORRECTINSPACENOTIMPLEMENTED");
}
void zecOperationBase::actionForSrc1ToSrc2(void*, const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPACTIONFORSRC1TOSRC2NOTIMPLEMENTED");
}
void zecOperationBase::projectActionInTangentSpace(void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPPROJECTACTIONINTANGENTSPACENOTIMPLEMENTED");
}
void zecOperationBase::applyAction(void*, const void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPAPPLYACTIONNOTIMPLEMENTED");
}
void zecOperationBase::unprojectActionFromTangentSpace(void*, const void*) {
    ZE_OP_NOT_IMPLEMENTED("ERR_OPUNPROJECTACTIONFROMTANGENTSPACENOTIMPLEMENTED");
}

// ---------------------------------------------------------------------------
// Component-wise operations shared by the six sets.

template <typename S, int N>
void* zecOperationComponents<S, N>::allocateArray(int count) {
    // The trailing () zeroes the components: with seven of them and a count of 2 this gives 14
    // zeros. A negative count is taken as 0 and yields an empty array, not null, which must still
    // go to freeArray.
    return new S[static_cast<size_t>(count < 0 ? 0 : count) * N]();
}

template <typename S, int N>
void zecOperationComponents<S, N>::freeArray(void* array) {
    // The array has to be deleted as the type it was created with, so it must go back to a set
    // with the same component type.
    delete[] static_cast<S*>(array);
}

template <typename S, int N>
void zecOperationComponents<S, N>::copy(void* destination, const void* source) {
    ZE_OP_CHECK("WARN_OPCOPYNULLPOINTER", destination, source);
    // memmove allows overlapping memory, so copying a value onto itself is well defined.
    std::memmove(destination, source, sizeof(S) * N);
}

template <typename S, int N>
void zecOperationComponents<S, N>::zero(void* value) {
    ZE_OP_CHECK("WARN_OPZERONULLPOINTER", value);
    S* v = static_cast<S*>(value);
    for (int i = 0; i < N; ++i) v[i] = S(0);
}

template <typename S, int N>
void zecOperationComponents<S, N>::addScaleBoth(void* out, const void* a, double sa, const void* b, double sb) {
    ZE_OP_CHECK("WARN_OPADDSCALENULLPOINTER", out, a, b);
    S* o = static_cast<S*>(out);
    const S* x = static_cast<const S*>(a);
    const S* y = static_cast<const S*>(b);
    // Each component is read before its slot is written, so out may be a or b. The sum is made in
    // double and only then narrowed to S: with a 2, sa 0.25, b 6 and sb 0.75 it is 0.5 + 4.5 = 5.
    for (int i = 0; i < N; ++i) o[i] = static_cast<S>(sa * x[i] + sb * y[i]);
}

template <typename S, int N>
void zecOperationComponents<S, N>::addScale(void* out, const void* a, const void* b, double s) {
    ZE_OP_CHECK("WARN_OPADDSCALENULLPOINTER", out, a, b);
    S* o = static_cast<S*>(out);
    const S* x = static_cast<const S*>(a);
    const S* y = static_cast<const S*>(b);
    // Only b is scaled: a 1, b 4 and s 0.5 give 3. With s 1 it is the plain sum that applyAction
    // needs for vectors and tangent poses.
    for (int i = 0; i < N; ++i) o[i] = static_cast<S>(x[i] + s * y[i]);
}

template <typename S, int N>
void zecOperationComponents<S, N>::subScale(void* out, const void* a, const void* b, double s) {
    ZE_OP_CHECK("WARN_OPSUBSCALENULLPOINTER", out, a, b);
    S* o = static_cast<S*>(out);
    const S* x = static_cast<const S*>(a);
    const S* y = static_cast<const S*>(b);
    for (int i = 0; i < N; ++i) o[i] = static_cast<S>(x[i] - s * y[i]);
}

template <typename S, int N>
void zecOperationComponents<S, N>::scale(void* out, const void* a, double s) {
    ZE_OP_CHECK("WARN_OPSCALENULLPOINTER", out, a);
    S* o = static_cast<S*>(out);
    const S* x = static_cast<const S*>(a);
    for (int i = 0; i < N; ++i) o[i] = static_cast<S>(s * x[i]);
}

// The template bodies are defined in here, so other code can link just these instances. The counts
// are the components of a value: 3 for a vector, 4 for a quaternion, 6 for a position with a
// rotation vector, 7 for a position with a quaternion. A new size needs its own line.
template class zecOperationComponents<float, 1>;
template class zecOperationComponents<double, 1>;
template class zecOperationComponents<double, 3>;
template class zecOperationComponents<double, 4>;
template class zecOperationComponents<double, 6>;
template class zecOperationComponents<double, 7>;

// ---------------------------------------------------------------------------
// float and double

template <typename S>
void* zecOperationScalar<S>::getPartData(int part, void* value) {
    // A scalar is its own single part, number 0, so code that walks through parts can treat it
    // like the larger types. The pointer returned is the value itself, not a copy.
    ZE_OP_CHECK_OR(nullptr, "WARN_OPGETPARTDATANULLPOINTER", value);
    if (part != 0) {
        ZE_OP_WARN("WARN_OPPARTDATAHIGHERNUMBERPART");
        return nullptr;
    }
    return value;
}

template <typename S>
zecOperationBase* zecOperationScalar<S>::getPartOperationSet(int part) {
    if (part != 0) {
        ZE_OP_WARN("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART");
        return nullptr;
    }
    return this;
}

template <typename S>
void zecOperationScalar<S>::formatString(char* buffer, size_t size, const void* value) {
    ZE_OP_CHECK("WARN_OPFORMATSTRINGNULLPOINTER", buffer, value);
    // snprintf cuts the text to size and still ends it with a null character when size is above 0.
    // The value 1.5 prints as 1.500000.
    std::snprintf(buffer, size, "%f", static_cast<double>(*static_cast<const S*>(value)));
}

template <typename S>
int zecOperationScalar<S>::compare(const void* a, const void* b) {
    ZE_OP_CHECK_OR(0, "WARN_OPCOMPARENULLPOINTER", a, b);
    const S x = *static_cast<const S*>(a), y = *static_cast<const S*>(b);
    // Each comparison yields 0 or 1: for 3 and 5 it is 0 - 1 = -1. With a NaN both are false, so
    // the result is 0 as for equal values.
    return (x > y) - (x < y);  // 1, -1 or 0
}

template <typename S>
void zecOperationScalar<S>::normalize(void* value) {
    ZE_OP_CHECK("WARN_OPNORMALIZENULLPOINTER", value);
    *static_cast<S*>(value) = S(1);
}

template <typename S>
bool zecOperationScalar<S>::dot(double* out, const void* a, const void* b) {
    ZE_OP_CHECK_OR(false, "WARN_OPDOTNULLPOINTER", out, a, b);
    *out = static_cast<double>(*static_cast<const S*>(a)) * static_cast<double>(*static_cast<const S*>(b));
    return true;
}

template <typename S>
bool zecOperationScalar<S>::distance(double* out, const void* a, const void* b) {
    // Both values are widened first, so the difference of two floats is formed in double: 2.5 and
    // 4 give 1.5.
    ZE_OP_CHECK_OR(false, "WARN_OPDISTANCENULLPOINTER", out, a, b);
    *out = std::fabs(static_cast<double>(*static_cast<const S*>(a)) - static_cast<double>(*static_cast<const S*>(b)));
    return true;
}

template <typename S>
bool zecOperationScalar<S>::norm(double* out, const void* a) {
    ZE_OP_CHECK_OR(false, "WARN_OPNORMNULLPOINTER", out, a);
    *out = static_cast<double>(*static_cast<const S*>(a));
    return true;
}

template <typename S>
void zecOperationScalar<S>::lerp(void* out, const void* a, const void* b, double t) {
    // t is not limited to 0..1: between 10 and 20, 0.25 gives 7.5 + 5 = 12.5, and 1.5 gives -5 +
    // 30 = 25, beyond b.
    ZE_OP_CHECK("WARN_OPLERPNULLPOINTER", out, a, b);
    *static_cast<S*>(out) =
        static_cast<S>((1.0 - t) * *static_cast<const S*>(a) + t * *static_cast<const S*>(b));
}

template <typename S>
void zecOperationScalar<S>::correctInSpace(void* out, const void* value, const void* reference) {
    // A number has no second form of the same value, so there is nothing to align and reference is
    // merely tested for null.
    ZE_OP_CHECK("WARN_OPCORRECTINSPACENULLPOINTER", out, value, reference);
    *static_cast<S*>(out) = *static_cast<const S*>(value);
}

template <typename S>
void zecOperationScalar<S>::actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) {
    // The difference is arranged so that applyAction on source1 leads to source2: 3 and 10 give 7,
    // and 3 + 7 = 10.
    ZE_OP_CHECK("WARN_OPACTIONFORSRC1TOSRC2NULLPOINTER", out, source1, source2);
    *static_cast<S*>(out) = *static_cast<const S*>(source2) - *static_cast<const S*>(source1);
}

template <typename S>
void zecOperationScalar<S>::projectActionInTangentSpace(void* out, const void* displacement) {
    // Displacements of a number already form a linear space, so projecting and unprojecting are
    // plain copies.
    ZE_OP_CHECK("WARN_OPPROJECTACTIONINTANGENTSPACENULLPOINTER", out, displacement);
    *static_cast<S*>(out) = *static_cast<const S*>(displacement);
}

template <typename S>
void zecOperationScalar<S>::applyAction(void* out, const void* value, const void* displacement) {
    ZE_OP_CHECK("WARN_OPAPPLYACTIONNULLPOINTER", out, value, displacement);
    *static_cast<S*>(out) = *static_cast<const S*>(value) + *static_cast<const S*>(displacement);
}

template <typename S>
void zecOperationScalar<S>::unprojectActionFromTangentSpace(void* out, const void* tangent) {
    ZE_OP_CHECK("WARN_OPUNPROJECTACTIONFROMTANGENTSPACENULLPOINTER", out, tangent);
    *static_cast<S*>(out) = *static_cast<const S*>(tangent);
}

template class zecOperationScalar<float>;
template class zecOperationScalar<double>;

zecOperationFloat* zecOperationFloat::getInstance() {
    // Created at the first call, once even if threads race for it, and never deleted, so it can
    // still be used while other static objects are destroyed. The other sets do the same.
    static zecOperationFloat* instance = new zecOperationFloat;
    return instance;
}

zecOperationDouble* zecOperationDouble::getInstance() {
    static zecOperationDouble* instance = new zecOperationDouble;
    return instance;
}

// ---------------------------------------------------------------------------
// zeVec3d

zecOperationVec3d* zecOperationVec3d::getInstance() {
    static zecOperationVec3d* instance = new zecOperationVec3d;
    return instance;
}

void* zecOperationVec3d::getPartData(int part, void* value) {
    ZE_OP_CHECK_OR(nullptr, "WARN_OPGETPARTDATANULLPOINTER", value);
    if (part < 0 || part >= 3) {
        ZE_OP_WARN("WARN_OPPARTDATAHIGHERNUMBERPART");
        return nullptr;
    }
    // Points into the value, so writing through the result changes that component. Part 2, the
    // third double, is the last in range.
    return D(value) + part;
}

zecOperationBase* zecOperationVec3d::getPartOperationSet(int part) {
    // The lower bound matters too: a negative part would otherwise pass the upper test.
    if (part < 0 || part >= 3) {
        ZE_OP_WARN("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART");
        return nullptr;
    }
    return zecOperationDouble::getInstance();
}

void zecOperationVec3d::formatString(char* buffer, size_t size, const void* value) {
    ZE_OP_CHECK("WARN_OPFORMATSTRINGNULLPOINTER", buffer, value);
    const double* v = D(value);
    std::snprintf(buffer, size, "{%f,%f,%f}", v[0], v[1], v[2]);
}

int zecOperationVec3d::compare(const void*, const void*) {
    ZE_OP_WARN("WARN_OPVEC3DCOMPARENOMEANING");
    // Vectors have no order, so this 0 does not mean equal; sorting by it would treat every pair
    // as the same.
    return 0;
}

void zecOperationVec3d::normalize(void* value) {
    ZE_OP_CHECK("WARN_OPNORMALIZENULLPOINTER", value);
    normalizeVector3d(D(value));
}

bool zecOperationVec3d::dot(double* out, const void* a, const void* b) {
    ZE_OP_CHECK_OR(false, "WARN_OPDOTNULLPOINTER", out, a, b);
    *out = dotVector3d(D(a), D(b));
    return true;
}

bool zecOperationVec3d::distance(double* out, const void* a, const void* b) {
    ZE_OP_CHECK_OR(false, "WARN_OPDISTANCENULLPOINTER", out, a, b);
    // The difference goes to a local, which leaves both inputs as they are. {1,2,3} and {4,6,3}
    // differ by 3, 4 and 0, so the distance is the root of 25, which is 5.
    zeVec3d d;
    subtractVector3d(D(a), D(b), d);
    *out = std::sqrt(dotVector3d(d, d));
    return true;
}

bool zecOperationVec3d::norm(double* out, const void* a) {
    ZE_OP_CHECK_OR(false, "WARN_OPNORMNULLPOINTER", out, a);
    *out = std::sqrt(dotVector3d(D(a), D(a)));
    return true;
}

void zecOperationVec3d::lerp(void* out, const void* a, const void* b, double t) {
    ZE_OP_CHECK("WARN_OPLERPNULLPOINTER", out, a, b);
    // The two weights add up to 1, so t 0 gives a and t 1 gives b. From {0,0,0} to {4,8,12}, 0.25
    // gives {1,2,3}.
    addScaleBoth(out, a, 1.0 - t, b, t);
}

void zecOperationVec3d::correctInSpace(void* out, const void* value, const void* reference) {
    ZE_OP_CHECK("WARN_OPCORRECTINSPACENULLPOINTER", out, value, reference);
    copy(out, value);
}

void zecOperationVec3d::actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) {
    ZE_OP_CHECK("WARN_OPACTIONFORSRC1TOSRC2NULLPOINTER", out, source1, source2);
    // source2 comes first, as the displacement must lead from source1 to source2 when applyAction
    // adds it.
    subtractVector3d(D(source2), D(source1), D(out));
}

void zecOperationVec3d::projectActionInTangentSpace(void* out, const void* displacement) {
    ZE_OP_CHECK("WARN_OPPROJECTACTIONINTANGENTSPACENULLPOINTER", out, displacement);
    copy(out, displacement);
}

void zecOperationVec3d::applyAction(void* out, const void* value, const void* displacement) {
    ZE_OP_CHECK("WARN_OPAPPLYACTIONNULLPOINTER", out, value, displacement);
    addScale(out, value, displacement, 1.0);
}

void zecOperationVec3d::unprojectActionFromTangentSpace(void* out, const void* tangent) {
    ZE_OP_CHECK("WARN_OPUNPROJECTACTIONFROMTANGENTSPACENULLPOINTER", out, tangent);
    copy(out, tangent);
}

// ---------------------------------------------------------------------------
// zeQuatd

zecOperationQuatd* zecOperationQuatd::getInstance() {
    static zecOperationQuatd* instance = new zecOperationQuatd;
    return instance;
}

void* zecOperationQuatd::getPartData(int part, void* value) {
    ZE_OP_CHECK_OR(nullptr, "WARN_OPGETPARTDATANULLPOINTER", value);
    if (part < 0 || part >= 4) {
        ZE_OP_WARN("WARN_OPPARTDATAHIGHERNUMBERPART");
        return nullptr;
    }
    return D(value) + part;
}

zecOperationBase* zecOperationQuatd::getPartOperationSet(int part) {
    if (part < 0 || part >= 4) {
        ZE_OP_WARN("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART");
        return nullptr;
    }
    return zecOperationDouble::getInstance();
}

// A rotation has three degrees of freedom though its quaternion has four components, so its
// displacements are handled as 3-vectors. Buffers for the tangent are to be sized by this set, not
// by the quaternion set.
zecOperationBase* zecOperationQuatd::getTangentSpaceOperationSet() { return zecOperationVec3d::getInstance(); }

void zecOperationQuatd::formatString(char* buffer, size_t size, const void* value) {
    ZE_OP_CHECK("WARN_OPFORMATSTRINGNULLPOINTER", buffer, value);
    const double* q = D(value);
    // The scalar part is stored last, at index 3, but printed first: the identity appears as
    // {1.000000,{0.000000,0.000000,0.000000}}.
    std::snprintf(buffer, size, "{%f,{%f,%f,%f}}", q[3], q[0], q[1], q[2]);
}

int zecOperationQuatd::compare(const void*, const void*) {
    ZE_OP_WARN("WARN_OPQUATDCOMPARENOMEANING");
    return 0;
}

void zecOperationQuatd::identity(void* value) {
    ZE_OP_CHECK("WARN_OPIDENTITYNULLPOINTER", value);
    double* q = D(value);
    // Four zeros would not be a rotation; no turn at all is a zero vector part with scalar 1.
    q[0] = q[1] = q[2] = 0.0;
    q[3] = 1.0;
}

void zecOperationQuatd::normalize(void* value) {
    ZE_OP_CHECK("WARN_OPNORMALIZENULLPOINTER", value);
    normalizeQuatd(D(value));
}

namespace {

double dot4(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

}  // namespace

bool zecOperationQuatd::dot(double* out, const void* a, const void* b) {
    ZE_OP_CHECK_OR(false, "WARN_OPDOTNULLPOINTER", out, a, b);
    *out = dot4(D(a), D(b));
    return true;
}

// For unit quaternions this is half the angle of the rotation between them: the identity and a
// quarter turn have a dot product of about 0.7071, so about 0.785 comes out. The sign counts: q
// and -q turn alike yet lie π apart, and correctInSpace brings such a pair together.
bool zecOperationQuatd::distance(double* out, const void* a, const void* b) {
    ZE_OP_CHECK_OR(false, "WARN_OPDISTANCENULLPOINTER", out, a, b);
    // Clamped: the dot product of unit quaternions may round to just beyond ±1.
    *out = std::acos(std::fmax(-1.0, std::fmin(1.0, dot4(D(a), D(b)))));
    return true;
}

bool zecOperationQuatd::norm(double* out, const void* a) {
    ZE_OP_CHECK_OR(false, "WARN_OPNORMNULLPOINTER", out, a);
    *out = std::sqrt(dot4(D(a), D(a)));
    return true;
}

void zecOperationQuatd::lerp(void* out, const void* a, const void* b, double t) {
    ZE_OP_CHECK("WARN_OPLERPNULLPOINTER", out, a, b);
    // The helper takes its arguments in the order start, t, output, end. Blending the components
    // as for vectors would in general not keep unit length.
    slerpQuatd(D(a), t, D(out), D(b));
}

void zecOperationQuatd::correctInSpace(void* out, const void* value, const void* reference) {
    ZE_OP_CHECK("WARN_OPCORRECTINSPACENULLPOINTER", out, value, reference);
    // q and -q are the same rotation. A negative dot product means that value lies on the far side
    // from reference, so all four components are negated: {0,0,0,-1} against {0,0,0,1} gives -1
    // and becomes {0,0,0,1}. A product of 0 leaves the value as it is.
    scale(out, value, dot4(D(reference), D(value)) < 0.0 ? -1.0 : 1.0);
}

void zecOperationQuatd::actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) {
    ZE_OP_CHECK("WARN_OPACTIONFORSRC1TOSRC2NULLPOINTER", out, source1, source2);
    // The helpers take the right-hand factor first. For unit quaternions applyAction then gives
    // source1 ⊗ conjugate(source1) ⊗ source2, which is source2; swapping the factors in only one
    // of the two methods would break that.
    multiplyConjugateQuatd(D(source2), D(source1), D(out));  // conjugate(source1) ⊗ source2
}

void zecOperationQuatd::projectActionInTangentSpace(void* out, const void* displacement) {
    ZE_OP_CHECK("WARN_OPPROJECTACTIONINTANGENTSPACENULLPOINTER", out, displacement);
    // The result is a value of the zeVec3d set, so it has three doubles and not four.
    quaternionLog(D(displacement), D(out));
}

void zecOperationQuatd::applyAction(void* out, const void* value, const void* displacement) {
    ZE_OP_CHECK("WARN_OPAPPLYACTIONNULLPOINTER", out, value, displacement);
    multiplyQuatd(D(displacement), D(value), D(out));  // value ⊗ displacement
}

void zecOperationQuatd::unprojectActionFromTangentSpace(void* out, const void* tangent) {
    ZE_OP_CHECK("WARN_OPUNPROJECTACTIONFROMTANGENTSPACENULLPOINTER", out, tangent);
    // The way back from the logarithm: tangent holds three doubles, while out needs room for four.
    quaternionExp(D(tangent), D(out));
}

// ---------------------------------------------------------------------------
// zesPosed: position with the zeVec3d set, orientation with the zeQuatd set.

namespace {

// Unchecked casts, like D. Which pair applies depends on the argument and not on the method: in
// the projections, out and the input have different types.
zesPosed* P(void* p) { return static_cast<zesPosed*>(p); }
const zesPosed* P(const void* p) { return static_cast<const zesPosed*>(p); }
zesPoseTSd* T(void* p) { return static_cast<zesPoseTSd*>(p); }
const zesPoseTSd* T(const void* p) { return static_cast<const zesPoseTSd*>(p); }

zecOperationVec3d* vectors() { return zecOperationVec3d::getInstance(); }
zecOperationQuatd* rotations() { return zecOperationQuatd::getInstance(); }

}  // namespace

zecOperationPosed* zecOperationPosed::getInstance() {
    static zecOperationPosed* instance = new zecOperationPosed;
    return instance;
}

void* zecOperationPosed::allocateArray(int count) {
    // The qualified name calls the base version; a plain call would recurse into this method. The
    // doubles it returns are read as poses, so zesPosed must be exactly seven doubles without
    // padding.
    zesPosed* poses = static_cast<zesPosed*>(zecOperationComponents::allocateArray(count));
    // A quaternion of zeros is no rotation, so each gets scalar 1 and a new pose starts as the
    // identity. A negative count skips the loop.
    for (int i = 0; i < count; ++i) poses[i].orientation[3] = 1.0;
    return poses;
}

void* zecOperationPosed::getPartData(int part, void* value) {
    ZE_OP_CHECK_OR(nullptr, "WARN_OPGETPARTDATANULLPOINTER", value);
    // The numbering must match getPartOperationSet: the pointer for part 0 goes with the vector
    // set, that for part 1 with the quaternion set.
    if (part == 0) return P(value)->position;
    if (part == 1) return P(value)->orientation;
    ZE_OP_WARN("WARN_OPPARTDATAHIGHERNUMBERPART");
    return nullptr;
}

zecOperationBase* zecOperationPosed::getPartOperationSet(int part) {
    if (part == 0) return vectors();
    if (part == 1) return rotations();
    ZE_OP_WARN("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART");
    return nullptr;
}

// The displacement of a pose, once projected, has six doubles: a position and a rotation vector.
zecOperationBase* zecOperationPosed::getTangentSpaceOperationSet() { return zecOperationPoseTSd::getInstance(); }

void zecOperationPosed::formatString(char* buffer, size_t size, const void* value) {
    ZE_OP_CHECK("WARN_OPFORMATSTRINGNULLPOINTER", buffer, value);
    const double* p = P(value)->position;
    const double* q = P(value)->orientation;
    std::snprintf(buffer, size, "{{%f,%f,%f},{%f,{%f,%f,%f}}}", p[0], p[1], p[2], q[3], q[0], q[1], q[2]);
}

int zecOperationPosed::compare(const void*, const void*) {
    ZE_OP_WARN("WARN_OPPOSEDCOMPARENOMEANING");
    return 0;
}

void zecOperationPosed::identity(void* value) {
    ZE_OP_CHECK("WARN_OPIDENTITYNULLPOINTER", value);
    vectors()->identity(P(value)->position);
    rotations()->identity(P(value)->orientation);
}

void zecOperationPosed::normalize(void* value) {
    ZE_OP_CHECK("WARN_OPNORMALIZENULLPOINTER", value);
    vectors()->normalize(P(value)->position);
    rotations()->normalize(P(value)->orientation);
}

// These three fail quietly: nothing is logged and the double is left unwritten, so only the false
// tells the caller.
bool zecOperationPosed::dot(double*, const void*, const void*) { return false; }
bool zecOperationPosed::distance(double*, const void*, const void*) { return false; }
bool zecOperationPosed::norm(double*, const void*) { return false; }

void zecOperationPosed::lerp(void* out, const void* a, const void* b, double t) {
    ZE_OP_CHECK("WARN_OPLERPNULLPOINTER", out, a, b);
    // One t drives both parts, but each moves by itself: the position in a straight line, the
    // orientation along its arc. Between positions {0,0,0} and {2,0,0}, t 0.5 gives {1,0,0}
    // whatever the orientations are.
    vectors()->lerp(P(out)->position, P(a)->position, P(b)->position, t);
    rotations()->lerp(P(out)->orientation, P(a)->orientation, P(b)->orientation, t);
}

void zecOperationPosed::correctInSpace(void* out, const void* value, const void* reference) {
    ZE_OP_CHECK("WARN_OPCORRECTINSPACENULLPOINTER", out, value, reference);
    // Only the quaternion has two forms of one value, so the position is taken over from value and
    // that of reference is not used.
    vectors()->copy(P(out)->position, P(value)->position);
    rotations()->correctInSpace(P(out)->orientation, P(value)->orientation, P(reference)->orientation);
}

void zecOperationPosed::actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) {
    ZE_OP_CHECK("WARN_OPACTIONFORSRC1TOSRC2NULLPOINTER", out, source1, source2);
    // The position displacement is a plain difference, not turned into the frame of source1.
    // applyAction keeps the parts apart in the same way, and the two must stay alike to undo each
    // other.
    vectors()->actionForSrc1ToSrc2(P(out)->position, P(source1)->position, P(source2)->position);
    rotations()->actionForSrc1ToSrc2(P(out)->orientation, P(source1)->orientation, P(source2)->orientation);
}

void zecOperationPosed::projectActionInTangentSpace(void* out, const void* displacement) {
    ZE_OP_CHECK("WARN_OPPROJECTACTIONINTANGENTSPACENULLPOINTER", out, displacement);
    // out is a tangent pose here, hence T for it and P for displacement. A position displacement
    // is linear already and is copied; only the orientation goes through the logarithm.
    vectors()->copy(T(out)->position, P(displacement)->position);
    rotations()->projectActionInTangentSpace(T(out)->rotation, P(displacement)->orientation);
}

void zecOperationPosed::applyAction(void* out, const void* value, const void* displacement) {
    ZE_OP_CHECK("WARN_OPAPPLYACTIONNULLPOINTER", out, value, displacement);
    vectors()->applyAction(P(out)->position, P(value)->position, P(displacement)->position);
    rotations()->applyAction(P(out)->orientation, P(value)->orientation, P(displacement)->orientation);
}

void zecOperationPosed::unprojectActionFromTangentSpace(void* out, const void* tangent) {
    ZE_OP_CHECK("WARN_OPUNPROJECTACTIONFROMTANGENTSPACENULLPOINTER", out, tangent);
    // The types are the other way round from the projection: six doubles come in and seven go out.
    vectors()->copy(P(out)->position, T(tangent)->position);
    rotations()->unprojectActionFromTangentSpace(P(out)->orientation, T(tangent)->rotation);
}

// ---------------------------------------------------------------------------
// zesPoseTSd: position and rotation vector, both with the zeVec3d set.

zecOperationPoseTSd* zecOperationPoseTSd::getInstance() {
    static zecOperationPoseTSd* instance = new zecOperationPoseTSd;
    return instance;
}

void* zecOperationPoseTSd::getPartData(int part, void* value) {
    ZE_OP_CHECK_OR(nullptr, "WARN_OPGETPARTDATANULLPOINTER", value);
    if (part == 0) return T(value)->position;
    if (part == 1) return T(value)->rotation;
    ZE_OP_WARN("WARN_OPPARTDATAHIGHERNUMBERPART");
    return nullptr;
}

zecOperationBase* zecOperationPoseTSd::getPartOperationSet(int part) {
    // The second part is a rotation vector, so it is blended and added linearly, without the
    // quaternion rules.
    if (part == 0 || part == 1) return vectors();
    ZE_OP_WARN("WARN_OPPARTOPERATIONSETHIGHERNUMBERPART");
    return nullptr;
}

zecOperationBase* zecOperationPoseTSd::getActionOperationSet() {
    ZE_OP_WARN("WARN_OPPOSETSDTANGETSPACEOPERATIONSETNOMEANING");
    return nullptr;
}

// A tangent pose is already a linear space of displacements. Unlike the base, which is fatal, this
// warns and returns null, so the caller must test for it.
zecOperationBase* zecOperationPoseTSd::getTangentSpaceOperationSet() {
    ZE_OP_WARN("WARN_OPPOSETSDTANGETSPACEOPERATIONSETNOMEANING");
    return nullptr;
}

void zecOperationPoseTSd::formatString(char* buffer, size_t size, const void* value) {
    ZE_OP_CHECK("WARN_OPFORMATSTRINGNULLPOINTER", buffer, value);
    const double* p = T(value)->position;
    const double* r = T(value)->rotation;
    // The second group has three numbers and no scalar in front, which tells a tangent pose from a
    // pose in printed text.
    std::snprintf(buffer, size, "{{%f,%f,%f},{%f,%f,%f}}", p[0], p[1], p[2], r[0], r[1], r[2]);
}

int zecOperationPoseTSd::compare(const void*, const void*) {
    ZE_OP_WARN("WARN_OPPOSETSDCOMPARENOMEANING");
    return 0;
}

void zecOperationPoseTSd::normalize(void* value) {
    ZE_OP_CHECK("WARN_OPNORMALIZENULLPOINTER", value);
    vectors()->normalize(T(value)->position);
    vectors()->normalize(T(value)->rotation);
}

bool zecOperationPoseTSd::dot(double*, const void*, const void*) { return false; }
bool zecOperationPoseTSd::distance(double*, const void*, const void*) { return false; }

bool zecOperationPoseTSd::norm(double*, const void* a) {
    // Reported without raising, so a caller that reaches it goes on with false.
    fatalError(__LINE__, kSource, false, kFatalTitle,
               "zecOperationPoseTSd::norm should never be called: the norm of a tangent pose is not implemented");
    // dot and distance fail silently, but this method reports an error at each call and adds a
    // warning when a is null.
    if (a == nullptr) ZE_OP_WARN("WARN_OPNORMNULLPOINTER");
    return false;
}

void zecOperationPoseTSd::lerp(void* out, const void* a, const void* b, double t) {
    ZE_OP_CHECK("WARN_OPLERPNULLPOINTER", out, a, b);
    // Position and rotation are treated as six consecutive doubles, so one pass blends both.
    addScaleBoth(out, a, 1.0 - t, b, t);
}

void zecOperationPoseTSd::correctInSpace(void*, const void*, const void*) {
    // out stays untouched, where the other sets write a value into it, so a caller must not count
    // on it being filled.
    ZE_OP_WARN("WARN_OPPOSETSDCORRECTINSPACENOMEANING");
}

void zecOperationPoseTSd::actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) {
    ZE_OP_CHECK("WARN_OPACTIONFORSRC1TOSRC2NULLPOINTER", out, source1, source2);
    // source2 times 1 plus source1 times -1 over all six doubles: the difference that applyAction
    // adds back.
    addScaleBoth(out, source2, 1.0, source1, -1.0);
}

void zecOperationPoseTSd::projectActionInTangentSpace(void*, const void*) {
    ZE_OP_WARN("WARN_OPPOSETSDPROJECTACTIONINTANGENTSPACENOMEANING");
}

void zecOperationPoseTSd::applyAction(void* out, const void* value, const void* displacement) {
    ZE_OP_CHECK("WARN_OPAPPLYACTIONNULLPOINTER", out, value, displacement);
    addScale(out, value, displacement, 1.0);
}

void zecOperationPoseTSd::unprojectActionFromTangentSpace(void*, const void*) {
    // As in the projection, nothing is written to out.
    ZE_OP_WARN("WARN_OPPOSETSDUNPROJECTACTIONFROMTANGENTSPACENOMEANING");
}

}  // namespace ZE
