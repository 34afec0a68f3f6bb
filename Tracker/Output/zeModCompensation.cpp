/*
 * Each filter passes its input's distance from a reference to a shared counter, then mixes the
 * input with a frozen copy by the counter's weight. Advance must come before Weight in a frame, as
 * it steps the weight and also tells the filter which stored copies to overwrite. One filter
 * measures and blends quaternions, the other position axes.
 */
#include "Tracker/Output/zeModCompensation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Coeur/Geometry/zeEuler.h"

namespace ZE {

namespace {

constexpr int STEADY_FRAMES = 25;
constexpr double WEIGHT_STEP = 0.2;

float distance(const float* a, const float* b, int count) {
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

}  // namespace

zecSteadyHold::Step zecSteadyHold::Advance(float distance) {
    // Written as a negation so that a NaN distance lands here too. With a threshold of 0 or less
    // every frame does, and the input passes unchanged.
    if (!(distance < m_threshold)) {
        m_steady = 0;
        m_weight = std::max(m_weight - WEIGHT_STEP, 0.0);
        return MOVE_REFERENCE;
    }
    if (m_steady > STEADY_FRAMES) {
        m_weight = std::min(m_weight + WEIGHT_STEP, 1.0);
        return BLEND;
    }
    // At least 25 falling steps of 0.2 came before, so the weight is already down to 0 and the
    // frozen value can be replaced without a jump.
    if (m_steady == STEADY_FRAMES) {
        m_steady = STEADY_FRAMES + 1;
        m_weight = 0.0;
        return FREEZE;
    }
    m_weight = std::max(m_weight - WEIGHT_STEP, 0.0);
    ++m_steady;
    return BLEND;
}

zecModJitterCompensation::zecModJitterCompensation(double threshold) : m_hold(threshold) {
    AllocateInputs(1);
    AllocateOutputs(1);
    SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);
}

void zecModJitterCompensation::Process() {
    const float* angles = InputAs<float>(0);
    if (angles == nullptr) return;
    float q[4];
    eulerToQuaternionf(angles, q);
    // For small turns this distance is about half the angle: 0.01 rad gives 0.005, so the
    // threshold is not in radians.
    switch (m_hold.Advance(distance(m_reference, q, 4))) {
        case zecSteadyHold::FREEZE: std::memcpy(m_frozen, q, sizeof q); [[fallthrough]];
        case zecSteadyHold::MOVE_REFERENCE: std::memcpy(m_reference, q, sizeof q); break;
        case zecSteadyHold::BLEND: break;
    }
    float blended[4];
    slerpQuatf(blended, q, m_frozen, static_cast<float>(m_hold.Weight()));
    float out[3];
    quaternionToEulerf(blended, out);
    SetOutputVec3f(0, out[0], out[1], out[2]);
}

zecModShakeCompensation::zecModShakeCompensation(double threshold) : m_hold(threshold) {
    AllocateInputs(1);
    AllocateOutputs(1);
    SetOutputVec3f(0, 0.0f, 0.0f, 0.0f);
}

void zecModShakeCompensation::Process() {
    const float* p = InputAs<float>(0);
    if (p == nullptr) return;
    switch (m_hold.Advance(distance(m_reference, p, 3))) {
        case zecSteadyHold::FREEZE: std::memcpy(m_frozen, p, sizeof m_frozen); [[fallthrough]];
        case zecSteadyHold::MOVE_REFERENCE: std::memcpy(m_reference, p, sizeof m_reference); break;
        case zecSteadyHold::BLEND: break;
    }
    const double w = m_hold.Weight();
    float out[3];
    // With weight 0.2, input 10 and frozen value 5 the output is 9.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((1.0 - w) * p[i] + w * m_frozen[i]);
    SetOutputVec3f(0, out[0], out[1], out[2]);
}

}  // namespace ZE
