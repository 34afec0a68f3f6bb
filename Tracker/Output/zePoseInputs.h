#pragma once
// The leading inputs of the modules that take a target's final pose with the
// state of its frame (the pose datagram sender and the plug-in record); the
// output graph links them alike.

namespace ZE {

struct zesPoseInputs {
    enum PoseInputSlot {
        POSITION = 0,  // three floats
        ANGLES = 1,  // three floats, radians
        TIME_STAMP = 2,  // int64, ticks
        KEYFRAME = 3,  // int32
        POINTED_AREA = 4,  // int32
        POSE_INPUT_COUNT = 5
    };
};

}  // namespace ZE
