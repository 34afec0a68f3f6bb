#pragma once
// The light tracker's point and 2D-3D match record, and the growable set of
// them that detectors fill and trackers read.

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ZE {

class zeDOZ_Keyframe;

struct pymMatchObservation {
    bool used = false;
    double weight = 1.0;
    double u = 0.0, v = 0.0;              // at the point's pyramid level
    double X = 0.0, Y = 0.0, Z = 0.0;     // 3D point
    double u2 = 0.0, v2 = 0.0;            // predicted, matched or former position
    std::array<cv::Mat, 5> patches;       // 8-bit, pyramid levels 0 to 4
    double patchMean = 0.0, patchDeviation = 0.0;
    double bestScore = 0.0;
    int32_t bestCandidate = -1;
    pymMatchObservation* source = nullptr;  // tracked from (on a source: what it became)
    pymMatchObservation* model = nullptr;   // the keyframe or model observation it stands for
    int32_t cellColumn = 0, cellRow = 0;
    double level = 1.0;                   // 1 = full resolution
    double orientation = 0.0;             // radians
    int32_t tag = 0;                      // scale class or integer tag
    float response = 0.0f;                // detector response or score
    double score = 0.0;
    int32_t state = -1;                   // 1 tracked, 2 recognised, 3 matched, -2
    int32_t inlier = 0, selected = 0;
    int32_t classIndex = -1, modelIndex = -1;
    double planeNormal[3] = {0.0, 0.0, 0.0};
    double planeDistance = 0.0;
    int32_t quadrant = -1;
    zeDOZ_Keyframe* keyframe = nullptr;
    void* mapPoint = nullptr;
    uint8_t mapFlags[2] = {0, 0};
};

// The flag that the pose fits read and write (zeRansacFitP3P.h): the selection.
inline int32_t& RansacFitFlag(pymMatchObservation& o) { return o.selected; }

class pymMatchObservationSet {
public:
    explicit pymMatchObservationSet(int32_t capacity = 16);

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return int32_t(m_records.size()); }
    pymMatchObservation& operator[](int32_t i) { return m_records[size_t(i)]; }
    const pymMatchObservation& operator[](int32_t i) const { return m_records[size_t(i)]; }

    // Count and second counter to 0; the records stay with their values.
    void Clear();
    pymMatchObservation& Add(const pymMatchObservation& observation);
    // A record at that position (and 3D point); its other fields stay as they were.
    pymMatchObservation& AddPoint(double u, double v);
    pymMatchObservation& AddPoint3D(double u, double v, double X, double Y, double Z);
    void Reserve(int32_t count);
    void RemoveAt(int32_t index);
    void RemoveLast();
    // Largest response first.
    void SortByResponse();
    void SetCount(int32_t n);

    int32_t secondCount = 0;
    bool statisticsComputed = false;

private:
    pymMatchObservation& next();

    std::vector<pymMatchObservation> m_records;
    int32_t m_count = 0;
};

}  // namespace ZE
