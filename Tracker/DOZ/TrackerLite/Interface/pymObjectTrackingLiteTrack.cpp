// Frame-to-frame tracking of the light tracker by recursive matching (and
// recursive tracking, which follows only the points newly matched): the
// points of the last frame followed by KLT, a first pose, keyframe patches
// rendered under it and found again by correlation, an optional RANSAC check,
// and a second pose that decides whether the target is still tracked.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/DOZ/TrackerLite/zecCellGrid.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

namespace {

// The plane of the point a record was made from goes with it (the culling of the next frame reads it).
void takePlane(pymMatchObservation& to, const pymMatchObservation& from) {
    std::copy(from.planeNormal, from.planeNormal + 3, to.planeNormal);
    to.planeDistance = from.planeDistance;
}

// Both the mean displacement and the length of the most frequent shift must exceed 15 pixels
// before a frame counts as fast motion.
constexpr float kLargeDisplacement = 15.0f;
constexpr double kLargeDisplacementMargin = 15.0;
constexpr double kPredictionViewCosine = 0.3;
constexpr double kRansacViewCosine = 0.5;
constexpr float kRansacMaxDisplacement = 7.0f;
constexpr int32_t kRansacMinMatches = 5;
constexpr double kRansacMinSquaredDistance = 5.0;
constexpr double kRansacAdoptCosine = 0.8;
// The frame's poses in the minimisation record: the current one first, the
// previous one second and third.
void recordPoses(const pymProjectivePose& current, const pymProjectivePose& previous) {
    zecMeasurementStatistics* measures = recordingMeasurementStatistics();
    if (measures == nullptr) return;
    float first[6], second[6];
    current.GetPoseAsAngles(first);
    previous.GetPoseAsAngles(second);
    zesMinimizationMeasure poses;
    poses.Set(first, second, second);
    measures->Record(ZE_MEASURE_MINIMIZATION, poses);
}

// The timers of the steps.
constexpr int32_t kFollowChrono = 1, kFirstPoseChrono = 2, kSelectionChrono = 3, kReprojectionChrono = 4,
                  kRansacChrono = 5, kSecondPoseChrono = 6;
// Recursive tracking's stricter RANSAC conditions.
constexpr float kRecursiveRansacMaxDisplacement = 5.0f;
constexpr int32_t kRecursiveRansacMinMatches = 10;
constexpr double kRecursiveRansacMinSquaredDistance = 2.0;

// Rotation angles go to p[0..2] and translation to p[3..5]. The code below relies on this layout
// when it shifts start[3] and start[4] or copies only the first three values of a prediction.
void anglesOf(const pymProjectivePose& pose, double p[6]) {
    pose.GetPoseAsAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
}

void setFromAngles(pymProjectivePose& pose, const double p[6]) {
    pose.SetPoseFromAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
}

}  // namespace

// A panoramic target goes to the map tracker whatever method is set. Methods 0 and 1 behave alike,
// method 3 is the same routine with recursive tracking switched on, and an unknown method counts
// as a lost target.
bool pymObjectTrackingLite::Track(const zecPyramidLevels& previous, const zecPyramidLevels& current) {
    if (m_targetType == zesTargetTrackingKeys::PANORAMIC_TARGET) return trackMap(previous, current);
    switch (m_trackingMethod) {
        case 0:
        case 1: return trackRecursiveMatching(previous, current, false);
        case 2: return trackKeyframePatches(current);
        case 3: return trackRecursiveMatching(previous, current, true);
        default: return false;
    }
}

// Loads the residual limit and the start into the shared estimator, runs it on the whole set and
// writes its parameters to the output pose. No success flag comes back, so callers judge the
// result by counting inliers afterwards. The start is a separate array, so the output may be the
// very pose it was taken from.
void pymObjectTrackingLite::estimate(pymMatchObservationSet& set, double threshold, const double start[6],
                                     pymProjectivePose& out) {
    m_estimator.SetResidualLimit(float(threshold));
    m_estimator.SetParameters(start);
    m_estimator.EstimatePose(set, set.Count());
    double p[6];
    m_estimator.GetParameters(p);
    setFromAngles(out, p);
}

