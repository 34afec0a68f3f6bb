/*
 * Lets generic code work on values it holds only as void pointers, through one virtual interface
 * per value type. zecOperationComponents fixes the scalar type and count and supplies storage,
 * copying and component-wise sums; the concrete sets add parts, metric, interpolation and
 * displacements. A composite value is walked by asking getPartData and getPartOperationSet for the
 * same part. Displacements run as a chain: actionForSrc1ToSrc2 makes one,
 * projectActionInTangentSpace gives its tangent form, and unprojectActionFromTangentSpace and
 * applyAction lead back to a value. The sets declare no data members, so the buffers passed in
 * carry the state.
 */
#pragma once
// Operation sets: the description of one value type for generic code that holds
// only untyped value pointers (size, copies, parts, vector-space arithmetic,
// interpolation, text, and the displacements that act on values with their
// tangent-space form). One stateless process-wide singleton per type.

#include <cstddef>

namespace ZE {

// Seven functions are pure, so a set cannot be instantiated without them. The others have a base
// body, which means that a set lacking one still compiles and the omission shows only when the
// operation is called.
class zecOperationBase {
public:
    virtual ~zecOperationBase() = default;

    // Release the result with freeArray of the same set: the void pointer no longer tells which
    // element type or allocation lies behind it.
    virtual void* allocateArray(int count) = 0;
    virtual void freeArray(void* array) = 0;
    // Size in bytes of one value. Callers need it to step through an array, because a void pointer
    // has no element size of its own: element i starts i × getValueSize() bytes in.
    virtual int getValueSize() = 0;
    virtual void copy(void* destination, const void* source) = 0;
    // Parts need not be single scalars: zecOperationPosed holds seven doubles and reports two
    // parts.
    virtual int getPartCount() = 0;
    virtual void* getPartData(int part, void* value) = 0;
    // Ask once per part instead of reusing the first answer, since parts of one value can differ:
    // seven doubles do not divide into two equal halves.
    virtual zecOperationBase* getPartOperationSet(int part) = 0;
    // Stands outside the group that ends in an error, so a set may leave it alone. The scalar sets
    // and zecOperationVec3d answer true; zecOperationQuatd and both pose sets keep the base's
    // answer.
    virtual bool isVectorSpace();

    // The operations below report "not implemented" as a fatal error in the base.
    virtual zecOperationBase* getActionOperationSet();
    // Size tangent buffers by the set returned here, not by the set of the value, because the
    // tangent form may have another number of scalars.
    virtual zecOperationBase* getTangentSpaceOperationSet();
    virtual zecOperationBase* getActedOperationSet();
    virtual void formatString(char* buffer, size_t size, const void* value);
    virtual int compare(const void* a, const void* b);
    virtual void zero(void* value);
    // Differs from zero where values do not combine by addition: zecOperationQuatd and
    // zecOperationPosed give it a body of its own, while the other sets forward it to zero.
    virtual void identity(void* value);
    // out = sa·a + sb·b
    virtual void addScaleBoth(void* out, const void* a, double sa, const void* b, double sb);
    // out = a + s·b
    virtual void addScale(void* out, const void* a, const void* b, double s);
    // out = a − s·b
    virtual void subScale(void* out, const void* a, const void* b, double s);
    // out = s·a
    virtual void scale(void* out, const void* a, double s);
    virtual void normalize(void* value);
    // The number comes back through out, in double even for float values; the bool is a separate
    // answer.
    virtual bool dot(double* out, const void* a, const void* b);
    virtual bool distance(double* out, const void* a, const void* b);
    virtual bool norm(double* out, const void* a);
    // From a (t = 0) to b (t = 1).
    virtual void lerp(void* out, const void* a, const void* b, double t);
    // The displacement that leaves a value where it is. It forwards to zero in the sets whose
    // displacements add, and to identity in zecOperationQuatd and zecOperationPosed.
    virtual void displacementNeutralElement(void* value);
    // The representative of value closest to reference.
    virtual void correctInSpace(void* out, const void* value, const void* reference);
    // The displacement that takes source1 to source2.
    virtual void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2);
    virtual void projectActionInTangentSpace(void* out, const void* displacement);
    // value moved by displacement.
    virtual void applyAction(void* out, const void* value, const void* displacement);
    virtual void unprojectActionFromTangentSpace(void* out, const void* tangent);
};

