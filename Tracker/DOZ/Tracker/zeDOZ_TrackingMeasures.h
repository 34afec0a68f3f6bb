#pragma once
// What the full tracker puts into the measurement statistics while they take
// records: each frame the first object's state, point list, point counts and
// region; each keyframe step its keyframe choice; each pose step its match and
// inlier counts and its poses (previous, after the keyframe step, current).
// While the statistics are off nothing is gathered.

#include <cstdint>

#include "Tracker/DOZ/Common/zeTrackerMeasures.h"

namespace ZE {

class pymProjectivePose;
class zeDOZ_ObjectTracking;

// The frame's records of the first object; the point list is built in
// `scratch`, which keeps its room from frame to frame.
void recordFirstObjectMeasures(const zeDOZ_ObjectTracking& object, zesInterestPointsListMeasure& scratch);

// The keyframe step's choice: keyframe index, its point count, the matches and the inliers.
void recordKeyframeChoice(int32_t keyframe, int32_t points, int32_t matches, int32_t inliers);

// One pose step of an object, gathered while it runs and recorded at its end.
class zeDOZ_PoseStepMeasure {
public:
    // The step starts from the previous pose; until a keyframe step the pose
    // after it is that one and the counts are 0.
    void Begin(const pymProjectivePose& previous);
    void AfterKeyframeStep(int32_t matches, int32_t inliers, const pymProjectivePose& pose);
    void AfterPreviousFrameStep(int32_t matches, int32_t inliers);
    // The correlation counts and the three poses recorded.
    void End(const pymProjectivePose& current);

private:
    bool m_on = false;
    int32_t m_counts[4] = {0, 0, 0, 0};  // keyframe matches, inliers; previous-frame matches, inliers
    float m_poses[18] = {};              // previous, after the keyframe step, current
};

}  // namespace ZE