// Follows m_keyframeMatches into the current image with the chosen KLT form, which writes to
// m_workSet, then copies the points that still face the camera to m_currentSet. Both sets must be
// empty on entry, and the two pose objects must both hold the last frame's pose.
int32_t pymObjectTrackingLite::followKeyframeMatches(const zecPyramidLevels& previous,
                                                     const zecPyramidLevels& current) {
    const int32_t border = m_correlationWindow;
    switch (m_klt->GetForm()) {
        case 0: m_klt->TrackLibrary(*m_currentImage, m_keyframeMatches, m_workSet, border); break;
        case 2:
            // The guided form needs five reference points on the plane, its centre and the four
            // points halfway to the corners, projected under the last pose. A plane of 400 by 200
            // gives (0, 0) and (±100, ±50). With an area fraction above 1 the case falls through
            // to the unguided tracker.
            if (m_areaFraction <= 1.0) {
                cv::Point2d guides[zecPyramidalKLT::kReferenceCount];
                const double x = m_planeWidth / 4.0, y = m_planeHeight / 4.0;
                const double points[zecPyramidalKLT::kReferenceCount][2] = {{0, 0}, {-x, -y}, {x, -y}, {x, y}, {-x, y}};
                for (int32_t k = 0; k < zecPyramidalKLT::kReferenceCount; ++k)
                    m_previousPose->Project(guides[k].x, guides[k].y, points[k][0], points[k][1], 0.0);
                m_klt->TrackGuided(*m_previousImage, *m_currentImage, previous.level.data(), current.level.data(),
                                   m_keyframeMatches, m_workSet, guides, border, m_debugMode);
                break;
            }
            [[fallthrough]];
        default:
            m_klt->TrackOwn(*m_previousImage, *m_currentImage, previous.level.data(), current.level.data(),
                            m_keyframeMatches, m_workSet, border);
            break;
    }
    zeVec3d origin = {0, 0, 0}, ray = {0, 0, 1};
    const bool cull = !isPlanarModel();
    // The ray through the image centre stands for the viewing direction in the facing test. The
    // current pose is still a copy of the last one here, so the culling is one frame behind. A
    // planar model skips it and is checked as a whole after the second pose.
    if (cull) m_currentPose->GetViewRay(origin, ray, m_currentImage->cols / 2.0, m_currentImage->rows / 2.0);
    for (int32_t i = 0; i < m_workSet.Count(); ++i) {
        const pymMatchObservation& tracked = m_workSet[i];
        pymMatchObservation* source = tracked.source;
        // A culled point also clears the flag on the record it came from. Points without a source
        // have no plane to test and are kept.
        if (cull && source != nullptr && !m_warper.Faces(source->planeNormal, ray)) {
            source->used = false;
            continue;
        }
        pymMatchObservation& kept = m_currentSet.AddPoint3D(tracked.u, tracked.v, tracked.X, tracked.Y, tracked.Z);
        kept.used = true;
        kept.state = tracked.state;
        kept.source = source;
        kept.model = tracked.model;
        kept.weight = 1.0;
        if (source != nullptr) {
            // For a followed point the matched position is that of its source record, so the
            // displacement computed later is its motion between frames.
            kept.matchedU = source->u;
            kept.matchedV = source->v;
            source->used = true;
            takePlane(kept, *source);
        }
    }
    return m_currentSet.Count();
}