// The shared part of the six sets: values of n scalars of type S, moved and
// combined component by component.
template <typename S, int N>
class zecOperationComponents : public zecOperationBase {
public:
    void* allocateArray(int count) override;
    void freeArray(void* array) override;
    // Counts the scalars back to back: 3 × 8 = 24 bytes for zecOperationVec3d, 32 for
    // zecOperationQuatd, 48 for zecOperationPoseTSd and 56 for zecOperationPosed.
    int getValueSize() override { return static_cast<int>(sizeof(S)) * N; }
    void copy(void* destination, const void* source) override;
    void zero(void* value) override;
    // Works on components without regard to their meaning, so unit length is not kept: 0.5·a +
    // 0.5·b of two perpendicular unit quaternions has length of about 0.707 and needs normalize
    // afterwards.
    void addScaleBoth(void* out, const void* a, double sa, const void* b, double sb) override;
    void addScale(void* out, const void* a, const void* b, double s) override;
    void subScale(void* out, const void* a, const void* b, double s) override;
    void scale(void* out, const void* a, double s) override;
};

// float and double.
template <typename S>
class zecOperationScalar : public zecOperationComponents<S, 1> {
public:
    // One part, not none, so code that descends part by part has to stop at a count of 1.
    int getPartCount() override { return 1; }
    void* getPartData(int part, void* value) override;
    zecOperationBase* getPartOperationSet(int part) override;
    bool isVectorSpace() override { return true; }
    // The difference of two numbers is again a number, so values, displacements and tangents share
    // this set and the same buffers serve for all three.
    zecOperationBase* getActionOperationSet() override { return this; }
    zecOperationBase* getTangentSpaceOperationSet() override { return this; }
    zecOperationBase* getActedOperationSet() override { return this; }
    void formatString(char* buffer, size_t size, const void* value) override;
    int compare(const void* a, const void* b) override;
    // The this-> is required: zero lives in a base class that depends on S, and an unqualified
    // name is not looked up there.
    void identity(void* value) override { this->zero(value); }
    void normalize(void* value) override;
    bool dot(double* out, const void* a, const void* b) override;
    bool distance(double* out, const void* a, const void* b) override;
    bool norm(double* out, const void* a) override;
    void lerp(void* out, const void* a, const void* b, double t) override;
    void displacementNeutralElement(void* value) override { this->zero(value); }
    void correctInSpace(void* out, const void* value, const void* reference) override;
    void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) override;
    void projectActionInTangentSpace(void* out, const void* displacement) override;
    void applyAction(void* out, const void* value, const void* displacement) override;
    void unprojectActionFromTangentSpace(void* out, const void* tangent) override;
};

class zecOperationFloat : public zecOperationScalar<float> {
public:
    // Callers share this instance and must not delete it.
    static zecOperationFloat* getInstance();
};

class zecOperationDouble : public zecOperationScalar<double> {
public:
    static zecOperationDouble* getInstance();
};

// Derives from the component template directly, because zecOperationScalar fixes the count at one
// component.
class zecOperationVec3d : public zecOperationComponents<double, 3> {
public:
    static zecOperationVec3d* getInstance();

    int getPartCount() override { return 3; }
    void* getPartData(int part, void* value) override;
    zecOperationBase* getPartOperationSet(int part) override;
    bool isVectorSpace() override { return true; }
    zecOperationBase* getActionOperationSet() override { return this; }
    zecOperationBase* getTangentSpaceOperationSet() override { return this; }
    zecOperationBase* getActedOperationSet() override { return this; }
    void formatString(char* buffer, size_t size, const void* value) override;
    int compare(const void* a, const void* b) override;
    void identity(void* value) override { zero(value); }
    void normalize(void* value) override;
    bool dot(double* out, const void* a, const void* b) override;
    bool distance(double* out, const void* a, const void* b) override;
    bool norm(double* out, const void* a) override;
    void lerp(void* out, const void* a, const void* b, double t) override;
    void displacementNeutralElement(void* value) override { zero(value); }
    void correctInSpace(void* out, const void* value, const void* reference) override;
    void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) override;
    void projectActionInTangentSpace(void* out, const void* displacement) override;
    void applyAction(void* out, const void* value, const void* displacement) override;
    void unprojectActionFromTangentSpace(void* out, const void* tangent) override;
};

// Displacements have the same four-double layout as the values, but their neutral element is the
// identity, not zero, and the tangent space is described through a separate getter body.
class zecOperationQuatd : public zecOperationComponents<double, 4> {
public:
    static zecOperationQuatd* getInstance();

