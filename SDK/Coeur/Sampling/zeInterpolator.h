#pragma once
// Readings of a sample buffer at any time: step (floor) or linear interpolation
// through the value type's operation set.

#include <cstdint>

#include "Coeur/Sampling/zeOperationSet.h"
#include "Coeur/Sampling/zeSampleBuffer.h"

namespace ZE {

class zecInterpolatorBase {
public:
    explicit zecInterpolatorBase(zecOperationBase* operations);
    virtual ~zecInterpolatorBase();
    zecInterpolatorBase(const zecInterpolatorBase&) = delete;
    zecInterpolatorBase& operator=(const zecInterpolatorBase&) = delete;

    // Loads the two samples around time into the scratch samples.
    bool loadAround(zecSampleBuffer* buffer, int64_t time);
    virtual bool interpolate(zecSampleBuffer* buffer, int64_t time, void* output) = 0;

protected:
    unsigned char* m_earlier;
    unsigned char* m_later;
    int64_t m_earlierTime = 0;
    int64_t m_laterTime = 0;
    zecOperationBase* m_operations;
};

// The earlier sample; false (with the newest sample) outside the stored times.
class zecInterpolatorFloor : public zecInterpolatorBase {
public:
    using zecInterpolatorBase::zecInterpolatorBase;
    bool interpolate(zecSampleBuffer* buffer, int64_t time, void* output) override;
};

// The operation set's lerp between the samples around time; the newest sample
// outside the stored times. Always true.
class zecInterpolatorLinear : public zecInterpolatorBase {
public:
    using zecInterpolatorBase::zecInterpolatorBase;
    bool interpolate(zecSampleBuffer* buffer, int64_t time, void* output) override;
};

// Kind 0: floor, 1: linear; any other kind null.
zecInterpolatorBase* createInterpolator(int kind, zecOperationBase* operations);

}  // namespace ZE