// Chains two estimates: the followed points give a first pose, keyframe patches rendered under it
// add matches to m_currentSet, and the second estimate uses both. Inliers of that last pose decide
// the result and the points left in m_keyframeMatches for the next frame, so each call depends on
// the one before.
bool pymObjectTrackingLite::trackRecursiveMatching(const zecPyramidLevels& previous,
                                                   const zecPyramidLevels& current, bool recursiveTracking) {
    if (m_currentImage == nullptr || m_previousImage == nullptr) return false;
    // Both pose objects hold the last frame's pose after this. The current one is refined in
    // place, while the previous one remains the reference for the guides, the start values and the
    // record.
    std::swap(m_currentPose, m_previousPose);
    m_currentPose->CopyRotationTranslation(*m_previousPose);
    m_currentPose->UpdateCameraCentre();
    // The choice compares camera centres, so it has to follow the centre update above and precede
    // the fetching of the keyframe.
    if (GetKeyframeCount() > 1 && (m_targetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET ||
                                   m_targetType == zesTargetTrackingKeys::THREE_D_AUTOINIT_TARGET))
        m_currentSlot = SelectNearestKeyframe();
    zeDOZ_Keyframe* keyframe = GetCurrentKeyframe();
    if (keyframe == nullptr) return false;
    keyframe->GetPoints().ResetAll();
    m_currentSet.Clear();
    m_workSet.Clear();

    double prediction[6];
    bool predicted = false;
    if (m_predictionMode != 0) {
        if (!m_predictor) m_predictor = std::make_unique<MotionPredictor>();
        predicted = m_predictor->Predict(prediction);
    }

    // Points of the last frame followed into this one.
    startChrono(kFollowChrono);
    followKeyframeMatches(previous, current);
    stopChrono(kFollowChrono);
    PrintStepTime(recursiveTracking ? "(time) - Recursive Tracking " : "(time) - Recursive Matching ", kFollowChrono);
    DrawDebug("KLT match", *m_currentImage, m_currentSet);

    // First pose from the followed points.
    startChrono(kFirstPoseChrono);
    m_newMatches.Clear();
    double T1 = m_threshold1, T2 = m_threshold2;
    double start[6];
    anglesOf(*m_previousPose, start);
    float meanDisplacement = 0.0f;
    int32_t firstInliers = 0;
    // With too few followed points there is no first estimate: the current pose stays that of the
    // last frame, the first inliers stay 0 and the thresholds are not widened.
    if (m_currentSet.Count() >= m_failureThreshold) {
        int32_t du = 0, dv = 0;
        meanDisplacement = ComputeDisplacement(m_currentSet, du, dv);
        T1 += meanDisplacement;
        T2 += meanDisplacement;
        // The mean alone could be raised by scattered mismatches, so the most frequent shift must
        // be large too. When nothing was counted du and dv hold the out-of-range marker, but the
        // mean is then 0 and the test fails.
        if (meanDisplacement > kLargeDisplacement && std::hypot(double(du), double(dv)) > kLargeDisplacement) {
            start[3] += du * start[5] / m_previousPose->Fx();
            start[4] += dv * start[5] / m_previousPose->Fy();
            // Once the start is moved by the common shift, a fixed margin replaces the mean. With
            // a mean of 40 and a shift of (36, -20), about 41 pixels long, T1 becomes m_threshold1
            // + 15 and not m_threshold1 + 40.
            T1 = m_threshold1 + kLargeDisplacementMargin;
            T2 = m_threshold2 + kLargeDisplacementMargin;
        }
        // Only the rotation of the prediction is used, and only if the plane seen under it stays
        // within about 72 degrees of the viewing direction. The translation remains that of the
        // last pose plus any shift applied above.
        if (predicted && isPlanarModel()) {
            pymProjectivePose check(*m_previousPose);
            check.SetRotationFromAngles(prediction[0], prediction[1], prediction[2]);
            const zeVec3d axis = {0.0, 0.0, 1.0};
            if (check.IsViewCosineAbove(axis, kPredictionViewCosine)) std::copy(prediction, prediction + 3, start);
        }
        estimate(m_currentSet, T1, start, *m_currentPose);
        // Besides counting, this clears the used flag of every outlier, in the set and on its
        // keyframe point, before the patches are selected. The squared limit is cut to a whole
        // number: 4.5 gives 20, not 20.25.
        firstInliers = CountInliers(m_currentSet, *m_currentPose, int32_t(T1 * T1));
    }
    stopChrono(kFirstPoseChrono);
    PrintStepTime("(time) - 1st Pose Estimation", kFirstPoseChrono);

    // Keyframe patches found again around their reprojections.
    m_predictedSet.Clear();
    // m_workSet still holds the KLT results here. It has to be emptied, since its size after the
    // correlation is taken as the number of new matches.
    m_trackedSet.Clear();
    m_workSet.Clear();
    double meanSquaredDistance = 0.0;
    pymMatchObservationSet* newMatches = recursiveTracking ? &m_newMatches : nullptr;
    const int32_t matched = matchKeyframePatches(current, firstInliers, newMatches, meanSquaredDistance);
    if (recursiveTracking && m_debugMode) std::printf("added points : %d\n", int(matched));
    startChrono(kRansacChrono);
    if (recursiveTracking) {
        const zecCellGrid* grid = keyframe->GetGrid();
        const int32_t gridCount = grid != nullptr ? grid->GetNonEmptyCellCount() : 0;
        // Recursive tracking passes the separate set of new matches. The null pointer for an empty
        // set is never read, because a count of 0 fails the minimum inside. At least half the
        // occupied cells must be exceeded by the inliers, with a floor of 5: 30 cells give 15, 8
        // cells give 5.
        keyframeRansac(matched > 0 ? &m_newMatches[0] : nullptr, matched, meanDisplacement, meanSquaredDistance,
                       {kRecursiveRansacMaxDisplacement, kRecursiveRansacMinMatches,
                        kRecursiveRansacMinSquaredDistance, std::max(gridCount / 2, kRansacMinMatches)});
    } else if (matched > 0) {
        // The new matches are the tail of m_currentSet: with 60 records and 20 of them new, the
        // check runs on records 40 to 59.
        keyframeRansac(&m_currentSet[m_currentSet.Count() - matched], matched, meanDisplacement,
                       meanSquaredDistance,
                       {kRansacMaxDisplacement, kRansacMinMatches, kRansacMinSquaredDistance, kRansacMinMatches});
    }
    stopChrono(kRansacChrono);
    PrintStepTime("(time) - RANSAC ", kRansacChrono);

    // Second pose from all the matches.
    startChrono(kSecondPoseChrono);
    // The weights come from the residuals under the pose as it stands, which may have just been
    // replaced by RANSAC, so they have to be computed before the second estimate overwrites it.
    if (m_estimator.UsesWeights()) m_estimator.ComputeRobustWeights(m_currentSet, *m_currentPose);
    double refined[6];
    anglesOf(*m_currentPose, refined);
    estimate(m_currentSet, T2, refined, *m_currentPose);
    // The pose is pushed before it is judged. Both failing exits below clear the predictor, so a
    // rejected pose does not feed the next prediction.
    if (m_predictor) {
        anglesOf(*m_currentPose, refined);
        m_predictor->Push(refined);
    }
    stopChrono(kSecondPoseChrono);
    PrintStepTime("(time) - 2nd Pose Estimation ", kSecondPoseChrono);
    DrawDebug("After Pose Estimation", *m_currentImage, m_currentSet);
    const zeVec3d axis = {0.0, 0.0, 1.0};
    if (isPlanarModel() && !m_currentPose->IsFacingCamera(axis)) {
        if (m_predictor) m_predictor->Clear();
        return false;
    }
    // The motion is compensated by now: the displacement no longer widens the
    // residuals that keep the target (counted with it, fast motion kept poses
    // tens of degrees off on a few stray points).
    const int32_t keptThreshold = int32_t(m_threshold2 * m_threshold2);
    recordPoses(*m_currentPose, *m_previousPose);
    int32_t inliers = 0;
    if (recursiveTracking) {
        // Only the points matched in this frame are followed into the next one.
        // The followed points count where the final pose puts them: the first
        // pose's threshold, widened by the motion, kept 8 points of a frame the
        // target had left.
        inliers = countWithin(m_currentSet, m_currentSet.Count() - matched, *m_currentPose, keptThreshold) +
                  CountInliers(m_newMatches, *m_currentPose, keptThreshold);
        // The new matches also sit at the end of m_currentSet, so the followed ones are counted
        // without that tail and nothing is counted twice. With 60 records and 20 new, the first 40
        // are counted there and the 20 here. CountInliers sets the flags of m_newMatches and must
        // run before this copy.
        m_keyframeMatches.CopyFlagged(m_newMatches);
    } else {
        inliers = CountInliers(m_currentSet, *m_currentPose, keptThreshold);
        m_keyframeMatches.CopyFlagged(m_currentSet);
    }
    // The matches for the next frame have been replaced by now, and the current pose keeps the
    // last estimate, even when the target is reported lost.
    if (inliers >= m_failureThreshold) return true;
    if (m_predictor) m_predictor->Clear();
    return false;
}

