#pragma once
// The pointing-detection records of one keyframe: the areas drawn on its image,
// the groups of objects, and the set that holds both with its thresholds. Fields
// carry the names of their configuration keys.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZE {

struct zecPointingDetectionArea {
    // The rectangle in image-relative units.
    float locU = 0.0f, locV = 0.0f, width = 0.0f, height = 0.0f;
    int32_t corrWinSizeLoc = 9;
    int32_t corrWinSizeDec = 13;
    double corrThreshLoc = 0.6;
    double corrThreshDec = 0.6;
    int32_t searchAreaSize = 13;
    int32_t ipdist = 7;
    float ipQuality = 0.01f;
    double detectionThreshold = 0.6;
    std::string objectString;

    void Assign(const zecPointingDetectionArea& other) { *this = other; }
    bool IsEqual(const zecPointingDetectionArea& other) const;
};

struct zesPointingDetectionGroup {
    std::string objects;
    std::string groupString;

    bool IsEqual(const zesPointingDetectionGroup& other) const {
        return objects == other.objects && groupString == other.groupString;
    }
};

struct zesKfPointingDetectionParameters {
    bool IsPointingDetectionKeyframe = false;
    std::wstring Keyframe;
    int32_t MaxMoveThreshold = 10;
    double MaxZThreshold = 10000.0;
    double YawThreshold = 125.0;
    double PitchThreshold = 55.0;
    // Owned; the records keep their addresses while the lists grow.
    std::vector<std::unique_ptr<zecPointingDetectionArea>> areas;
    std::vector<std::unique_ptr<zesPointingDetectionGroup>> groups;

    zesKfPointingDetectionParameters() = default;
    zesKfPointingDetectionParameters(const zesKfPointingDetectionParameters& other) { Assign(other); }
    zesKfPointingDetectionParameters& operator=(const zesKfPointingDetectionParameters& other) {
        Assign(other);
        return *this;
    }

    // Deep copy: the scalars, then both lists refilled with copies.
    void Assign(const zesKfPointingDetectionParameters& other);
    bool IsEqual(const zesKfPointingDetectionParameters& other) const;
    // Every area mirrored left to right: u := 1 - u - width.
    void FlipAreas();
};

}  // namespace ZE
