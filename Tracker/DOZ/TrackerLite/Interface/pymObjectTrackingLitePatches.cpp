// Frame-to-frame tracking of the light tracker by keyframe patches alone: the
// keyframe's patches rendered under the last (or predicted) pose are found
// again on a reduced level for a coarse pose, then rendered under that pose and
// found again at full resolution with a small window for the final pose.

#include <algorithm>
#include <cmath>

#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

namespace {

constexpr int32_t kFineWindow = 9;
constexpr int32_t kRobustMinInliers = 10;
constexpr double kRobustThreshold = 1.0;

// The array holds the three rotation angles in p[0..2] and the translation in p[3..5], while the
// pose call takes the translation first, which explains the swapped argument order.
void anglesOf(const pymProjectivePose& pose, double p[6]) {
    pose.GetPoseAsAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
}

}  // namespace

// Flags the keyframe points whose window, centred on their projection under the pose, lies inside
// the level image, then fills m_candidates with pointers to them. Called once for each pass of a
// frame, so it rewrites marker and selected on every point and leaves no flag behind from the pass
// before.
int32_t pymObjectTrackingLite::listVisibleKeyframePoints(zeDOZ_Keyframe& keyframe, const pymProjectivePose& pose,
                                                         const cv::Mat& image, int32_t level, int32_t window) {
    const double scale = std::ldexp(1.0, -level);
    pymMatchObservationSet& points = keyframe.GetPoints();
    for (int32_t i = 0; i < points.Count(); ++i) {
        pymMatchObservation& point = points[i];
        bool fits = false;
        if (point.level == 1.0) {
            double u = 0.0, v = 0.0;
            pose.Project(u, v, point.X, point.Y, point.Z);
            cv::Point corner;
            fits = pymPatchWarper::Fits(u * scale, v * scale, window, image.cols, image.rows, corner);
            if (fits) {
                // The projection is stored at full resolution, although the fit was tested on the
                // reduced level: at level 3 a point at u = 400 is tested at 50 but keeps 400.
                // Points that do not fit keep their former u2 and v2.
                point.u2 = u;
                point.v2 = v;
            }
        }
        point.marker = fits ? 1 : 0;
        point.selected = point.marker;
    }
    m_candidates.clear();
    const zecCellGrid* grid = keyframe.GetGrid();
    if (grid != nullptr) {
        grid->ListSelectable(m_candidates, grid->GetTotalCount());
    } else {
        for (int32_t i = 0; i < points.Count(); ++i)
            if (points[i].marker != 0) m_candidates.push_back(&points[i]);
    }
    return int32_t(m_candidates.size());
}

// Runs one pass: list the visible points, render their patches under the pose, correlate them with
// the image, and append the matches to the given set. The result is the size of that whole set, so
// the caller has to empty it first. With no visible point it returns 0 and leaves the set as it
// was.
int32_t pymObjectTrackingLite::matchListedPatches(zeDOZ_Keyframe& keyframe, const pymProjectivePose& pose,
                                                  const cv::Mat& image, int32_t level, int32_t window,
                                                  pymMatchObservationSet& to, const char* patchesWindow) {
    m_predictedSet.Clear();
    m_workSet.Clear();
    if (listVisibleKeyframePoints(keyframe, pose, image, level, window) == 0) return 0;
    m_warper.WarpListedPatches(pose, keyframe.GetPose(), m_candidates.data(), int32_t(m_candidates.size()),
                               m_predictedSet, keyframe.GetLevelImage(level), nullptr, window, isPlanarModel(),
                               level);
    if (m_debugMode) m_warper.ShowPatches(m_predictedSet, window, image, level, patchesWindow);
    m_correlation.TrackPatches(image, m_predictedSet, m_workSet, level, 1.0);
    collectMatches(level, to, nullptr);
    return to.Count();
}