// Renders keyframe patches under the first pose, correlates them on the reduced level and appends
// the matches to m_currentSet, and to the second set if one is given. Returns how many were
// appended, which the caller uses to find them at the tail. A current keyframe must exist, since
// it is dereferenced unchecked.
int32_t pymObjectTrackingLite::matchKeyframePatches(const zecPyramidLevels& current, int32_t followed,
                                                    pymMatchObservationSet* alsoTo, double& meanSquaredDistance) {
    zeDOZ_Keyframe& keyframe = *GetCurrentKeyframe();
    const int32_t L = std::clamp(m_klt->GetModelImageLevel(), 0, std::min(current.levelCount, zeDOZ_Keyframe::kPyramidLevels));
    const cv::Mat& working = L < 1 ? *m_currentImage : current.level[size_t(L)];
    const bool onePlane = isPlanarModel();
    const cv::Mat& keyframeImage = keyframe.GetLevelImage(L);
    // Selecting a limited list needs the keyframe's cell grid. Otherwise the patches are rendered
    // from the whole point set and the keyframe's pyramid.
    const bool listed = m_recursive && keyframe.GetGrid() != nullptr;
    startChrono(kSelectionChrono);
    // Asks for one point per occupied cell, less those already held by followed inliers: 50 cells
    // and 35 inliers give 15. A negative number is harmless, as it merely rules out the second
    // points.
    if (listed) selectKeyframePoints(working, L, keyframe.GetGrid()->GetNonEmptyCellCount() - followed, true);
    stopChrono(kSelectionChrono);
    PrintStepTime("(time) - Feature Selection ", kSelectionChrono);
    startChrono(kReprojectionChrono);
    if (listed) {
        m_warper.WarpListedPatches(*m_currentPose, keyframe.GetPose(), m_candidates.data(),
                                   int32_t(m_candidates.size()), m_predictedSet, keyframeImage, nullptr,
                                   m_correlationWindow, onePlane, L);
    } else {
        m_warper.WarpModelPatches(*m_currentPose, keyframe.GetPose(), keyframe.GetPoints(), m_predictedSet,
                                  keyframe.GetPyramid(), nullptr, m_correlationWindow, onePlane, L);
    }
    m_correlation.TrackPatches(working, m_predictedSet, m_workSet, L, 1.0);
    meanSquaredDistance = collectMatches(L, m_currentSet, alsoTo);
    stopChrono(kReprojectionChrono);
    PrintStepTime("(time) - Reprojection ", kReprojectionChrono);
    if (m_debugMode) m_warper.ShowPatches(m_predictedSet, m_correlationWindow, working, L, "keyframe");
    DrawDebug("KLT keyframe match", *m_currentImage, m_currentSet);
    return m_workSet.Count();
}

