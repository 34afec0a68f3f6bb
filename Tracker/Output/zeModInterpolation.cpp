/*
 * Stores each new frame's pose and two floats in three buffers keyed by time, then asks them for
 * the values at a delayed moment. A run without a new frame skips the storing but still queries,
 * since the query time moves on with the clock. Poses are held as quaternions, and the angle
 * triple is rebuilt from the result.
 */
#include "Tracker/Output/zeModInterpolation.h"

#include "Coeur/Geometry/zeEuler.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {

zecModInterpolation::zecModInterpolation(int interpolatorKind, double delayMilliseconds)
    : m_poses(std::make_unique<zecDataFlowInterp<const zesPosed*, zecOperationPosed>>()),
      m_floatA(std::make_unique<zecDataFlowInterp<const float*, zecOperationFloat>>()),
      m_floatB(std::make_unique<zecDataFlowInterp<const float*, zecOperationFloat>>()),
      m_delay(delayMilliseconds) {
    AllocateInputs(INPUT_COUNT);
    AllocateOutputs(OUTPUT_COUNT);
    SetOutputVec3f(OUT_POSITION, 0.0f, 0.0f, 0.0f);
    SetOutputVec3f(OUT_ANGLES, 0.0f, 0.0f, 0.0f);
    SetOutputValue(OUT_FLOAT_A, 0.0f);
    SetOutputValue(OUT_FLOAT_B, 0.0f);
    m_poses->init(CAPACITY, interpolatorKind);
    m_floatA->init(CAPACITY, interpolatorKind);
    m_floatB->init(CAPACITY, interpolatorKind);
}

int64_t zecModInterpolation::queryTime() const {
    // The divisor is milliseconds per tick: with a period of 0.0001 s, a delay of 20 gives 200
    // ticks. Time stamps must come from this same clock.
    return currentTick() - static_cast<int64_t>(m_delay / (tickPeriod() * 1000.0));
}

void zecModInterpolation::Process() {
    const float* position = InputAs<float>(POSITION);
    const float* angles = InputAs<float>(ANGLES);
    const int64_t* time = InputAs<int64_t>(TIME_STAMP);
    const float* a = InputAs<float>(FLOAT_A);
    const float* b = InputAs<float>(FLOAT_B);
    if (position == nullptr || angles == nullptr || time == nullptr || a == nullptr || b == nullptr) return;

    // The buffers are filled together, so the pose buffer's newest time answers for all three;
    // without this test, repeated runs would add the same frame again.
    if (*time != m_poses->newestTime()) {
        zesPosed pose;
        for (int i = 0; i < 3; ++i) pose.position[i] = position[i];
        zeMatrix3d rotation;  // Rz(angle 0)·Ry(-angle 1)·Rx(angle 2)
        eulerZYXToMatrix3d(rotation, angles[0], angles[1], angles[2]);
        matrix3dToQuatd(pose.orientation, rotation);
        m_poses->addSample(*time, &pose);
        m_floatA->addSample(*time, a);
        m_floatB->addSample(*time, b);
    }

    zesPosed pose;
    if (m_poses->getValueAt(queryTime(), &pose)) {
        zeMatrix3d rotation;
        quaternionToRotationMatrix(rotation, pose.orientation);
        zeVec3d euler;  // rotation = Rz(euler z)·Ry(euler y)·Rx(euler x)
        rotationMatrixToEulerAngles(euler, rotation);
        SetOutputVec3f(OUT_POSITION, static_cast<float>(pose.position[0]), static_cast<float>(pose.position[1]),
                       static_cast<float>(pose.position[2]));
        // Undoes the order and sign used when storing: angle 0 is z, angle 1 is minus y, angle 2
        // is x.
        SetOutputVec3f(OUT_ANGLES, static_cast<float>(euler[2]), static_cast<float>(-euler[1]),
                       static_cast<float>(euler[0]));
    } else {
        // With no pose for the query time, the current input goes out undelayed.
        SetOutputVec3f(OUT_POSITION, position[0], position[1], position[2]);
        SetOutputVec3f(OUT_ANGLES, angles[0], angles[1], angles[2]);
    }
    float value;
    // The floats have no such fallback: a failed query leaves their last output standing.
    if (m_floatA->getValueAt(queryTime(), &value)) SetOutputValue(OUT_FLOAT_A, value);
    if (m_floatB->getValueAt(queryTime(), &value)) SetOutputValue(OUT_FLOAT_B, value);
}

}  // namespace ZE