bool pymObjectTrackingLite::trackKeyframePatches(const zecPyramidLevels& current) {
    if (m_currentImage == nullptr) return false;
    // After the swap and the copy both pose objects hold the last frame's pose. The previous one
    // then serves as working pose for prediction and coarse pass, so the current one stays
    // untouched until the fine estimate.
    std::swap(m_currentPose, m_previousPose);
    m_currentPose->CopyRotationTranslation(*m_previousPose);
    zeDOZ_Keyframe* keyframe = GetCurrentKeyframe();
    if (keyframe == nullptr) return false;
    keyframe->GetPoints().ResetAll();
    if (!m_coarseSet) m_coarseSet = std::make_unique<pymMatchObservationSet>(kSetCapacity);
    if (!m_fineSet) m_fineSet = std::make_unique<pymMatchObservationSet>(kSetCapacity);
    pymMatchObservationSet& coarse = *m_coarseSet;
    pymMatchObservationSet& fine = *m_fineSet;
    coarse.Clear();
    fine.Clear();
    m_currentSet.Clear();
    if (m_predictionMode != 0) {
        if (!m_predictor) m_predictor = std::make_unique<MotionPredictor>();
        double prediction[6];
        if (m_predictor->Predict(prediction))
            m_previousPose->SetPoseFromAngles(prediction[3], prediction[4], prediction[5], prediction[0],
                                              prediction[1], prediction[2]);
    }
    m_previousPose->UpdateCameraCentre();

    // Coarse pass on the KLT engine's level: the previous pose object becomes the coarse pose.
    const int32_t L =
        std::clamp(m_klt->GetModelImageLevel(), 0, std::min(current.levelCount, zeDOZ_Keyframe::kPyramidLevels));
    // Level 0 is read from the current image itself, and only levels from 1 up come from the
    // pyramid. The clamp keeps L within both pyramids: a model level of 3 with levelCount 2 gives
    // 2.
    const cv::Mat& levelImage = L < 1 ? *m_currentImage : current.level[size_t(L)];
    int32_t coarseInliers = 0;
    const int32_t coarseMatches =
        matchListedPatches(*keyframe, *m_previousPose, levelImage, L, m_correlationWindow, coarse,
                           "keyframe patches level 3");
    DrawDebug("location", *m_currentImage, coarse);
    // With too few matches the coarse inliers stay 0, and the fine pass starts from the predicted
    // or last pose instead.
    if (coarseMatches >= m_failureThreshold) {
        int32_t du = 0, dv = 0;
        const float displacement = ComputeDisplacement(coarse, du, dv);
        double start[6];
        anglesOf(*m_previousPose, start);
        // ComputeDisplacement returns -kHistogramHalfWidth - 1 when no match was counted. Testing
        // du alone is enough, since both histograms are filled together.
        if (du > -kHistogramHalfWidth - 1) {
            // A shift in pixels becomes a translation by multiplying by depth and dividing by
            // focal length: 12 pixels at depth 500 with a focal length of 600 move the start by
            // 10.
            start[3] += du * start[5] / m_previousPose->Fx();
            start[4] += dv * start[5] / m_previousPose->Fy();
        }
        const double T1 = displacement + m_threshold1;
        estimate(coarse, T1, start, *m_previousPose);
        m_previousPose->UpdateCameraCentre();
        coarseInliers = CountInliers(coarse, *m_previousPose, int32_t(T1 * T1));
        DrawDebug("After Pose Estimation", *m_currentImage, coarse);
    }

    // Fine pass at full resolution with a small window, from the coarse pose.
    const int32_t window = m_correlation.GetPatchSize();
    // The correlation object is shared with the coarse pass and the other tracking methods, so its
    // patch size is changed for this one call and put back straight after, before any return.
    m_correlation.SetPatchSize(kFineWindow);
    const int32_t fineMatches = matchListedPatches(*keyframe, *m_previousPose, *m_currentImage, 0, kFineWindow, fine,
                                                   "keyframe patches level 0");
    m_correlation.SetPatchSize(window);
    DrawDebug("location level 0", *m_currentImage, fine);
    int32_t fineInliers = 0;
    if (fineMatches >= m_failureThreshold) {
        int32_t du = 0, dv = 0;
        const double T2 = ComputeDisplacement(fine, du, dv) + m_threshold2;
        double start[6];
        anglesOf(*m_previousPose, start);
        // The result goes to the current pose, so the coarse pose survives in the previous one as
        // a fallback.
        estimate(fine, T2, start, *m_currentPose);
        fineInliers = CountInliers(fine, *m_currentPose, int32_t(T2 * T2));
        // A last refit with robust weights and a residual limit of 1 pixel runs only when both
        // passes agree on at least 10 inliers. fineInliers is not counted again after it.
        if (fineInliers >= kRobustMinInliers && coarseInliers >= kRobustMinInliers && m_estimator.UsesWeights()) {
            m_estimator.ComputeRobustWeights(fine, *m_currentPose);
            anglesOf(*m_currentPose, start);
            estimate(fine, kRobustThreshold, start, *m_currentPose);
        }
        const zeVec3d axis = {0.0, 0.0, 1.0};
        if (isPlanarModel() && !m_currentPose->IsFacingCamera(axis)) {
            if (m_predictor) m_predictor->Clear();
            return false;
        }
        if (m_predictor) {
            anglesOf(*m_currentPose, start);
            m_predictor->Push(start);
        }
    }

    // Either pass can keep the target. With a threshold of 8, 12 coarse and 5 fine inliers adopt
    // the coarse pose, 5 coarse and 12 fine keep the fine one, and 5 and 5 report a loss.
    if (coarseInliers >= m_failureThreshold) {
        if (fineInliers < m_failureThreshold) m_currentPose->CopyRotationTranslation(*m_previousPose);
    } else if (fineInliers < m_failureThreshold) {
        if (m_predictor) m_predictor->Clear();
        return false;
    }
    m_currentPose->UpdateCameraCentre();
    m_currentSet.CopyFlagged(fineInliers >= m_failureThreshold ? fine : coarse);
    return true;
}

}  // namespace ZE
