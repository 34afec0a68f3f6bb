/*
 * Copies tracking results into measurement records and hands them to the statistics. Each entry
 * point first asks for the recording statistics and does nothing when there are none. Frame and
 * keyframe records are written at once, while a pose step is collected between Begin and End and
 * written by End.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingMeasures.h"

#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"

namespace ZE {

namespace {

// The record is reset first because Build reuses its points from frame to frame; without a match
// nothing of the old one may remain. Image positions lose their fraction: 12.9 becomes 12.
void measureMatch(zesInterestPointMeasure::Match& out, const zecDOZ_FeaturePoint* match, bool inlier) {
    out = zesInterestPointMeasure::Match();
    if (match == nullptr) return;
    out.found = true;
    out.x = int32_t(match->x);
    out.y = int32_t(match->y);
    out.model[0] = float(match->X);
    out.model[1] = float(match->Y);
    out.model[2] = float(match->Z);
    out.inlier = inlier;
}

}  // namespace

void zesInterestPointsListMeasure::Build(int32_t n, const zecDOZ_FeaturePoint* records) {
    // A negative count gives an empty list. Shrinking a vector keeps its memory, so a reused list
    // seldom allocates.
    points.resize(size_t(n > 0 ? n : 0));
    for (size_t i = 0; i < points.size(); ++i) {
        const zecDOZ_FeaturePoint& record = records[i];
        zesInterestPointMeasure& point = points[i];
        point.x = int32_t(record.x);
        point.y = int32_t(record.y);
        measureMatch(point.keyframe, record.keyframeMatch, record.keyframeInlier);
        measureMatch(point.previous, record.previousMatch, record.previousInlier);
    }
}

void recordFirstObjectMeasures(const zeDOZ_ObjectTracking& object, zesInterestPointsListMeasure& scratch) {
    zecMeasurementStatistics* measures = recordingMeasurementStatistics();
    if (measures == nullptr) return;
    zesTrackerInfoMeasure info;
    info.Set(object.GetState());
    measures->Record(ZE_MEASURE_TRACKER_INFO, info);

    const zecDOZ_FeaturePointList& current = object.GetCurrentPoints();
    // The point list is the costly record, so it is built only when a buffer exists to take it.
    if (measures->GetBuffer(ZE_MEASURE_INTEREST_POINTS_LIST) != nullptr) {
        scratch.Build(current.Count(), current.Records());
        measures->Record(ZE_MEASURE_INTEREST_POINTS_LIST, scratch);
    }
    const zeDOZ_KeyframesManager* keyframes = object.GetKeyframesManager();
    // Without a keyframes manager or a current keyframe the point counts are left out, since one
    // of them is the keyframe's.
    if (const zeDOZ_TrackingView* keyframe = keyframes ? keyframes->GetCurrentKeyframe() : nullptr) {
        zesInterestPointsMeasure counts;
        counts.Set(current.Count(), object.GetPreviousPoints().Count(), keyframe->Points().Count(), 0.0f, 0.0f,
                   0.0f);
        measures->Record(ZE_MEASURE_INTEREST_POINTS, counts);
    }
    // The region is recorded for a tracked object only.
    if (object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED) {
        const int32_t* roi = object.GetRegionOfInterest();
        zesROIMeasure region;
        region.Set(roi[0], roi[1], roi[2], roi[3]);
        measures->Record(ZE_MEASURE_ROI, region);
    }
}

void recordKeyframeChoice(int32_t keyframe, int32_t points, int32_t matches, int32_t inliers) {
    zecMeasurementStatistics* measures = recordingMeasurementStatistics();
    if (measures == nullptr) return;
    zesKeyFrameMeasure choice;
    choice.Set(keyframe, points, matches, inliers);
    measures->Record(ZE_MEASURE_KEYFRAME, choice);
}

void zeDOZ_PoseStepMeasure::Begin(const pymProjectivePose& previous) {
    // Decided once for the step, so the later calls agree with Begin even if recording starts
    // halfway.
    m_on = recordingMeasurementStatistics() != nullptr;
    if (!m_on) return;
    for (int32_t& count : m_counts) count = 0;
    previous.GetPoseAsAngles(m_poses);
    // m_poses holds three poses of six values, at offsets 0, 6 and 12. The middle one starts as
    // the previous pose and stays so when no keyframe step follows.
    previous.GetPoseAsAngles(m_poses + 6);
}

void zeDOZ_PoseStepMeasure::AfterKeyframeStep(int32_t matches, int32_t inliers, const pymProjectivePose& pose) {
    if (!m_on) return;
    m_counts[0] = matches;
    m_counts[1] = inliers;
    pose.GetPoseAsAngles(m_poses + 6);
}

void zeDOZ_PoseStepMeasure::AfterPreviousFrameStep(int32_t matches, int32_t inliers) {
    if (!m_on) return;
    m_counts[2] = matches;
    m_counts[3] = inliers;
}

void zeDOZ_PoseStepMeasure::End(const pymProjectivePose& current) {
    if (!m_on) return;
    // Cleared so that a second End without a Begin records nothing.
    m_on = false;
    // Asked again, because recording may have stopped since Begin.
    zecMeasurementStatistics* measures = recordingMeasurementStatistics();
    if (measures == nullptr) return;
    zesCorrelationMeasure correlation;
    correlation.Set(m_counts[0], m_counts[1], m_counts[2], m_counts[3]);
    measures->Record(ZE_MEASURE_CORRELATION, correlation);
    current.GetPoseAsAngles(m_poses + 12);
    zesMinimizationMeasure poses;
    poses.Set(m_poses);
    measures->Record(ZE_MEASURE_MINIMIZATION, poses);
}

}  // namespace ZE