    int getPartCount() override { return 4; }
    void* getPartData(int part, void* value) override;
    zecOperationBase* getPartOperationSet(int part) override;
    zecOperationBase* getActionOperationSet() override { return this; }
    zecOperationBase* getTangentSpaceOperationSet() override;
    zecOperationBase* getActedOperationSet() override { return this; }
    void formatString(char* buffer, size_t size, const void* value) override;
    int compare(const void* a, const void* b) override;
    // Zero cannot stand in here: four zeros have no direction, so normalize could not make a unit
    // value of them.
    void identity(void* value) override;
    void normalize(void* value) override;
    bool dot(double* out, const void* a, const void* b) override;
    bool distance(double* out, const void* a, const void* b) override;
    bool norm(double* out, const void* a) override;
    void lerp(void* out, const void* a, const void* b, double t) override;
    void displacementNeutralElement(void* value) override { identity(value); }
    // A unit quaternion q and its negative −q describe the same rotation. Choosing the one nearer
    // to the reference before interpolating avoids the long way round.
    void correctInSpace(void* out, const void* value, const void* reference) override;
    void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) override;
    void projectActionInTangentSpace(void* out, const void* displacement) override;
    void applyAction(void* out, const void* value, const void* displacement) override;
    void unprojectActionFromTangentSpace(void* out, const void* tangent) override;
};

class zecOperationPosed : public zecOperationComponents<double, 7> {
public:
    static zecOperationPosed* getInstance();

    // Replaces the allocation alone; freeArray is still the inherited one, so the memory returned
    // here must be of the kind that it releases.
    void* allocateArray(int count) override;
    int getPartCount() override { return 2; }
    void* getPartData(int part, void* value) override;
    zecOperationBase* getPartOperationSet(int part) override;
    zecOperationBase* getActionOperationSet() override { return this; }
    zecOperationBase* getTangentSpaceOperationSet() override;
    zecOperationBase* getActedOperationSet() override { return this; }
    void formatString(char* buffer, size_t size, const void* value) override;
    int compare(const void* a, const void* b) override;
    void identity(void* value) override;
    void normalize(void* value) override;
    bool dot(double* out, const void* a, const void* b) override;
    bool distance(double* out, const void* a, const void* b) override;
    bool norm(double* out, const void* a) override;
    void lerp(void* out, const void* a, const void* b, double t) override;
    void displacementNeutralElement(void* value) override { identity(value); }
    void correctInSpace(void* out, const void* value, const void* reference) override;
    void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) override;
    void projectActionInTangentSpace(void* out, const void* displacement) override;
    void applyAction(void* out, const void* value, const void* displacement) override;
    void unprojectActionFromTangentSpace(void* out, const void* tangent) override;
};

// The one set here that does not answer getActionOperationSet inline with itself, so displacement
// buffers must be sized through that call.
class zecOperationPoseTSd : public zecOperationComponents<double, 6> {
public:
    static zecOperationPoseTSd* getInstance();

    int getPartCount() override { return 2; }
    void* getPartData(int part, void* value) override;
    zecOperationBase* getPartOperationSet(int part) override;
    zecOperationBase* getActionOperationSet() override;
    zecOperationBase* getTangentSpaceOperationSet() override;
    zecOperationBase* getActedOperationSet() override { return this; }
    void formatString(char* buffer, size_t size, const void* value) override;
    int compare(const void* a, const void* b) override;
    // Its six doubles are neutral at zero, unlike the seven of zecOperationPosed, so identity and
    // the neutral displacement coincide.
    void identity(void* value) override { zero(value); }
    void normalize(void* value) override;
    bool dot(double* out, const void* a, const void* b) override;
    bool distance(double* out, const void* a, const void* b) override;
    bool norm(double* out, const void* a) override;
    void lerp(void* out, const void* a, const void* b, double t) override;
    void displacementNeutralElement(void* value) override { zero(value); }
    void correctInSpace(void* out, const void* value, const void* reference) override;
    void actionForSrc1ToSrc2(void* out, const void* source1, const void* source2) override;
    void projectActionInTangentSpace(void* out, const void* displacement) override;
    void applyAction(void* out, const void* value, const void* displacement) override;
    void unprojectActionFromTangentSpace(void* out, const void* tangent) override;
};

}  // namespace ZE
