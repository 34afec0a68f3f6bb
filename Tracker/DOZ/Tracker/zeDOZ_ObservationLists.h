#pragma once
// The 2D-3D observations on which one object's pose minimisation works, filled
// from the current frame's feature points after matching: keyframe matches,
// previous-frame matches (on their model planes and in plain form), the
// keyframe-match inliers kept for the next frame, and the KLT observations.

#include <cstdint>
#include <vector>

#include "Tracker/DOZ/Minimizer/Minimization.h"
#include "Tracker/DOZ/Minimizer/zeObservation2d3d.h"

namespace ZE {

class zecDOZ_FeaturePointList;

class zeDOZ_ObservationLists {
public:
    static constexpr int32_t kInitialCapacity = 1000;

    zeDOZ_ObservationLists();

    void ResetCounts();
    // One used entry per point with a keyframe match: the point's image position,
    // the match's model point and weight.
    void FillKeyframeMatches(const zecDOZ_FeaturePointList& points);
    // One pair per point with a previous-frame match: on the match's plane (normal
    // made unit length, the constant divided by its former length) and in plain
    // form. A match without a plane normal gives a pair that is not used.
    void FillPreviousFrameMatches(const zecDOZ_FeaturePointList& points);
    // The valid points that are inliers against their keyframe match.
    void FillKeyframeInliers(const zecDOZ_FeaturePointList& points);
    // Each plane match takes the used flag of the plain match of the same index.
    void CopyBackInliers();
    // Room for at least count KLT observations (the old entries are not kept).
    void ReserveKLT(int32_t count);

    zecObservation2d3d* KeyframeMatches() { return m_keyframeMatches.data(); }
    int32_t KeyframeMatchCount() const { return m_keyframeMatchCount; }
    zesTransferMatch* PlaneMatches() { return m_planeMatches.data(); }
    zecObservation2d3d* PreviousFrameMatches() { return m_previousMatches.data(); }
    // Of the plane and of the plain previous-frame matches.
    int32_t PreviousFrameMatchCount() const { return m_previousMatchCount; }
    zecObservation2d3d* KeyframeInliers() { return m_keyframeInliers.data(); }
    int32_t KeyframeInlierCount() const { return m_keyframeInlierCount; }
    zecObservation2d3d* KLTObservations() { return m_kltObservations.data(); }
    int32_t KLTCapacity() const { return int32_t(m_kltObservations.size()); }

private:
    std::vector<zecObservation2d3d> m_keyframeMatches;
    std::vector<zesTransferMatch> m_planeMatches;
    std::vector<zecObservation2d3d> m_previousMatches;
    std::vector<zecObservation2d3d> m_keyframeInliers;
    std::vector<zecObservation2d3d> m_kltObservations;
    int32_t m_keyframeMatchCount = 0;
    int32_t m_previousMatchCount = 0;
    int32_t m_keyframeInlierCount = 0;
};

}  // namespace ZE
