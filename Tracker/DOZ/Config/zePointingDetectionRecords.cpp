/*
 * Deep-copies, compares and mirrors a keyframe's pointing-detection set. The set owns its areas
 * and groups through unique pointers, so copying builds new records and comparing looks through
 * the pointers at the contents.
 */
#include "Tracker/DOZ/Config/zePointingDetectionRecords.h"

namespace ZE {

bool zecPointingDetectionArea::IsEqual(const zecPointingDetectionArea& o) const {
    return locU == o.locU && locV == o.locV && width == o.width && height == o.height &&
           corrWinSizeLoc == o.corrWinSizeLoc && corrWinSizeDec == o.corrWinSizeDec &&
           corrThreshLoc == o.corrThreshLoc && corrThreshDec == o.corrThreshDec && searchAreaSize == o.searchAreaSize &&
           ipdist == o.ipdist && ipQuality == o.ipQuality && detectionThreshold == o.detectionThreshold &&
           objectString == o.objectString;
}

void zesKfPointingDetectionParameters::Assign(const zesKfPointingDetectionParameters& o) {
    // Without this check, self-assignment would clear the lists before reading them.
    if (this == &o) return;
    IsPointingDetectionKeyframe = o.IsPointingDetectionKeyframe;
    Keyframe = o.Keyframe;
    MaxMoveThreshold = o.MaxMoveThreshold;
    MaxZThreshold = o.MaxZThreshold;
    YawThreshold = o.YawThreshold;
    PitchThreshold = o.PitchThreshold;
    // Clearing destroys the old records, so pointers taken to them earlier are no longer valid.
    areas.clear();
    for (const auto& area : o.areas) areas.push_back(std::make_unique<zecPointingDetectionArea>(*area));
    groups.clear();
    for (const auto& group : o.groups) groups.push_back(std::make_unique<zesPointingDetectionGroup>(*group));
}

bool zesKfPointingDetectionParameters::IsEqual(const zesKfPointingDetectionParameters& o) const {
    if (IsPointingDetectionKeyframe != o.IsPointingDetectionKeyframe || Keyframe != o.Keyframe ||
        MaxMoveThreshold != o.MaxMoveThreshold || MaxZThreshold != o.MaxZThreshold || YawThreshold != o.YawThreshold ||
        PitchThreshold != o.PitchThreshold || areas.size() != o.areas.size() || groups.size() != o.groups.size())
        return false;
    // Records are compared by position: the same areas in another order are unequal. The size
    // check above keeps the index in range for both lists.
    for (size_t i = 0; i < areas.size(); ++i)
        if (!areas[i]->IsEqual(*o.areas[i])) return false;
    for (size_t i = 0; i < groups.size(); ++i)
        if (!groups[i]->IsEqual(*o.groups[i])) return false;
    return true;
}

void zesKfPointingDetectionParameters::FlipAreas() {
    // The gap right of the area becomes the gap left of it: u 0.1 with width 0.3 gives 0.6, and a
    // second flip returns to 0.1 apart from rounding.
    for (const auto& area : areas) area->locU = 1.0f - area->locU - area->width;
}

}  // namespace ZE