// Turns the correlation results in m_workSet into full-resolution matches and returns how far they
// lie from their predictions. At level 3 a match at 50.25 becomes 402. Each result names its
// rendered patch by index, so m_predictedSet must be unchanged since the correlation.
double pymObjectTrackingLite::collectMatches(int32_t level, pymMatchObservationSet& to,
                                             pymMatchObservationSet* alsoTo) {
    const double scale = std::ldexp(1.0, level);
    double squared = 0.0;
    for (int32_t i = 0; i < m_workSet.Count(); ++i) {
        const pymMatchObservation& match = m_workSet[i];
        const pymMatchObservation& rendered = m_predictedSet[match.bestCandidate];
        pymMatchObservation& added = to.AddPoint3D(match.u * scale, match.v * scale, match.X, match.Y, match.Z);
        added.used = true;
        added.state = 2;
        added.model = match.model;
        added.source = match.source;
        added.weight = 1.0;
        // The matched position is where the patch was rendered, not a place in the last frame. The
        // displacement of such a match is therefore the error of the pose used for rendering.
        added.matchedU = rendered.u * scale;
        added.matchedV = rendered.v * scale;
        if (match.model != nullptr) {
            match.model->used = true;
            takePlane(added, *match.model);
        }
        const double du = added.u - added.matchedU, dv = added.v - added.matchedV;
        squared += du * du + dv * dv;
        if (alsoTo != nullptr) {
            pymMatchObservation& copy = alsoTo->AddPoint3D(added.u, added.v, added.X, added.Y, added.Z);
            copy.used = true;
            copy.state = 2;
            copy.model = added.model;
            copy.source = added.source;
            copy.weight = 1.0;
            copy.matchedU = added.matchedU;
            copy.matchedV = added.matchedV;
            takePlane(copy, added);
        }
    }
    const int32_t matched = m_workSet.Count();
    // Up to three matches return the plain sum, which also avoids dividing by zero: two squared
    // distances of 4 and 6 give 10, while four matches adding up to 20 give 5.
    return matched > 3 ? squared / matched : squared;
}

