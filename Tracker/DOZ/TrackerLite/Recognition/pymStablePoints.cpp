/*
 * Merges repeated detections into running means, so that the points can then be ranked by how
 * often they were seen or by their first score.
 */
#include "Tracker/DOZ/TrackerLite/Recognition/pymStablePoints.h"

#include <algorithm>

namespace ZE {

void pymStablePointSet::Add(float x, float y, float level, float score, double radius) {
    const double radius2 = radius * radius;
    for (pymStablePoint& point : m_points) {
        if (point.level != level) continue;
        const double dx = double(point.x) - x, dy = double(point.y) - y;
        if (dx * dx + dy * dy < radius2) {
            // A point at x = 10 seen twice that gains a detection at 13 moves to (2 * 10 + 13) / 3
            // = 11. Its score is left alone.
            const float n = float(point.count);
            point.x = (n * point.x + x) / (n + 1.0f);
            point.y = (n * point.y + y) / (n + 1.0f);
            ++point.count;
            return;
        }
    }
    m_points.push_back(pymStablePoint{x, y, level, score, 1});
}

void pymStablePointSet::SortByCount() {
    std::sort(m_points.begin(), m_points.end(),
              [](const pymStablePoint& a, const pymStablePoint& b) { return a.count > b.count; });
}

void pymStablePointSet::SortByScore() {
    std::sort(m_points.begin(), m_points.end(),
              [](const pymStablePoint& a, const pymStablePoint& b) { return a.score > b.score; });
}

}  // namespace ZE
