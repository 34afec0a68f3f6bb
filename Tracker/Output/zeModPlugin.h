#pragma once
// Copies a target's final pose and state into the tracking instance's output
// record of 26 doubles.

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/Output/zePoseInputs.h"

namespace ZE {

class zecModPlugin : public zecModule, public zesPoseInputs {
public:
    enum InputSlot {
        TRACKING_RATE = POSE_INPUT_COUNT,  // 5: float
        FOV_HORIZONTAL = 6,  // float, degrees
        FOV_VERTICAL = 7,  // float, degrees
        TRACKED = 8,  // int32
        ACTIVE_AREAS = 9,  // list of int32
        MODEL_SCALE_X = 10,  // double
        MODEL_SCALE_Y = 11,  // double
        INPUT_COUNT = 12
    };
    static constexpr int RECORD_SIZE = 26;
    static constexpr int AREA_SLOTS = 6;

    // The record belongs to the tracking instance and outlives the module.
    zecModPlugin(double* record, int targetIndex);
    void Process() override;

private:
    double* m_record;
    int m_targetIndex;
};

}  // namespace ZE
