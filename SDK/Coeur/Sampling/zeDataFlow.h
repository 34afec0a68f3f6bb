#pragma once
// Data flows: time-stamped streams of one value type, read back at any time.
// T is the type a value is handed in as (a pointer to a constant value, or a
// constant array for 3-vectors); Op is the value type's operation-set class.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Coeur/Sampling/zeInterpolator.h"
#include "Coeur/Sampling/zeSampleBuffer.h"

namespace ZE {

// The writable counterpart of T, where a reading goes.
template <typename T>
struct zesDataFlowOutput;
template <typename X>
struct zesDataFlowOutput<const X*> {
    using type = X*;
};
template <typename X, size_t N>
struct zesDataFlowOutput<const X[N]> {
    using type = X*;
};

template <typename T, typename Op>
class zecDataFlowBase {
public:
    using Input = std::decay_t<T>;
    using Output = typename zesDataFlowOutput<T>::type;

    virtual ~zecDataFlowBase() = default;
    virtual bool addSample(int64_t time, Input value) = 0;
    virtual bool getValueAt(int64_t time, Output value) = 0;
    virtual int64_t oldestTime() = 0;
    virtual int64_t newestTime() = 0;
};

class zecInterpolatorLoader {
public:
    virtual ~zecInterpolatorLoader() = default;
};

template <typename T, typename Op>
class zecDataFlowInterp : public zecDataFlowBase<T, Op>, public zecInterpolatorLoader {
public:
    using typename zecDataFlowBase<T, Op>::Input;
    using typename zecDataFlowBase<T, Op>::Output;

    // A null value is ignored. False only before init.
    bool addSample(int64_t time, Input value) override {
        if (!m_buffer) return false;
        if (value != nullptr) m_buffer->add(value, time);
        return true;
    }

    // False for a negative time (output untouched) or a flow without interpolator;
    // otherwise the interpolator's result.
    bool getValueAt(int64_t time, Output value) override {
        if (time < 0 || !m_interpolator) return false;
        return m_interpolator->interpolate(m_buffer.get(), time, value);
    }

    int64_t oldestTime() override { return m_buffer ? m_buffer->oldestTime() : -1; }
    int64_t newestTime() override { return m_buffer ? m_buffer->newestTime() : -1; }

    // The buffer of that capacity, then the interpolator of that kind (0 floor,
    // 1 linear); true when an interpolator was created.
    virtual bool init(int capacity, int interpolatorKind) {
        zecOperationBase* operations = Op::getInstance();
        m_buffer = std::make_unique<zecSampleBuffer>(capacity, operations->getValueSize());
        m_interpolator.reset(createInterpolator(interpolatorKind, operations));
        return m_interpolator != nullptr;
    }

private:
    std::unique_ptr<zecInterpolatorBase> m_interpolator;
    std::unique_ptr<zecSampleBuffer> m_buffer;
};

}  // namespace ZE