// Fills m_candidates from the grid, first with each cell's first points and then, if those are too
// few, with second points until the wanted number is reached. The first points are all tried even
// beyond that number. The keyframe must have a grid.
int32_t pymObjectTrackingLite::selectKeyframePoints(const cv::Mat& levelImage, int32_t level, int32_t wanted,
                                                    bool skipSelected) {
    m_candidates.clear();
    const zeDOZ_Keyframe& keyframe = *GetCurrentKeyframe();
    const bool cull = !isPlanarModel();
    zeVec3d origin = {0, 0, 0}, ray = {0, 0, 1};
    if (cull) m_currentPose->GetViewRay(origin, ray, m_currentImage->cols / 2.0, m_currentImage->rows / 2.0);
    const double scale = std::ldexp(1.0, -level);
    const int32_t w = m_correlationWindow;
    const auto take = [&](pymMatchObservation* point) {
        if ((skipSelected && point->used) || (cull && !m_warper.Faces(point->planeNormal, ray))) return;
        double u = 0.0, v = 0.0;
        m_currentPose->Project(u, v, point->X, point->Y, point->Z);
        // Top left corner of the window on the level: with u = 400, level 3 and a window of 15, 50
        // - 7 + 0.5 is cut to 43. The test after it keeps the window clear of the right and bottom
        // edges.
        const int32_t x = int32_t(u * scale - w / 2 + 0.5), y = int32_t(v * scale - w / 2 + 0.5);
        if (x < 0 || y < 0 || x + w >= levelImage.cols || y + w >= levelImage.rows) return;
        point->u2 = u;
        point->v2 = v;
        m_candidates.push_back(point);
    };
    keyframe.GetGrid()->GetFirstPoints(m_gridPoints);
    for (pymMatchObservation* point : m_gridPoints) take(point);
    if (int32_t(m_candidates.size()) < wanted) {
        keyframe.GetGrid()->GetSecondPoints(m_gridPoints);
        for (size_t k = 0; k < m_gridPoints.size() && int32_t(m_candidates.size()) < wanted; ++k)
            take(m_gridPoints[k]);
    }
    return int32_t(m_candidates.size());
}

// Looks for a clearly different pose among the new matches and adopts it in place of the first
// one. It runs only when it is enabled, motion is small, matches are numerous, the view is not too
// oblique and the matches lie far enough from their predictions to cast doubt on the pose. The
// limits on count and distance are exclusive, so a minimum of 5 needs 6 matches.
void pymObjectTrackingLite::keyframeRansac(pymMatchObservation* first, int32_t count, float meanDisplacement,
                                           double meanSquaredDistance, const RansacCheck& check) {
    const zeVec3d axis = {0.0, 0.0, 1.0};
    if (!m_keyframeRansac || meanDisplacement >= check.maxDisplacement || count <= check.minMatches ||
        !m_currentPose->IsViewCosineAbove(axis, kRansacViewCosine) ||
        meanSquaredDistance <= check.minSquaredDistance)
        return;
    m_ransac.SetRecords(first, count);
    m_ransac.SetRecordPointers(nullptr);
    m_ransac.SetInlierThreshold(m_keyframeRansacThreshold2);
    m_ransac.SetIterationLimit(m_keyframeRansacIterations);
    const int32_t inliers = m_ransac.Run();
    // The fit marks its inliers in the records' selection: the matches stay selected.
    for (int32_t i = 0; i < count; ++i) first[i].used = true;
    if (inliers <= check.minInliers) return;
    double R[9], t[3];
    m_ransac.GetBestPose(R, t);
    const double* C = m_currentPose->Rotation();
    // Elements 2, 5 and 8 form a unit vector in each rotation, so this sum is the cosine of the
    // angle between the two. At 0.8 or more, within about 37 degrees, the present pose is kept and
    // left to the second estimate.
    const double cosine = R[2] * C[2] + R[5] * C[5] + R[8] * C[8];
    if (cosine >= kRansacAdoptCosine) return;
    m_currentPose->SetRotationTranslation(R, t);
    // The stored motion leads up to the pose just dropped, so the history starts again with the
    // second estimate.
    if (m_predictor) m_predictor->Clear();
}

