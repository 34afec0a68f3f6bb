// The light tracker's panoramic targets: the scene around a camera that only
// turns, followed against a spherical panorama map that grows while the view
// is steady. The map's points and picture live in the keyframe of slot 0.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/pymItfFeatureDetector.h"
#include "Tracker/DOZ/TrackerLite/pymKLTEngine.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zePyramidLevels.h"

namespace ZE {

namespace {

// Map points lie on a sphere of this radius around the camera.
constexpr double kMapRadius = 200.0;
// A started map may grow at once; after a matching the view must stay steady first.
constexpr int32_t kSteadyFrames = 30;
constexpr double kMatchingThreshold = 10.0;
constexpr int32_t kMatchingSquaredThreshold = 25;
constexpr int32_t kMatchingInliers = 16;
constexpr float kSteadyDisplacement = 8.0f;
constexpr int32_t kSteadyInliers = 20;
// The target stays tracked above this many inliers.
constexpr int32_t kTrackedInliers = 14;
// Map points per visible cell searched in each frame.
constexpr int32_t kPointsPerCell = 2;
constexpr int32_t kFollowChrono = 1, kFirstPoseChrono = 2, kMapChrono = 4, kSecondPoseChrono = 6;

void anglesOf(const pymProjectivePose& pose, double p[6]) {
    pose.GetPoseAsAngles(p[3], p[4], p[5], p[0], p[1], p[2]);
}

}  // namespace

void pymObjectTrackingLite::buildPanorama(const zecTrackingContext& context, int32_t target) {
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const zesPanoramaTrackingKeys& keys = *section.GetPanoramaTrackingConfig();
    m_launchPanoramic = section.GetTargetTrackingConfig()->LaunchPanoramicTracking;
    const double degree = CV_PI / 180.0;
    m_pixelAngle = keys.PixelAngle * degree;
    const double width = keys.AngleWidth * degree, height = keys.AngleHeight * degree;
    const int32_t bucket = keys.BucketSize;
    m_panoramaSize = m_pixelAngle > 0.0 ? cv::Size(int32_t(width / m_pixelAngle), int32_t(height / m_pixelAngle))
                                        : cv::Size();
    // A panorama of no cell (or of a size no memory holds) cannot be built.
    if (bucket <= 0 || m_panoramaSize.width < bucket || m_panoramaSize.height < bucket ||
        double(m_panoramaSize.width) * m_panoramaSize.height > 1e8) {
        ZE_LOG_WARNING(trackerText("ERR_PARAM_CONFIG_FILE"), "PixelAngle", "PANORAMA_TRACKING");
        m_state = STATE_OFF;
        return;
    }
    m_panoramaCells = cv::Size(m_panoramaSize.width / bucket, m_panoramaSize.height / bucket);
    m_panoramaAngles = cv::Point2d(width, height);
    const int32_t r = int32_t(std::lround(std::sqrt(2.0) * m_correlationWindow));
    m_windowDiagonal = r % 2 == 0 ? r + 1 : r + 2;
    m_mapCandidates.reserve(size_t(m_panoramaCells.area()) * kPointsPerCell);
    m_mapFeatures = pymMatchObservationSet(kPanoramicCapacity);
    m_newMapPoints = pymMatchObservationSet(kPanoramicCapacity);
    startPanorama();
}

void pymObjectTrackingLite::startPanorama() {
    m_panorama = std::make_unique<pymPanoramaMap>(m_panoramaCells.width, m_panoramaCells.height, m_pixelAngle,
                                                  m_panoramaAngles.x, m_panoramaAngles.y);
    // The map's view: the tracker's camera at the centre, looking along +z.
    pymProjectivePose centre(*m_currentPose);
    centre.SetRotationIdentity();
    centre.ClearTranslation();
    auto map = std::make_unique<zeDOZ_Keyframe>(cv::Mat::zeros(m_panoramaSize, CV_8UC1), centre, 0,
                                                kPanoramicCapacity);
    map->BuildGrid(m_panoramaCells.width, m_panoramaCells.height);
    placeOwnKeyframe(std::move(map));
    // Nothing followed may point into a former map.
    m_keyframeMatches.Clear();
    m_currentSet.Clear();
    m_mapStarted = false;
    m_mapFrames = 0;
}

bool pymObjectTrackingLite::InitializeByMatching() {
    if (!m_launchPanoramic || !m_panorama || m_currentImage == nullptr) return false;
    zeDOZ_Keyframe* map = GetKeyframe(0);
    if (map == nullptr || map->GetGrid() == nullptr) return false;
    pymMatchObservationSet& points = map->GetPoints();
    m_currentSlot = 0;
    if (!m_mapStarted) {
        points.ResetAll();
        points.Clear();
        m_currentPose->CopyRotationTranslation(map->GetPose());
        m_currentPose->UpdateCameraCentre();
        m_panorama->ComputeVisibleCells(m_panoramaSize, *m_currentPose);
        DetectFeaturesSingleLevel(nullptr, nullptr);
        m_panorama->SelectNewPoints(*m_currentPose, m_currentSet, m_newMapPoints, m_panoramaSize);
        // A frame too plain to follow starts no map: the next one may.
        if (m_newMapPoints.Count() <= kTrackedInliers) return false;
        extendMap(*map);
        // The points are followed from where this frame shows them.
        m_keyframeMatches.Clear();
        for (int32_t i = 0; i < points.Count(); ++i) {
            pymMatchObservation& point = points[i];
            pymMatchObservation& followed = m_keyframeMatches.AddPoint3D(point.u2, point.v2, point.X, point.Y, point.Z);
            followed.used = true;
            followed.state = 2;
            followed.source = followed.model = &point;
            followed.weight = 1.0;
        }
        m_mapStarted = true;
        m_mapFrames = kSteadyFrames + 1;
        return true;
    }
    DetectFeaturesSingleLevel(nullptr, nullptr);
    points.ResetAll();
    m_currentSet.ResetAll();
    points.statisticsComputed = false;
    m_currentSet.statisticsComputed = false;
    m_correlation.CorrelatePatches(points, *m_currentImage, m_currentSet, *map->GetGrid(), false);
    for (int32_t i = 0; i < m_currentSet.Count(); ++i) {
        pymMatchObservation& feature = m_currentSet[i];
        if (feature.used) feature.model = feature.source;
    }
    DrawDebug("init match", *m_currentImage, m_currentSet);
    m_keyframeMatches.CopyFlagged(m_currentSet);
    double pan = 0.0, tilt = 0.0;
    m_panorama->EstimateRotation(m_keyframeMatches, *m_currentPose, pan, tilt);
    const double start[6] = {-tilt, pan, 0.0, 0.0, 0.0, 0.0};
    estimate(m_keyframeMatches, kMatchingThreshold, start, *m_currentPose);
    m_currentPose->UpdateCameraCentre();
    const int32_t inliers = CountInliers(m_keyframeMatches, *m_currentPose, kMatchingSquaredThreshold);
    if (m_debugMode) std::printf("inlier nb init %d\n", int(inliers));
    // Only the inliers are followed into the next frame.
    m_trackedSet.CopyFlagged(m_keyframeMatches);
    m_keyframeMatches.CopyFlagged(m_trackedSet);
    m_mapFrames = 0;
    if (m_predictor) m_predictor->Clear();
    return inliers >= kMatchingInliers;
}

bool pymObjectTrackingLite::trackMap(const zecPyramidLevels& previous, const zecPyramidLevels& current) {
    zeDOZ_Keyframe* map = GetKeyframe(0);
    if (m_currentImage == nullptr || m_previousImage == nullptr || map == nullptr || !m_mapStarted) return false;
    m_currentSlot = 0;
    std::swap(m_currentPose, m_previousPose);
    m_currentPose->CopyRotationTranslation(*m_previousPose);
    m_currentPose->UpdateCameraCentre();
    pymMatchObservationSet& points = map->GetPoints();
    for (int32_t i = 0; i < points.Count(); ++i) points[i].used = false;
    m_currentSet.Clear();
    m_workSet.Clear();

    // The points of the last frame followed into this one.
    startChrono(kFollowChrono);
    m_klt->TrackOwn(*m_previousImage, *m_currentImage, previous.level.data(), current.level.data(),
                    m_keyframeMatches, m_workSet, m_correlationWindow);
    for (int32_t i = 0; i < m_workSet.Count(); ++i) {
        const pymMatchObservation& tracked = m_workSet[i];
        pymMatchObservation& kept = m_currentSet.AddPoint3D(tracked.u, tracked.v, tracked.X, tracked.Y, tracked.Z);
        kept.used = true;
        kept.state = tracked.state;
        kept.source = tracked.source;
        kept.model = tracked.model;
        kept.weight = 1.0;
        if (tracked.source != nullptr) {
            kept.matchedU = tracked.source->u;
            kept.matchedV = tracked.source->v;
        }
    }
    stopChrono(kFollowChrono);
    PrintStepTime("(time) - Recursive Matching ", kFollowChrono);

    // A first rotation from them.
    startChrono(kFirstPoseChrono);
    double T1 = m_threshold1, T2 = m_threshold2;
    double start[6];
    anglesOf(*m_previousPose, start);
    float displacement = 0.0f;
    int32_t inliers = 0;
    if (m_currentSet.Count() >= m_failureThreshold) {
        int32_t du = 0, dv = 0;
        displacement = ComputeDisplacement(m_currentSet, du, dv);
        T1 += displacement;
        T2 += displacement;
        if (displacement > kSteadyDisplacement) {
            // The view turned by the most frequent shift: about y across, about x down.
            const double a = std::atan2(double(du), m_previousPose->Fx());
            const double b = std::atan2(double(dv), m_previousPose->Fy());
            const cv::Matx33d across(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
            const cv::Matx33d down(1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b));
            const cv::Matx33d turned = down * across * cv::Matx33d(m_previousPose->Rotation());
            pymProjectivePose corrected(*m_previousPose);
            corrected.SetRotationTranslation(turned.val, m_previousPose->Translation());
            anglesOf(corrected, start);
        }
        estimate(m_currentSet, T1, start, *m_currentPose);
        inliers = CountInliers(m_currentSet, *m_currentPose, int32_t(T1 * T1));
        if (m_debugMode) {
            double p[6];
            anglesOf(*m_currentPose, p);
            std::printf("nombre d inlier recursif : %d (%f %f %f)\n", int(inliers), p[0], p[1], p[2]);
        }
    }
    stopChrono(kFirstPoseChrono);
    PrintStepTime("(time) - 1st Pose Estimation", kFirstPoseChrono);

    // The map's points of the visible cells found again, and a second rotation from all.
    startChrono(kMapChrono);
    const int32_t empty = m_panorama->ComputeVisibleCells(m_panoramaSize, *m_currentPose);
    const bool steady = empty > 0 && m_mapFrames > kSteadyFrames && inliers > kSteadyInliers &&
                        displacement < kSteadyDisplacement;
    if (m_debugMode)
        std::printf(steady ? "on est assez stable pour ajouter des points\n"
                           : "on a pas ajoute de point dans la map donc classique\n");
    const int32_t matched = matchMapPoints(*map);
    if (m_debugMode) std::printf("nombre de point suivi par corr : %d\n", int(matched));
    stopChrono(kMapChrono);
    startChrono(kSecondPoseChrono);
    if (m_estimator.UsesWeights()) m_estimator.ComputeRobustWeights(m_currentSet, *m_currentPose);
    double refined[6];
    anglesOf(*m_currentPose, refined);
    estimate(m_currentSet, T2, refined, *m_currentPose);
    m_currentPose->UpdateCameraCentre();
    // As for a planar target, the kept points are counted without the
    // displacement's margin: points followed onto another view fit any
    // rotation within a margin of tens of pixels.
    inliers = CountInliers(m_currentSet, *m_currentPose, int32_t(m_threshold2 * m_threshold2));
    stopChrono(kSecondPoseChrono);
    PrintStepTime("(time) - 2nd Pose Estimation ", kSecondPoseChrono);
    if (m_debugMode) std::printf("nombre d'inliers : %d\n", int(inliers));
    DrawDebug("After Pose Estimation", *m_currentImage, m_currentSet);
    if (steady && inliers > kSteadyInliers) {
        // The frame's features in cells never filled become map points (the
        // current set holds this frame's matches: the features go apart).
        const int32_t d = m_correlationWindow / 2 + 1;
        const cv::Rect region(d, d, m_currentImage->cols - d - 1, m_currentImage->rows - d - 1);
        m_mapFeatures.Clear();
        m_detector->DetectOnLevel(*m_currentImage, &m_regionMask, m_mapFeatures, &region);
        m_panorama->SelectNewPoints(*m_currentPose, m_mapFeatures, m_newMapPoints, m_panoramaSize);
        if (m_debugMode) std::printf("certains points vont etre ajoute : %d\n", int(m_newMapPoints.Count()));
        extendMap(*map);
    }
    m_keyframeMatches.CopyFlagged(m_currentSet);
    m_mapFrames = std::min(m_mapFrames + 1, kSteadyFrames + 1);
    return inliers > kTrackedInliers;
}

int32_t pymObjectTrackingLite::matchMapPoints(zeDOZ_Keyframe& map) {
    const zecCellGrid& grid = *map.GetGrid();
    m_mapCandidates.clear();
    for (const cv::Point& cell : m_panorama->GetVisibleCells()) {
        if (cell.x >= grid.GetColumns() || cell.y >= grid.GetRows()) continue;
        const int32_t count = grid.GetCount(cell.x, cell.y);
        for (int32_t k = 0, taken = 0; k < count && taken < kPointsPerCell; ++k) {
            pymMatchObservation* point = grid.GetPoint(cell.x, cell.y, k);
            // Points followed from the last frame are not searched again.
            if (point->used) continue;
            m_mapCandidates.push_back(point);
            ++taken;
        }
    }
    m_predictedSet.Clear();
    m_workSet.Clear();
    m_warper.WarpMapPatches(*m_currentPose, m_mapCandidates.data(), int32_t(m_mapCandidates.size()), m_predictedSet,
                            m_correlationWindow, true);
    m_correlation.TrackPatches(*m_currentImage, m_predictedSet, m_workSet, 0, 1.0);
    collectMatches(0, m_currentSet, nullptr);
    return m_workSet.Count();
}

void pymObjectTrackingLite::extendMap(zeDOZ_Keyframe& map) {
    pymMatchObservationSet& points = map.GetPoints();
    // The followed points link to the map's records: the map never moves them.
    const int32_t room = points.Capacity() - 1 - points.Count();
    if (room <= 0) return;
    while (m_newMapPoints.Count() > room) m_newMapPoints.RemoveLast();
    m_panorama->AddPointsToMap(*m_currentImage, *m_currentPose, map, kMapRadius, m_newMapPoints, m_warper,
                               m_windowDiagonal);
    m_panorama->FillPanorama(map, m_warper, *m_currentPose, *m_currentImage, m_debugMode);
    if (m_debugMode) std::printf("nombre de point ajoute de la map : %d\n", int(m_newMapPoints.Count()));
}

}  // namespace ZE
