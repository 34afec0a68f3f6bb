/*
 * Packs the current frame's matched feature points into arrays of 2D-3D observations. The fill
 * methods first make room, then restart their count and append in list order, so entries at or
 * past a count are leftovers. Plane and plain previous-frame matches share one count and one
 * index, which is what lets flags be copied between them.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_ObservationLists.h"

#include <cmath>

#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {

namespace {

// Fresh entries for at least count when there is less room (nothing is kept).
template <typename Entry>
void growTo(std::vector<Entry>& entries, int32_t count) {
    // Replacing the entries can move the storage, so pointers taken earlier no longer hold. With
    // 1000 entries, a count of 800 changes nothing, while 1200 gives 1200 fresh ones.
    if (int32_t(entries.size()) < count) entries.assign(size_t(count), Entry());
}

// The point's image position and its match's model point.
void setPoints(zecObservation2d3d& o, const zecDOZ_FeaturePoint& point, const zecDOZ_FeaturePoint& match) {
    o.u = point.x;
    o.v = point.y;
    o.X = match.X;
    o.Y = match.Y;
    o.Z = match.Z;
}

}  // namespace

zeDOZ_ObservationLists::zeDOZ_ObservationLists()
    : m_keyframeMatches(kInitialCapacity),
      m_planeMatches(kInitialCapacity),
      m_previousMatches(kInitialCapacity),
      m_keyframeInliers(kInitialCapacity),
      m_kltObservations(kInitialCapacity) {}

void zeDOZ_ObservationLists::ResetCounts() {
    // The entries stay in place; only the counts say which of them are current.
    m_keyframeMatchCount = m_previousMatchCount = m_keyframeInlierCount = 0;
}

void zeDOZ_ObservationLists::FillKeyframeMatches(const zecDOZ_FeaturePointList& points) {
    growTo(m_keyframeMatches, points.Count());
    m_keyframeMatchCount = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        // Unmatched points leave no gap: if only points 0 and 2 have a match, they become entries
        // 0 and 1.
        if (p.keyframeMatch == nullptr) continue;
        zecObservation2d3d& o = m_keyframeMatches[size_t(m_keyframeMatchCount++)];
        setPoints(o, p, *p.keyframeMatch);
        o.weight = p.keyframeMatch->weight;
        // Entries are reused between fills, so the flag has to be set anew.
        o.inlier = 1;
    }
}

void zeDOZ_ObservationLists::FillPreviousFrameMatches(const zecDOZ_FeaturePointList& points) {
    growTo(m_planeMatches, points.Count());
    growTo(m_previousMatches, points.Count());
    m_previousMatchCount = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        if (p.previousMatch == nullptr) continue;
        const zecDOZ_FeaturePoint& m = *p.previousMatch;
        const double length = std::sqrt(m.planeNormal[0] * m.planeNormal[0] + m.planeNormal[1] * m.planeNormal[1] +
                                         m.planeNormal[2] * m.planeNormal[2]);
        // A record that never had a triangle under it has no plane to stand on.
        const bool hasPlane = length > 0.0 && m.planeNormal[0] != kNoPlaneNormal;
        zesTransferMatch& plane = m_planeMatches[size_t(m_previousMatchCount)];
        plane.flag = hasPlane ? 1 : 0;
        plane.weight = m.weight;
        plane.u = p.x;
        plane.v = p.y;
        plane.x = m.x;
        plane.y = m.y;
        // Zero stands in when there is no plane, which avoids a division by zero and leaves a, b,
        // c and d at 0. A normal (0, 0, 2) with constant 6 becomes (0, 0, 1) with 3, the same
        // plane.
        const double inverse = hasPlane ? 1.0 / length : 0.0;
        plane.a = m.planeNormal[0] * inverse;
        plane.b = m.planeNormal[1] * inverse;
        plane.c = m.planeNormal[2] * inverse;
        plane.d = m.planeConstant * inverse;
        plane.X = m.X;
        plane.Y = m.Y;
        plane.Z = m.Z;
        // The shared count moves on only here, after both arrays have used it as their index.
        zecObservation2d3d& plain = m_previousMatches[size_t(m_previousMatchCount++)];
        setPoints(plain, p, m);
        plain.inlier = plane.flag;
    }
}

void zeDOZ_ObservationLists::FillKeyframeInliers(const zecDOZ_FeaturePointList& points) {
    growTo(m_keyframeInliers, points.Count());
    m_keyframeInlierCount = 0;
    for (int32_t i = 0; i < points.Count(); ++i) {
        const zecDOZ_FeaturePoint& p = points[i];
        // Reads the inlier flag stored on the point, so that flag must be settled before this
        // fill.
        if (!p.valid || p.keyframeMatch == nullptr || !p.keyframeInlier) continue;
        setPoints(m_keyframeInliers[size_t(m_keyframeInlierCount++)], p, *p.keyframeMatch);
    }
}

void zeDOZ_ObservationLists::CopyBackInliers() {
    // Must run before the next reset or refill, while both arrays still describe the same matches.
    for (int32_t i = 0; i < m_previousMatchCount; ++i)
        m_planeMatches[size_t(i)].flag = m_previousMatches[size_t(i)].inlier;
}

void zeDOZ_ObservationLists::ReserveKLT(int32_t count) { growTo(m_kltObservations, count); }

}  // namespace ZE