// Counts used points among the first records that project within the limit. Unlike CountInliers it
// changes no flag, and a count beyond the set is cut to its size.
int32_t pymObjectTrackingLite::countWithin(const pymMatchObservationSet& set, int32_t count,
                                           const pymProjectivePose& pose, int32_t squaredThreshold) const {
    int32_t within = 0;
    for (int32_t i = 0; i < std::min(count, set.Count()); ++i) {
        const pymMatchObservation& p = set[i];
        if (!p.used) continue;
        double u = 0.0, v = 0.0;
        pose.Project(u, v, p.X, p.Y, p.Z);
        if ((u - p.u) * (u - p.u) + (v - p.v) * (v - p.v) <= double(squaredThreshold)) ++within;
    }
    return within;
}

// Returns the mean length of the displacements and gives the most frequent whole-pixel shift in
// each axis through du and dv. The two axes are counted separately, so the pair need not belong to
// one single point.
float pymObjectTrackingLite::ComputeDisplacement(const pymMatchObservationSet& set, int32_t& du, int32_t& dv) {
    constexpr int32_t half = kHistogramHalfWidth;
    std::fill(m_histogramU.begin(), m_histogramU.end(), 0);
    std::fill(m_histogramV.begin(), m_histogramV.end(), 0);
    double sum = 0.0;
    int32_t counted = 0;
    for (int32_t i = 0; i < set.Count(); ++i) {
        const pymMatchObservation& p = set[i];
        // Followed points know where they came from, correlated ones the keyframe point they match.
        if (!p.used || (p.source == nullptr && p.model == nullptr)) continue;
        const int32_t x = int32_t(p.u - p.matchedU + 0.5), y = int32_t(p.v - p.matchedV + 0.5);
        // Larger shifts are left out of the mean as well as the histograms, and the bound keeps
        // the index valid after half is added.
        if (std::abs(x) >= half || std::abs(y) >= half) continue;
        ++m_histogramU[size_t(x + half)];
        ++m_histogramV[size_t(y + half)];
        sum += std::hypot(p.u - p.matchedU, p.v - p.matchedV);
        ++counted;
    }
    const auto mode = [](const std::vector<int32_t>& histogram) {
        const auto best = std::max_element(histogram.begin(), histogram.end());
        // An empty histogram yields -half - 1, a value no counted shift can take. On a tie the
        // first bin wins, which is the lowest shift.
        return *best == 0 ? -half - 1 : int32_t(best - histogram.begin()) - half;
    };
    du = mode(m_histogramU);
    dv = mode(m_histogramV);
    return counted > 0 ? float(sum / counted) : 0.0f;
}

// Counts the used points within the limit and clears the flag of the others, so calling it again
// with a tighter limit can only shrink the set. The verdict is also written to the records the
// points came from, which selection and later copies depend on.
int32_t pymObjectTrackingLite::CountInliers(pymMatchObservationSet& set, const pymProjectivePose& pose,
                                            int32_t squaredThreshold) {
    int32_t kept = 0;
    for (int32_t i = 0; i < set.Count(); ++i) {
        pymMatchObservation& p = set[i];
        if (!p.used) continue;
        double u = 0.0, v = 0.0;
        pose.Project(u, v, p.X, p.Y, p.Z);
        const double du = u - p.u, dv = v - p.v;
        const bool inlier = du * du + dv * dv <= double(squaredThreshold);
        p.used = inlier;
        if (p.source != nullptr) p.source->used = inlier;
        // A dropped point's keyframe point may be matched again.
        if (!inlier && p.model != nullptr) p.model->used = false;
        if (inlier)
            ++kept;
        else
            p.bestCandidate = -1;
    }
    return kept;
}

// Compares squared distances between camera centres, which order the same way as the distances.
// Inactive keyframes are skipped, the lower index wins a tie, and 0 is returned when none is
// active.
int32_t pymObjectTrackingLite::SelectNearestKeyframe() const {
    const double* centre = m_currentPose->CameraCentre();
    int32_t best = 0;
    double bestDistance = 0.0;
    bool found = false;
    for (int32_t i = 0; i < GetKeyframeCount(); ++i) {
        const zeDOZ_Keyframe& keyframe = *m_slots[size_t(i)].keyframe;
        if (!keyframe.IsActive()) continue;
        const double* other = keyframe.GetPose().CameraCentre();
        const double d = (centre[0] - other[0]) * (centre[0] - other[0]) +
                         (centre[1] - other[1]) * (centre[1] - other[1]) +
                         (centre[2] - other[2]) * (centre[2] - other[2]);
        if (!found || d < bestDistance) {
            best = i;
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

}  // namespace ZE
