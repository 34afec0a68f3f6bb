#pragma once
// Filters that hold the output still while the input only trembles: the jitter
// filter for the angle triple, the shake filter for the position. 26 steady
// frames after the last large change freeze the output at the 26th frame's value,
// reached over five frames; a large change releases it over five frames.

#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

// The counting both filters share: steps with the distance of the input from the
// reference and says what becomes of the reference and the frozen value; the
// weight is the frozen value's share in the output.
class zecSteadyHold {
public:
    enum Step { BLEND, FREEZE, MOVE_REFERENCE };

    explicit zecSteadyHold(double threshold) : m_threshold(threshold) {}
    // FREEZE: reference and frozen value := the input; MOVE_REFERENCE: reference
    // := the input. A distance that is not a number is a large change.
    Step Advance(float distance);
    double Weight() const { return m_weight; }

private:
    double m_threshold;
    double m_weight = 0.0;
    int m_steady = 0;
};

// Input and output 0: angle triple. Blends quaternions (shorter-arc slerp).
class zecModJitterCompensation : public zecModule {
public:
    explicit zecModJitterCompensation(double threshold);
    void Process() override;

private:
    zecSteadyHold m_hold;
    float m_reference[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_frozen[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Input and output 0: position. Blends linearly.
class zecModShakeCompensation : public zecModule {
public:
    explicit zecModShakeCompensation(double threshold);
    void Process() override;

private:
    zecSteadyHold m_hold;
    float m_reference[3] = {0.0f, 0.0f, 0.0f};
    float m_frozen[3] = {0.0f, 0.0f, 0.0f};
};

}  // namespace ZE
