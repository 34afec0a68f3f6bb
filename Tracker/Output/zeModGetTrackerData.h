#pragma once
// The entry of a target's output chain: its outputs hold the target's latest
// result, written directly by whoever pushes results; running it does nothing.

#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

class zecModGetTrackerData : public zecModule {
public:
    enum OutputSlot {
        POSITION = 0,  // three floats; 1,000,000 on each axis when untracked
        ANGLES = 1,  // three floats, radians
        KEYFRAME = 2,  // int32
        POINTED_AREA = 3,  // int32, 0 without pointing detection
        FOV_HORIZONTAL = 4,  // float, degrees
        FOV_VERTICAL = 5,  // float, degrees
        TIME_STAMP = 6,  // int64, ticks
        MANAGER_KEYFRAME = 7,  // int32, the keyframes manager's current keyframe
        TRACKED = 8,  // int32, 1 or 0
        TRACKING_RATE = 9,  // float, frames per second
        PRINCIPAL_POINT = 10,  // cx, cy in a three-float slot (the third stays 0)
        MODE = 11,  // character, 'A' or 'C'
        SUB_IMAGE_LEFT = 12,  // int32, pixels
        SUB_IMAGE_TOP = 13,  // int32, pixels
        ACTIVE_AREAS = 14,  // list of int32
        MODEL_SCALE_X = 15,  // double
        MODEL_SCALE_Y = 16,  // double
        OUTPUT_COUNT = 17
    };

    // Every output set to zero, the list empty.
    zecModGetTrackerData();
};

}  // namespace ZE
