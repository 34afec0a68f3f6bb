#pragma once
// The records of the tracker's measurements, one type per kind: what a tracker
// did in a frame (points, keyframe choice, correlation counts, region, poses
// around the minimisation, the matched points). A new record is in its reset
// state. Each writes one text line (the point list one line per point) through
// a formatted print to a file or through a text stream: the same values in the
// same order, the stream form separated by single blanks in the stream's
// number format, its bytes as 0 or 1.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

namespace ZE {

struct zecDOZ_FeaturePoint;

struct zesTrackerInfoMeasure {
    int32_t value = 0;

    void Set(int32_t v) { value = v; }
    void Reset() { *this = zesTrackerInfoMeasure(); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};

// Counts a, b, c and values d, e, f, written interleaved: a d b e c f.
struct zesInterestPointsMeasure {
    int32_t counts[3] = {0, 0, 0};
    float values[3] = {0.0f, 0.0f, 0.0f};

    void Set(int32_t a, int32_t b, int32_t c, float d, float e, float f);
    void Reset() { *this = zesInterestPointsMeasure(); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};

// Four ints, -1 after a reset: the keyframe measure and the region measure.
struct zesFourIntMeasure {
    int32_t values[4] = {-1, -1, -1, -1};

    void Set(int32_t a, int32_t b, int32_t c, int32_t d);
    void Reset() { *this = zesFourIntMeasure(); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};
struct zesKeyFrameMeasure : zesFourIntMeasure {};
struct zesROIMeasure : zesFourIntMeasure {};

struct zesCorrelationMeasure {
    int32_t values[6] = {0, 0, 0, 0, 0, 0};

    void Set(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
    // Stores (a, b, 0, c, d, 0).
    void Set(int32_t a, int32_t b, int32_t c, int32_t d) { Set(a, b, 0, c, d, 0); }
    void Reset() { *this = zesCorrelationMeasure(); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};

// Three poses of six values; kept in the order third, first, second, written
// first, second, third.
struct zesMinimizationMeasure {
    float stored[18] = {};

    void Set(const float first[6], const float second[6], const float third[6]);
    // The eighteen values in the order first, second, third.
    void Set(const float values[18]);
    const float* First() const { return stored + 6; }
    const float* Second() const { return stored + 12; }
    const float* Third() const { return stored; }
    void Reset() { *this = zesMinimizationMeasure(); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};

// One matched point of a frame: its image position and its matches in the
// keyframe and in the previous frame (position -1 -1, model point -1 -1 -1 and
// no inlier without a match).
struct zesInterestPointMeasure {
    struct Match {
        bool found = false;
        int32_t x = -1, y = -1;
        float model[3] = {-1.0f, -1.0f, -1.0f};
        bool inlier = false;
    };
    int32_t x = 0, y = 0;
    Match keyframe, previous;
};

struct zesInterestPointsListMeasure {
    std::vector<zesInterestPointMeasure> points;

    // The first n records of a full-tracker point list: positions truncated,
    // each match with its model point and the record's inlier flag for it.
    // Defined with the full tracker's points; reuses the room it has.
    void Build(int32_t n, const zecDOZ_FeaturePoint* records);
    int Count() const { return static_cast<int>(points.size()); }
    void Print(FILE* file) const;
    void Print(std::ostream& out) const;
};

}  // namespace ZE
