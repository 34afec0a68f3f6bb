/*
 * Flattens a target's inputs into an array of doubles that the module does not own. Process
 * fetches every input first and writes only if all of them and the record are present, so one
 * missing input leaves the whole record as the previous run left it.
 */
#include "Tracker/Output/zeModPlugin.h"

#include <algorithm>
#include <vector>

#include "Coeur/System/zeTimeBase.h"

namespace ZE {

zecModPlugin::zecModPlugin(double* record, int targetIndex) : m_record(record), m_targetIndex(targetIndex) {
    AllocateInputs(INPUT_COUNT);
}

void zecModPlugin::Process() {
    const float* position = InputAs<float>(POSITION);
    const float* angles = InputAs<float>(ANGLES);
    const int64_t* time = InputAs<int64_t>(TIME_STAMP);
    const int32_t* keyframe = InputAs<int32_t>(KEYFRAME);
    const int32_t* pointed = InputAs<int32_t>(POINTED_AREA);
    const float* rate = InputAs<float>(TRACKING_RATE);
    const float* fovH = InputAs<float>(FOV_HORIZONTAL);
    const float* fovV = InputAs<float>(FOV_VERTICAL);
    const int32_t* tracked = InputAs<int32_t>(TRACKED);
    const auto* areas = InputAs<std::vector<int32_t>>(ACTIVE_AREAS);
    const double* scaleX = InputAs<double>(MODEL_SCALE_X);
    const double* scaleY = InputAs<double>(MODEL_SCALE_Y);
    if (m_record == nullptr || position == nullptr || angles == nullptr || time == nullptr || keyframe == nullptr ||
        pointed == nullptr || rate == nullptr || fovH == nullptr || fovV == nullptr || tracked == nullptr ||
        areas == nullptr || scaleX == nullptr || scaleY == nullptr)
        return;
    double* r = m_record;
    for (int i = 0; i < 3; ++i) {
        r[i] = position[i];
        r[3 + i] = angles[i];
    }
    r[6] = ticksToSeconds(*time);
    r[7] = *rate;
    r[8] = *rate;
    r[9] = *keyframe;
    // Read when the module runs, whereas r[6] comes from the time stamp input. Slot 10 is not
    // written here.
    r[11] = secondsSinceStart();
    r[12] = *pointed;
    r[13] = *keyframe;
    r[14] = *tracked != 0 ? 1.0 : 0.0;
    r[15] = m_targetIndex;
    // Marks unused area slots with -1: two active areas fill slots 16 and 17 and leave 18 to 21 at
    // -1. Areas past the sixth are dropped, which keeps the copy out of slot 22.
    std::fill(r + 16, r + 16 + AREA_SLOTS, -1.0);
    const size_t copied = std::min<size_t>(areas->size(), AREA_SLOTS);
    for (size_t i = 0; i < copied; ++i) r[16 + i] = (*areas)[i];
    r[22] = *fovH;
    r[23] = *fovV;
    r[24] = *scaleX;
    r[25] = *scaleY;
}

}  // namespace ZE
