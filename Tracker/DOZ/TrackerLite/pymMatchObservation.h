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
    pymMatchObservation() = default;
    // A full copy, patches shared (as a linked copy).
    pymMatchObservation(const pymMatchObservation&) = default;
    pymMatchObservation(pymMatchObservation&&) noexcept = default;
    pymMatchObservation& operator=(pymMatchObservation&&) noexcept = default;
    // Copies every field but the match results (bestScore, marker, matchedU, matchedV)
    // and deep-copies the patches: a destination patch of the same size is reused;
    // a level without a source patch keeps the destination's.
    pymMatchObservation& operator=(const pymMatchObservation& other);

    bool used = false;                    // takes part in the current step (inlier, matched, accepted)
    double weight = 1.0;
    double u = 0.0, v = 0.0;              // at the point's pyramid level
    double X = 0.0, Y = 0.0, Z = 0.0;     // 3D point
    double u2 = 0.0, v2 = 0.0;            // predicted, matched or former position
    std::array<cv::Mat, 5> patches;       // 8-bit, pyramid levels 0 to 4
    double patchMean = 0.0, patchDeviation = 0.0;  // a deviation of 0 keeps the point out of correlation
    double bestScore = 0.0;               // best correlation score so far, -2 none
    int32_t bestCandidate = -1;
    pymMatchObservation* source = nullptr;  // tracked from (on a source: what it became)
    pymMatchObservation* model = nullptr;   // the keyframe or model observation it stands for
    int32_t cellColumn = 0, cellRow = 0;
    double level = 1.0;                   // 1 = full resolution
    double orientation = 0.0;             // radians
    int32_t tag = 0;                      // scale class or integer tag
    int32_t detectorScore = 0;            // the detector's integer response
    float response = 0.0f;                // detector response or score
    double score = 0.0;
    int32_t state = -1;                   // 1 tracked, 2 recognised, 3 matched, -2
    int32_t inlier = 0, selected = 0;
    int32_t classIndex = -1, modelIndex = -1;
    double planeNormal[3] = {0.0, 0.0, 0.0};
    double planeDistance = 0.0;
    uint8_t marker = 0;                   // room for a correlation window around the prediction
    int32_t index = 0;                    // position in its set, kept by RemoveAt
    double matchedU = 0.0, matchedV = 0.0;  // image position of the matched record
    int32_t kltLevel = -1;
    int32_t quadrant = -1;
    int32_t secondTag = 0;
    zeDOZ_Keyframe* keyframe = nullptr;
    void* mapPoint = nullptr;
    int32_t extra = 0;
    uint8_t mapFlags[2] = {0, 0};
};

// The flag that the pose fits read and write (zeRansacFitP3P.h).
inline bool& RansacFitFlag(pymMatchObservation& o) { return o.used; }

class pymMatchObservationSet {
public:
    explicit pymMatchObservationSet(int32_t capacity = 16);

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return int32_t(m_records.size()); }
    pymMatchObservation& operator[](int32_t i) { return m_records[size_t(i)]; }
    const pymMatchObservation& operator[](int32_t i) const { return m_records[size_t(i)]; }

    // Count to 0 and the statistics flag cleared; the records stay with their values.
    void Clear();
    pymMatchObservation& Add(const pymMatchObservation& observation);
    // A record at that position (and 3D point); its other fields stay as they were.
    pymMatchObservation& AddPoint(double u, double v);
    pymMatchObservation& AddPoint3D(double u, double v, double X, double Y, double Z);
    void Reserve(int32_t count);
    // Moves the following records one place down (their index fields lowered by 1).
    void RemoveAt(int32_t index);
    void RemoveLast();
    // Removes every record not in use, keeping the order of the others.
    void RemoveUnselected();
    // Writes record n (growing the set when needed); the count becomes n + 1 when it was below.
    pymMatchObservation& SetPointAt(int32_t n, double u, double v, double X, double Y, double Z);
    pymMatchObservation& SetAt(int32_t n, const pymMatchObservation& observation);
    // For every record in use: bestScore -2, model none, not used.
    void ResetMatches();
    // As ResetMatches, and source none, weight 1, marker 0, state -1.
    void ResetAll();
    // The used records of src, copied; the statistics flag of src.
    void CopyFlagged(const pymMatchObservationSet& src);
    // The records of src copied field for field (patches shared), each one's source
    // the src record; the statistics flag of src.
    void CopyLinked(pymMatchObservationSet& src);
    // Largest response first.
    void SortByResponse();
    void SetCount(int32_t n);

    bool statisticsComputed = false;  // the correlation's patch statistics are up to date

private:
    pymMatchObservation& next();
    void growFor(int32_t n);

    std::vector<pymMatchObservation> m_records;
    int32_t m_count = 0;
};

}  // namespace ZE
