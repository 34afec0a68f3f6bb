#pragma once
// Detections of the same model point gathered over many views: a detection
// close enough to a known point of its level moves that point to the mean of
// its detections and counts one more view.

#include <cstdint>
#include <vector>

namespace ZE {

struct pymStablePoint {
    float x = 0.0f, y = 0.0f;  // model-image position at its level
    float level = 1.0f;        // 1 = full resolution
    float score = 0.0f;        // the detector's score of the first detection
    int32_t count = 0;         // views it was found in
};

class pymStablePointSet {
public:
    // Merges into the first point of the same level strictly closer than the
    // radius, else appends a new point.
    void Add(float x, float y, float level, float score, double radius);
    void SortByCount();
    void SortByScore();
    void Clear() { m_points.clear(); }
    const std::vector<pymStablePoint>& Points() const { return m_points; }

private:
    std::vector<pymStablePoint> m_points;
};

}  // namespace ZE
