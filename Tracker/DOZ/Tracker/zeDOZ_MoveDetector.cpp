/*
 * Decides from feature positions alone whether the picture of a target has stopped moving. Update
 * fills a set of fixed points from one frame, drags each along as a running mean of its nearest
 * feature on the following frames, and once enough frames have passed stores the outline area they
 * cover. IsStill compares what it finds again with that area; a failure clears the ready state, so
 * the next Update starts learning from scratch. Init must come before any learning, and m_found is
 * a scratch list shared by learning and searching, so its content lasts only until the next
 * search.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_MoveDetector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace ZE {

void zeDOZ_MoveDetector::Init(int frames, float radius, int minFixedPoints, float areaFraction, int capacity) {
    Release();
    m_frames = frames;
    // Distances are compared squared, so no root is taken: a radius of 1.5 is kept as 2.25.
    m_squaredRadius = radius * radius;
    m_minFixedPoints = std::max(minFixedPoints, 4);
    m_areaFraction = areaFraction;
    m_capacity = std::max(capacity, 0);
    m_ready = false;
    m_frameCounter = 0;
    m_fixed.reserve(static_cast<size_t>(m_capacity));
    m_found.reserve(2 * static_cast<size_t>(m_capacity));
    m_referenceArea = FLT_MAX;
    m_initialised = true;
}

void zeDOZ_MoveDetector::Release() {
    if (!m_initialised) return;
    m_fixed = std::vector<FixedPoint>();
    m_found = std::vector<float>();
    m_initialised = false;
    m_ready = false;
    m_frameCounter = 0;
}

// Takes valid features in list order until the capacity is reached, each with the same radius, and
// counts this frame as the first one learned.
void zeDOZ_MoveDetector::refill(const zecDOZ_FeaturePointList& points) {
    const int count = points.Count();
    m_fixed.clear();
    for (int i = 0; i < count && static_cast<int>(m_fixed.size()) < m_capacity; ++i)
        if (points[i].valid)
            m_fixed.push_back({static_cast<float>(points[i].x), static_cast<float>(points[i].y), m_squaredRadius});
    m_frameCounter = 1;
}

int zeDOZ_MoveDetector::nearest(const zecDOZ_FeaturePointList& points, float x, float y, bool validOnly,
                                float& squared) {
    const int count = points.Count();
    int best = -1;
    squared = FLT_MAX;
    for (int i = 0; i < count; ++i) {
        if (validOnly && !points[i].valid) continue;
        const float dx = static_cast<float>(points[i].x) - x, dy = static_cast<float>(points[i].y) - y;
        const float d = dx * dx + dy * dy;
        if (d < squared) {
            squared = d;
            best = i;
        }
    }
    return best;
}

void zeDOZ_MoveDetector::Update(const zecDOZ_FeaturePointList& points) {
    if (!m_initialised || m_ready) return;
    if (m_frameCounter == 0) {
        refill(points);
        return;
    }
    // Weights of a running mean: with 3 frames seen, h is 1/4 and the old mean counts 3 times, so
    // a mean of 10 and a match at 11 give (11 + 30) / 4 = 10.25.
    const float h = 1.0f / static_cast<float>(m_frameCounter + 1);
    const float weight = static_cast<float>(m_frameCounter);
    size_t kept = 0;
    for (const FixedPoint& fixed : m_fixed) {
        float squared;
        const int match = nearest(points, fixed.x, fixed.y, true, squared);
        if (match < 0 || !(fixed.squaredRadius > squared)) continue;  // it dies
        FixedPoint moved = fixed;
        moved.x = h * (static_cast<float>(points[match].x) + weight * fixed.x);
        moved.y = h * (static_cast<float>(points[match].y) + weight * fixed.y);
        // Survivors are packed to the front while the loop still reads: kept is at most the index
        // being read, so no unread point is overwritten.
        m_fixed[kept++] = moved;
    }
    m_fixed.resize(kept);
    // With too few survivors the learning restarts from this frame's features, which is why the
    // counter goes back to 1 and not to 0.
    if (static_cast<int>(m_fixed.size()) < m_minFixedPoints) {
        refill(points);
        return;
    }
    // The refill counted as frame 1, so with 10 frames asked for, nine successful matching steps
    // must follow it.
    if (++m_frameCounter < m_frames) return;
    m_ready = true;
    m_found.clear();
    for (const FixedPoint& fixed : m_fixed) {
        m_found.push_back(fixed.x);
        m_found.push_back(fixed.y);
    }
    const float area = OutlineArea(m_found.data(), static_cast<int>(m_fixed.size()));
    m_referenceArea = area < 0.0f ? FLT_MAX : area;
}

bool zeDOZ_MoveDetector::findFixedPoints(const zecDOZ_FeaturePointList& points, bool stopWhenStill) {
    m_found.clear();
    for (const FixedPoint& fixed : m_fixed) {
        float squared;
        // Unlike the learning step, this search also accepts features that are not marked valid.
        const int match = nearest(points, fixed.x, fixed.y, false, squared);
        if (match < 0 || !(fixed.squaredRadius > squared)) continue;
        m_found.push_back(static_cast<float>(points[match].x));
        m_found.push_back(static_cast<float>(points[match].y));
        if (!stopWhenStill) continue;
        const int found = static_cast<int>(m_found.size() / 2);
        float e1, e2;
        // The extents are halves, so e1 * e2 is a quarter of the box. With a reference area of
        // 10000 and a fraction of 0.1 the product must exceed 1000, which half extents of 50 and
        // 25 do.
        if (found >= m_minFixedPoints && PrincipalBox(m_found.data(), found, e1, e2) &&
            m_areaFraction * m_referenceArea < e1 * e2)
            return true;
    }
    return false;
}

bool zeDOZ_MoveDetector::IsStill(const zecDOZ_FeaturePointList& points) {
    if (!m_ready) return false;
    if (findFixedPoints(points, true)) return true;
    m_ready = false;
    m_frameCounter = 0;
    return false;
}

bool zeDOZ_MoveDetector::GetMatchedPoints(const zecDOZ_FeaturePointList& points,
                                          std::vector<cv::Point2f>& matched) {
    matched.clear();
    if (!m_ready || points.Count() <= 0) return false;
    findFixedPoints(points, false);
    for (size_t i = 0; i + 1 < m_found.size(); i += 2) matched.emplace_back(m_found[i], m_found[i + 1]);
    return true;
}

bool zeDOZ_MoveDetector::PrincipalBox(const float* xy, int count, float& e1, float& e2) {
    e1 = e2 = 0.0f;
    if (count < 2) return false;
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < count; ++i) {
        mx += xy[2 * i];
        my += xy[2 * i + 1];
    }
    mx /= count;
    my /= count;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < count; ++i) {
        const double dx = xy[2 * i] - mx, dy = xy[2 * i + 1] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // The unit eigenvector of the largest eigenvalue of the covariance, and its
    // normal; an axis-aligned set gives the coordinate axes.
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const double ax = std::cos(angle), ay = std::sin(angle);
    double min1 = DBL_MAX, max1 = -DBL_MAX, min2 = DBL_MAX, max2 = -DBL_MAX;
    for (int i = 0; i < count; ++i) {
        const double dx = xy[2 * i] - mx, dy = xy[2 * i + 1] - my;
        const double p1 = dx * ax + dy * ay, p2 = -dx * ay + dy * ax;
        min1 = std::min(min1, p1), max1 = std::max(max1, p1);
        min2 = std::min(min2, p2), max2 = std::max(max2, p2);
    }
    e1 = static_cast<float>((max1 - min1) / 2.0);
    e2 = static_cast<float>((max2 - min2) / 2.0);
    // The first axis has the largest variance, which need not give the longest extent, so the
    // order is settled here.
    if (e1 < e2) std::swap(e1, e2);
    return true;
}

float zeDOZ_MoveDetector::OutlineArea(const float* xy, int count) {
    std::vector<std::pair<double, double>> points(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) points[static_cast<size_t>(i)] = {xy[2 * i], xy[2 * i + 1]};
    std::sort(points.begin(), points.end());
    // Duplicates are dropped before the count below, since fewer than three distinct points
    // enclose no area.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return 0.0f;
    auto cross = [](const std::pair<double, double>& o, const std::pair<double, double>& a,
                    const std::pair<double, double>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    // The monotone chain: lower hull, then upper hull.
    std::vector<std::pair<double, double>> hull(2 * points.size());
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // The bound in lower keeps the pops from eating into the finished lower hull. The last point
    // pushed is the first one again, so the area sum needs no wrap-around.
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    double twice = 0.0;
    for (size_t i = 0; i + 1 < k; ++i)
        twice += hull[i].first * hull[i + 1].second - hull[i].second * hull[i + 1].first;
    return static_cast<float>(std::fabs(twice) / 2.0);
}

}  // namespace ZE
