#pragma once
// The process-wide table of the tracker configuration's binders: one binder per
// kind of section, created with the first tracking context and deleted with the
// last one.

#include <cstdint>

namespace ZE {

class zecConfigBinder;

enum zeTrackerBinderIndex : int32_t {
    ZE_BINDER_AUTO_INITIALIZATION = 0,
    ZE_BINDER_CORRELATION = 1,
    ZE_BINDER_FACE_TRACKING = 2,
    ZE_BINDER_FILE_INFO = 3,
    ZE_BINDER_FILTERING = 4,
    ZE_BINDER_GLOBAL = 5,
    ZE_BINDER_AUTO_CALIBRATION = 6,
    ZE_BINDER_INITIALIZATION = 7,
    ZE_BINDER_INTEREST_POINTS = 8,
    ZE_BINDER_KEYFRAME = 9,
    ZE_BINDER_KF_POINTING_DETECTION = 10,
    ZE_BINDER_MINIMIZATION = 11,
    ZE_BINDER_MOVE_DETECTOR = 12,
    ZE_BINDER_MULTI_TARGET = 13,
    ZE_BINDER_NETWORK = 14,
    ZE_BINDER_CAMERA_DOZ = 15,
    ZE_BINDER_POINTING_DETECTION_AREA = 16,
    ZE_BINDER_POINTING_DETECTION = 17,
    ZE_BINDER_POINTING_DETECTION_GROUP = 18,
    ZE_BINDER_PREPROCESSING = 19,
    ZE_BINDER_PROCESS = 20,
    ZE_BINDER_RENDERING = 21,
    ZE_BINDER_SUBIMAGE = 22,
    ZE_BINDER_TARGET = 23,
    ZE_BINDER_TARGET_TRACKING = 24,
    ZE_BINDER_PLANAR_DETECTOR = 25,
    ZE_BINDER_KLT_ENGINE = 26,
    ZE_BINDER_YAPE_FEATURE_POINTS = 27,
    ZE_BINDER_FAST_FEATURE_POINTS = 28,
    ZE_BINDER_KEYFRAME_MANAGER = 29,
    ZE_BINDER_PANORAMA_TRACKING = 30,
    ZE_BINDER_IMAGE = 31,
    ZE_BINDER_CAMERA = 32,
    ZE_BINDER_COUNT = 33,
};

// Counted: the first acquisition creates the binders, the last release deletes them.
void acquireTrackerBinders();
void releaseTrackerBinders();
// Null for an index outside the table or while no context holds it.
zecConfigBinder* trackerBinder(int32_t index);

}  // namespace ZE
