/*
 * Gives every output slot a zero of its own type, so that modules reading the chain find values
 * before the first result is pushed.
 */
#include "Tracker/Output/zeModGetTrackerData.h"

namespace ZE {

zecModGetTrackerData::zecModGetTrackerData() {
    AllocateOutputs(OUTPUT_COUNT);
    SetOutputVec3f(POSITION, 0.0f, 0.0f, 0.0f);
    SetOutputVec3f(ANGLES, 0.0f, 0.0f, 0.0f);
    // The type of the zero matters: int32_t here, float in the next loop.
    for (int index : {KEYFRAME, POINTED_AREA, MANAGER_KEYFRAME, TRACKED, SUB_IMAGE_LEFT, SUB_IMAGE_TOP})
        SetOutputValue(index, int32_t{0});
    for (int index : {FOV_HORIZONTAL, FOV_VERTICAL, TRACKING_RATE}) SetOutputValue(index, 0.0f);
    SetOutputInt64(TIME_STAMP, 0);
    SetOutputVec3f(PRINCIPAL_POINT, 0.0f, 0.0f, 0.0f);
    SetOutputChar(MODE, '\0');
    SetOutputIntList(ACTIVE_AREAS, {});
    SetOutputDouble(MODEL_SCALE_X, 0.0);
    SetOutputDouble(MODEL_SCALE_Y, 0.0);
}

}  // namespace ZE
