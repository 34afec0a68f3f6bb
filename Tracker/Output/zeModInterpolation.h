#pragma once
// Delays the pose and two floats by a fixed time and reads them between the
// frames around that time: each new frame is stored under its time stamp, and
// each run answers for the current time minus the delay.

#include <memory>

#include "Coeur/Geometry/zePose.h"
#include "Coeur/Sampling/zeDataFlow.h"
#include "Coeur/Sampling/zeOperationSet.h"
#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

class zecModInterpolation : public zecModule {
public:
    enum InputSlot { POSITION = 0, ANGLES = 1, TIME_STAMP = 2, FLOAT_A = 3, FLOAT_B = 4, INPUT_COUNT = 5 };
    enum OutputSlot { OUT_POSITION = 0, OUT_ANGLES = 1, OUT_FLOAT_A = 2, OUT_FLOAT_B = 3, OUTPUT_COUNT = 4 };
    static constexpr int CAPACITY = 50;

    // interpolatorKind: 0 floor, 1 linear.
    zecModInterpolation(int interpolatorKind, double delayMilliseconds);
    void SetDelay(double milliseconds) { m_delay = milliseconds; }
    void Process() override;

private:
    int64_t queryTime() const;

    std::unique_ptr<zecDataFlowInterp<const zesPosed*, zecOperationPosed>> m_poses;
    std::unique_ptr<zecDataFlowInterp<const float*, zecOperationFloat>> m_floatA;
    std::unique_ptr<zecDataFlowInterp<const float*, zecOperationFloat>> m_floatB;
    double m_delay;
};

}  // namespace ZE
