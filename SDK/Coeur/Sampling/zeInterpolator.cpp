/*
 * Reads a sample buffer at any time by copying the two neighbouring samples into scratch memory
 * and then taking the earlier one or blending both. interpolate has to call loadAround first, as
 * it fills the samples and times used afterwards. That state makes an interpolator unfit for two
 * threads at once.
 */
#include "Coeur/Sampling/zeInterpolator.h"

#include <cstring>

namespace ZE {

zecInterpolatorBase::zecInterpolatorBase(zecOperationBase* operations)
    : m_earlier(new unsigned char[operations->getValueSize()]),
      m_later(new unsigned char[operations->getValueSize()]),
      m_operations(operations) {}

zecInterpolatorBase::~zecInterpolatorBase() {
    delete[] m_earlier;
    delete[] m_later;
}

bool zecInterpolatorBase::loadAround(zecSampleBuffer* buffer, int64_t time) {
    int earlierAge = 0, laterAge = 0;
    // On false the scratch samples still hold an earlier reading, so callers must not use them.
    if (!buffer->findAround(time, &earlierAge, &laterAge)) return false;
    buffer->copyAt(earlierAge, m_earlier);
    buffer->copyAt(laterAge, m_later);
    m_earlierTime = buffer->timeAt(earlierAge);
    m_laterTime = buffer->timeAt(laterAge);
    return true;
}

bool zecInterpolatorFloor::interpolate(zecSampleBuffer* buffer, int64_t time, void* output) {
    if (loadAround(buffer, time)) {
        std::memcpy(output, m_earlier, buffer->valueSize());
        return true;
    }
    buffer->copyAt(0, output);
    return false;
}

bool zecInterpolatorLinear::interpolate(zecSampleBuffer* buffer, int64_t time, void* output) {
    if (!loadAround(buffer, time)) {
        buffer->copyAt(0, output);
        return true;
    }
    if (m_laterTime > m_earlierTime) {
        // For samples at 100 and 200, time 125 gives 25 / 100 = 0.25. Equal times skip this, which
        // would divide by zero.
        const double w = static_cast<double>(time - m_earlierTime) / static_cast<double>(m_laterTime - m_earlierTime);
        m_operations->lerp(output, m_earlier, m_later, w);
    } else {
        m_operations->copy(output, m_later);
    }
    return true;
}

zecInterpolatorBase* createInterpolator(int kind, zecOperationBase* operations) {
    switch (kind) {
        case 0:
            return new zecInterpolatorFloor(operations);
        case 1:
            return new zecInterpolatorLinear(operations);
        default:
            return nullptr;
    }
}

}  // namespace ZE
