/*
 * Keeps the keyframes of one target, selects the one to compare with the live frame, and derives
 * the frame's pose from the matches. Configure lists the defined keyframes and LoadKeyframes finds
 * their features. Per frame, a choice method sets m_current, then ChooseAndMatch correlates,
 * minimises, counts inliers and decides whether the previous frame becomes an online keyframe.
 * FindRecoveryKeyframe followed by RecoverPose finds a pose without starting from an earlier one.
 * The methods share m_matches and several saved list positions, which must be corrected whenever
 * an entry is removed.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/Minimization.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObservationLists.h"
#include "Tracker/DOZ/Tracker/zeDOZ_TrackingMeasures.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"

namespace ZE {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The camera centre -Rᵀ·t of a pose.
void cameraPosition(const pymProjectivePose& pose, double out[3]) {
    // R is stored row by row, so R[i], R[3 + i] and R[6 + i] form column i, which is row i of the
    // transpose. With an identity rotation and t = (0, 0, 5) the centre is (0, 0, -5).
    const double* R = pose.Rotation();
    const double* t = pose.Translation();
    for (int i = 0; i < 3; ++i) out[i] = -(R[i] * t[0] + R[3 + i] * t[1] + R[6 + i] * t[2]);
}

double squaredDistance(const double a[3], const double b[3]) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The image in grey at the view's picture size.
void copyPicture(const cv::Mat& image, zeDOZ_TrackingView& view) {
    if (image.size() == view.Picture().size() && image.type() == CV_8UC1) {
        image.copyTo(view.Picture());
        return;
    }
    // The grey header shares the caller's pixels at first. A conversion changes the type and so
    // allocates new storage, which leaves the input image untouched. The resize keeps the view's
    // picture at its own size.
    cv::Mat grey = image;
    if (image.channels() == 3) cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    if (image.channels() == 4) cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    cv::resize(grey, view.Picture(), view.Picture().size(), 0.0, 0.0, cv::INTER_LINEAR);
}

// An angle difference brought into [-pi, pi].
double wrapAngle(double a) { return std::remainder(a, 2.0 * kPi); }

}  // namespace

zeDOZ_KeyframesManager::zeDOZ_KeyframesManager() { m_keyframes.reserve(kReservedKeyframes); }

zeDOZ_KeyframesManager::~zeDOZ_KeyframesManager() = default;

// The settings are read first, so an invalid target returns false with the present list intact. On
// success the whole list is replaced, online keyframes included.
bool zeDOZ_KeyframesManager::Configure(const zecTrackingContext& context, int32_t target) {
    if (!ReadSettings(context, target)) return false;
    const zecTargetConfig* section = context.GetMultiTargetConfig()->GetTarget(target);
    RemoveAllKeyframes();
    const zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    for (int32_t i = 0; i < keyframes.GetKeyframeCount(); ++i) {
        const zecKeyframeDefinition& definition = *keyframes.GetKeyframe(i);
        if (definition.IsAutoInitKeyframe()) continue;  // those serve the detectors only
        Entry entry;
        entry.view = std::make_unique<zeDOZ_TrackingView>(definition);
        entry.view->SetKind(KIND_OFFLINE);
        // The position in the configuration is stored because it can differ from the position in
        // the list: when definition 1 is skipped, definition 2 becomes entry 1.
        entry.definition = i;
        m_keyframes.push_back(std::move(entry));
    }
    return true;
}

// The target index is checked before a setting is changed, so a failure leaves the former settings
// in place.
bool zeDOZ_KeyframesManager::ReadSettings(const zecTrackingContext& context, int32_t target) {
    const zecMultiTargetConfig* targets = context.GetMultiTargetConfig();
    if (target < 0 || target >= targets->GetTargetCount()) {
        ZE_LOG_ERROR("Keyframes manager: no target %d\n", target);
        return false;
    }
    const zecTargetConfig* section = targets->GetTarget(target);
    const zesTargetTrackingKeys& tracking = *section->GetTargetTrackingConfig();
    const zesInitializationKeys& initialization = *section->GetInitializationConfig();
    const zesMinimizationKeys& minimization = *section->GetMinimizationConfig();
    const zecPreProcessingConfig& preprocessing = *context.GetPreProcessingConfig();

    // A text other than these two modes turns online keyframes off.
    if (tracking.OnlineKeyframesEnabled == "MODE_ROTATION") {
        m_onlineMode = ONLINE_ROTATION;
    } else if (tracking.OnlineKeyframesEnabled == "MODE_INLIERS") {
        m_onlineMode = ONLINE_INLIERS;
    } else {
        m_onlineMode = ONLINE_OFF;
    }
    m_autoDelete = tracking.AutoDeleteOnlineKeyframes;
    // The limit stays within 1 to 300, so a configured 0 still permits one online keyframe.
    m_maxOnline = std::clamp(tracking.MaxNumberOfOnlineKeyframes, 1, 300);
    m_creationThreshold = tracking.OnlineKeyframeCreationThreshold;
    m_recoveryCandidates = initialization.NumberOfFirstKeyframesToInitWith;
    m_recoverWithOffline = initialization.InitWithOfflineKfs;
    m_recoverWithOnline = initialization.InitWithOnlineKfs;
    m_switchBias = tracking.KeyframeSwitchBias;
    m_matchThreshold = tracking.FailureThresholdKMatch;
    m_poseThreshold = tracking.FailureThresholdKPoseEst;
    m_useGpu = tracking.UseGPUforBackProjection;
    m_pickNearest = tracking.PickNearestFacet;
    m_preferOffline = tracking.PreferOfflineInfo;
    m_offlineBonus = tracking.DifferenceOnOff;
    // Degrees become radians here because rotationModeDue compares this limit with angles in
    // radians.
    m_creationAngle = tracking.OnlineKeyframeCreationAngle * kPi / 180.0;
    m_creationDistance = tracking.OnlineKeyframeCreationDistance;
    m_planeWidth = tracking.PlaneWidth;
    m_planeHeight = tracking.PlaneHeight;
    m_errorTolerance = minimization.ErrorTolKF;
    m_weightMode = minimization.UseWeightOnCorrelations;
    // This must come before the renderers are configured, since they take m_width and m_height as
    // the size of their render picture.
    SetProcessingSize(preprocessing.ProcessingWidth, preprocessing.ProcessingHeight);
    m_renderers.Configure(context, target, m_width, m_height);
    m_reprojectionMode = tracking.IntegralPlanarReprojection >= 0 && tracking.IntegralPlanarReprojection <= 3
                             ? tracking.IntegralPlanarReprojection
                             : 0;
    m_switchThreshold = tracking.SwitchReprojectionModeThreshold;
    return true;
}

void zeDOZ_KeyframesManager::SetProcessingSize(int32_t width, int32_t height) {
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
}

int32_t zeDOZ_KeyframesManager::LoadKeyframes(zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& model,
                                              zecVoxelOBBTreeMesh* tree, double planeWidth, double planeHeight,
                                              const cv::Mat& mask) {
    m_planeWidth = planeWidth;
    m_planeHeight = planeHeight;
    // The index advances only when a keyframe is kept. After eraseAt the next entry has moved to
    // the same position, and stepping on would miss it.
    for (int32_t i = 0; i < GetKeyframeCount();) {
        zeDOZ_TrackingView& view = *m_keyframes[size_t(i)].view;
        if (view.Name().empty()) {
            eraseAt(i);
            continue;
        }
        bool loaded = false;
        if (!view.Picture().empty()) {
            view.SetRect(model, planeWidth, planeHeight, m_planar);
            // The object's mask is of the processing size; a keyframe picture of another size is searched whole.
            const cv::Mat& searchMask = mask.size() == view.Picture().size() ? mask : cv::Mat();
            view.Build(detector, model, tree, searchMask, m_useGpu, m_pickNearest, keyframePoints());
            loaded = view.Points().Count() > 0;
        }
        // A keyframe without a picture or without points has nothing to correlate, so it leaves
        // the list instead of being selected later.
        if (!loaded) {
            ZE_LOG_WARNING("Keyframe %d (%s): no feature could be found, the keyframe is dropped\n", i,
                           wideToUtf8(view.Name()).c_str());
            eraseAt(i);
            continue;
        }
        ZE_LOG_INFO(trackerText("INFO_KEYFRAME_LOADED"), i, wideToUtf8(view.Name()).c_str(), view.Points().Count());
        ++i;
    }
    return GetKeyframeCount();
}

zeDOZ_TrackingView* zeDOZ_KeyframesManager::GetCurrentKeyframe() const {
    // The position may be -1 after a reset, a removal or a choice without candidates, so callers
    // must handle a null result. The list owns the returned view, and the pointer ends with the
    // entry.
    if (m_current < 0 || m_current >= GetKeyframeCount()) return nullptr;
    return m_keyframes[size_t(m_current)].view.get();
}

zeDOZ_TrackingView* zeDOZ_KeyframesManager::GetKeyframe(int32_t n) const {
    return validIndex(n, "GetKeyframe") ? m_keyframes[size_t(n)].view.get() : nullptr;
}

int32_t zeDOZ_KeyframesManager::GetDefinitionIndex(int32_t n) const {
    return n >= 0 && n < GetKeyframeCount() ? m_keyframes[size_t(n)].definition : -1;
}

int32_t zeDOZ_KeyframesManager::FindKeyframeOfDefinition(int32_t definitionIndex) const {
    if (definitionIndex < 0) return kNoIndex;
    // Definitions can be skipped or dropped, so the list position cannot be computed from the
    // definition index and has to be searched for.
    for (int32_t n = 0; n < GetKeyframeCount(); ++n) {
        if (m_keyframes[size_t(n)].definition == definitionIndex) return n;
    }
    return kNoIndex;
}

int32_t zeDOZ_KeyframesManager::GetOnlineKeyframeCount() const {
    return int32_t(std::count_if(m_keyframes.begin(), m_keyframes.end(),
                                 [](const Entry& e) { return e.view->Kind() == KIND_ONLINE; }));
}

bool zeDOZ_KeyframesManager::validIndex(int32_t n, const char* operation) const {
    if (n >= 0 && n < GetKeyframeCount()) return true;
    ZE_LOG_ERROR("Keyframes manager %s: no keyframe %d (%d keyframes)\n", operation, n, GetKeyframeCount());
    return false;
}

// ---------------------------------------------------------------- choice

void zeDOZ_KeyframesManager::ChooseKeyframeByPose(const pymProjectivePose& pose) {
    // Both best positions are cleared before the shortcut for a single keyframe. In that case
    // m_bestOffline stays -1, and ChooseAndMatch makes no attempt to switch to an offline one. The
    // shortcut does not look at the active flag either.
    m_bestOnline = m_bestOffline = -1;
    if (GetKeyframeCount() == 1) {
        m_current = 0;
        return;
    }
    double position[3];
    cameraPosition(pose, position);
    double bestOnline = std::numeric_limits<double>::infinity();
    double bestOffline = std::numeric_limits<double>::infinity();
    for (int32_t n = 0; n < GetKeyframeCount(); ++n) {
        const zeDOZ_TrackingView& view = *m_keyframes[size_t(n)].view;
        if (!view.IsActive()) continue;
        double keyframePosition[3];
        cameraPosition(view.Pose(), keyframePosition);
        double distance = squaredDistance(position, keyframePosition);
        // The bias favours the keyframe in use and so prevents flicker between two close ones. It
        // is subtracted from a squared distance: with a bias of 2, a current keyframe at 9 counts
        // as 7 and still wins over another at 8.
        if (n == m_current) distance -= m_switchBias;
        // The nearest of each kind is remembered, as ChooseAndMatch may later exchange an online
        // choice for the best offline one.
        if (view.Kind() == KIND_ONLINE) {
            if (distance < bestOnline) bestOnline = distance, m_bestOnline = n;
        } else if (distance < bestOffline) {
            bestOffline = distance, m_bestOffline = n;
        }
    }
    // On equal distances the offline keyframe wins. When no keyframe is active both positions are
    // -1, and so is the current one.
    m_current = m_bestOnline != -1 && bestOnline < bestOffline ? m_bestOnline : m_bestOffline;
}

void zeDOZ_KeyframesManager::ChooseKeyframeByFacets(const zeDOZ_TrackingView& frame) {
    const std::vector<double>& areas = frame.TriangleAreas();
    // Without areas for the frame there is nothing to compare, so the present choice stays.
    if (areas.empty()) return;
    if (GetKeyframeCount() == 1) {
        m_current = 0;
        return;
    }
    double best = std::numeric_limits<double>::infinity();
    int32_t chosen = -1;
    for (int32_t n = 0; n < GetKeyframeCount(); ++n) {
        const zeDOZ_TrackingView& view = *m_keyframes[size_t(n)].view;
        const std::vector<double>& own = view.TriangleAreas();
        // The areas are compared entry by entry, which requires lists of equal length; a view with
        // another count is passed over.
        if (!view.IsActive() || own.size() != areas.size()) continue;
        double difference = 0.0;
        // The score is the sum of squared differences: areas (3, 1) against (2, 1) give 1. The
        // switch bias is therefore taken from a sum of squares here too.
        for (size_t k = 0; k < areas.size(); ++k) difference += (own[k] - areas[k]) * (own[k] - areas[k]);
        if (n == m_current) difference -= m_switchBias;
        if (difference < best) best = difference, chosen = n;
    }
    // Unlike the choice by pose, this one keeps the current keyframe when no view could be
    // compared, and it leaves the best online and offline positions alone.
    if (chosen != -1) m_current = chosen;
}

void zeDOZ_KeyframesManager::ResetChoice() { m_current = m_bestOnline = m_bestOffline = m_lastGood = -1; }

// ---------------------------------------------------------------- matching

int32_t zeDOZ_KeyframesManager::correlateKeyframe(zeDOZ_TrackingView& keyframe, zeDOZ_Correlation& correlation,
                                                  zeDOZ_TrackingView& current, const pymProjectivePose& previous,
                                                  zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& model,
                                                  zecVoxelOBBTreeMesh* tree) {
    // There are three routes: patches warped per point, the rendered keyframe with the keyframe's
    // own points, or the rendered keyframe with newly detected points. Each route fills m_matches,
    // which linkMatches and weighMatches read afterwards.
    const int32_t patch = correlation.GetPatchSize();
    // The whole-keyframe rendering warps the keyframe as the target's plane: a
    // mesh target's points take patches through their own triangles instead.
    const bool rendering = m_planar && (m_reprojectionMode == 1 || m_reprojectionMode == 2);
    // In mode 2 the features are detected on the rendered picture, so both lists handed to the
    // correlation come from pictures at about the same viewpoint.
    const bool ownFeatures = m_reprojectionMode == 2 && m_planar;
    {
        const zecChronoScope chrono(ZE_CHRONO_KEYFRAME_REPROJECTION);
        if (!rendering) {
            m_renderers.RenderPatches(previous, keyframe.Pose(), keyframe.Points(), keyframe.Picture(), patch,
                                      m_planar);
        } else {
            m_renderers.RenderKeyframe(previous, keyframe.Pose(), keyframe.Points(), keyframe, patch);
        }
        if (ownFeatures) {
            // The rendered picture's own features, on the model under the previous pose.
            const cv::Mat& rendered = m_renderers.GetRenderPicture();
            // The view is kept between frames and made again only when the render size changes.
            // Its pose is set before detection, because the features are placed on the model under
            // that pose.
            if (!m_renderedView || m_renderedView->Picture().size() != rendered.size())
                m_renderedView = std::make_unique<zeDOZ_TrackingView>(rendered.cols, rendered.rows);
            m_renderedView->Image()->copyGrayFrom(rendered);
            m_renderedView->SetPose(previous);
            m_renderedView->DetectFeatures(detector, model, tree, cv::Mat(), m_useGpu, m_pickNearest,
                                           keyframePoints());
        }
    }
    // The block above ends the scope object of the reprojection before this one starts, so the two
    // timings do not overlap.
    const zecChronoScope chrono(ZE_CHRONO_CORRELATIONS_WITH_KF);
    if (!rendering) {
        return correlation.CorrelateWithPatches(keyframe.Points(), current.Picture(), current.Points(), m_matches,
                                                true);
    }
    const cv::Mat& rendered = m_renderers.GetRenderPicture();
    if (ownFeatures)
        return correlation.CorrelateLists(rendered, m_renderedView->Points(), current.Picture(), current.Points(),
                                          m_matches, zeDOZ_Correlation::FRAME_TO_FRAME, true);
    return correlation.CorrelateLists(rendered, keyframe.Points(), current.Picture(), current.Points(), m_matches,
                                      zeDOZ_Correlation::RENDERED_KEYFRAME, true);
}

void zeDOZ_KeyframesManager::linkMatches(zecDOZ_FeaturePointList& current) {
    // Links are cleared for the whole list first, so a point without a match in this frame cannot
    // keep a pointer from an earlier one.
    for (int32_t i = 0; i < current.Count(); ++i) current[i].keyframeMatch = nullptr;
    for (const zesDOZ_CorrelationMatch& m : m_matches) {
        zecDOZ_FeaturePoint& point = *m.second;
        const zecDOZ_FeaturePoint& keyframePoint = *m.first;
        // The frame's point stores a pointer to the keyframe point, not a copy, so the list
        // holding that point must outlive the link. The model coordinates and the valid flag are
        // copied, which turns the point into a 2D-3D observation for the pose steps.
        point.keyframeMatch = m.first;
        point.X = keyframePoint.X;
        point.Y = keyframePoint.Y;
        point.Z = keyframePoint.Z;
        point.valid = keyframePoint.valid;
    }
}

void zeDOZ_KeyframesManager::weighMatches(zecMesh3D& model) {
    // A mode outside 1 to 3 leaves the weights as they were.
    if (m_weightMode < 1 || m_weightMode > 3) return;
    double radius = 0.0;
    if (m_weightMode != 2) {
        zesBoundingBox box;
        model.getBoundingBox(&box);
        const double dx = box.maximum[0] - box.minimum[0], dy = box.maximum[1] - box.minimum[1],
                     dz = box.maximum[2] - box.minimum[2];
        // Half the diagonal of the model's bounding box serves as its radius. Mode 2 does not use
        // it and so skips the box.
        radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    for (const zesDOZ_CorrelationMatch& m : m_matches) {
        zecDOZ_FeaturePoint& p = *m.first;
        const double distance = std::sqrt(p.X * p.X + p.Y * p.Y + p.Z * p.Z);
        // The factor grows towards 1 with the point's distance from the model origin. For radius 3
        // and distance 10 it is exp(-0.1), about 0.905, so mode 1 gives 1.905 and mode 3 gives
        // 0.905 times the base weight. A point at the origin gets 0, which avoids a division by
        // zero.
        const double g = distance > 0.0 ? std::exp(-radius / (3.0 * distance)) : 0.0;
        if (m_weightMode == 1) {
            p.weight = 1.0 + g;
        } else if (m_weightMode == 2) {
            p.weight = p.baseWeight;
        } else {
            p.weight = g * p.baseWeight;
        }
    }
}

// Correlates with the current keyframe, then links and weighs the matches. The order matters, as
// the last two steps read the m_matches that the first one fills. The weights go to the keyframe's
// side of each match, the model coordinates to the frame's side.
int32_t zeDOZ_KeyframesManager::MatchWithKeyframe(zeDOZ_Correlation& correlation, zeDOZ_TrackingView& current,
                                                  const pymProjectivePose& previous,
                                                  zecDOZ_FeaturePointDetectorITF& detector, zecMesh3D& model,
                                                  zecVoxelOBBTreeMesh* tree) {
    zeDOZ_TrackingView* keyframe = GetCurrentKeyframe();
    if (keyframe == nullptr) return ZE_FAILED;
    const int32_t count = correlateKeyframe(*keyframe, correlation, current, previous, detector, model, tree);
    linkMatches(current.Points());
    weighMatches(model);
    return count;
}

// Runs one full attempt with the current keyframe: match, optional RANSAC, minimisation, inlier
// count. It returns the inliers and reports the matches separately, because the caller judges the
// two against different thresholds.
int32_t zeDOZ_KeyframesManager::matchAndMinimize(const zesDOZ_KeyframeTools& tools,
                                                 const zesDOZ_RansacSettings* ransac, zeDOZ_TrackingView& current,
                                                 zeDOZ_TrackingView& previous, int32_t& matchCount) {
    matchCount = std::max(
        MatchWithKeyframe(tools.correlation, current, previous.Pose(), tools.detector, tools.model, tools.tree), 0);
    // The threshold itself is not enough: with 10, at least 11 matches are needed. Below that the
    // minimisation is skipped and the frame's pose is not estimated.
    if (matchCount <= m_matchThreshold) return 0;
    tools.observations.FillKeyframeMatches(current.Points());
    // The previous pose is the default start; RANSAC can replace part of it below.
    m_startPose.Assign(previous.Pose());
    if (ransac != nullptr && ransac->enabled) {
        tools.ransac.SetRecords(tools.observations.KeyframeMatches(), tools.observations.KeyframeMatchCount());
        tools.ransac.SetInlierThreshold(ransac->threshold2);
        tools.ransac.SetIterationLimit(ransac->iterations);
        int32_t inliers = 0;
        {
            const zecChronoScope chrono(ZE_CHRONO_RANSAC_FIRST_POSE_EST);
            inliers = tools.ransac.Run();
        }
        double R[9], t[3];
        tools.ransac.GetBestPose(R, t);
        tools.ransacPose.SetRotationTranslation(R, t);
        // The model origin under both poses, in the previous pose's camera.
        const pymProjectivePose& p = previous.Pose();
        const double* tp = p.Translation();
        // The comparison needs more than 10 inliers and positive depths, since both origins are
        // divided by their depth.
        if (inliers > 10 && t[2] > 0.0 && tp[2] > 0.0) {
            // The shift of the projected origin is measured in pixels: with Fx = 500, t = (0.1, 0,
            // 2) and a previous origin at (0, 0, 2), du is 500 * 0.05 = 25.
            const double du = p.Fx() * (t[0] / t[2] - tp[0] / tp[2]);
            const double dv = p.Fy() * (t[1] / t[2] - tp[1] / tp[2]);
            // A large shift means the previous pose is a poor start. The sideways position then
            // comes from RANSAC, while the rotation and depth stay those of the previous pose.
            if (std::hypot(du, dv) > m_errorTolerance) m_startPose.SetTranslation(t[0], t[1], tp[2]);
        }
    }
    tools.minimization.SetPointObservations(tools.observations.KeyframeMatches(),
                                            tools.observations.KeyframeMatchCount());
    {
        const zecChronoScope chrono(ZE_CHRONO_MINIMIZATION_STEP1);
        tools.minimization.StepKeyframe(current.Pose(), m_startPose);
    }
    // The minimisation has changed the pose, so the centre derived from it is refreshed before the
    // inliers are counted with that pose.
    current.Pose().UpdateCameraCentre();
    const zecChronoScope chrono(ZE_CHRONO_OUTLIER_DETECTION_KF);
    return current.Points().CountKeyframeInliers(current.Pose(), tools.correlation.GetKeyframeReprojectionThreshold());
}

// Estimates the pose of one frame with the keyframe already chosen and records success or failure.
// It writes result.poseValid only on failure, so the caller has to set it to true beforehand. The
// online decision comes last because it needs the final inlier count and may replace the frame's
// pose.
int32_t zeDOZ_KeyframesManager::ChooseAndMatch(const zesDOZ_KeyframeTools& tools, const zesDOZ_RansacSettings& ransac,
                                               zeDOZ_TrackingView& current, zeDOZ_TrackingView& previous,
                                               zesDOZ_KeyframeFailures& failures, zesDOZ_KeyframeStepResult& result) {
    ++m_frameCounter;
    int32_t matchCount = 0;
    int32_t inliers = 0;
    const zeDOZ_TrackingView* keyframe = GetCurrentKeyframe();
    // This branch depends on m_bestOffline from ChooseKeyframeByPose. The attempts in it pass no
    // RANSAC settings and so start from the previous pose unchanged.
    if (m_preferOffline && keyframe != nullptr && keyframe->Kind() == KIND_ONLINE && m_bestOffline != -1) {
        // An online keyframe that matches weakly gives way to the best offline one when that one matches.
        const int32_t online = m_current;
        inliers = matchAndMinimize(tools, nullptr, current, previous, matchCount);
        // With a pose threshold of 20 and a bonus of 10, an online keyframe with 25 inliers is
        // good enough for a pose but still makes the offline one be tried.
        if (inliers < m_poseThreshold + m_offlineBonus) {
            m_current = m_bestOffline;
            int32_t offlineMatches = 0;
            const int32_t offlineInliers = matchAndMinimize(tools, nullptr, current, previous, offlineMatches);
            // The offline keyframe is accepted by its number of matches; its inliers are not
            // compared with those of the online one.
            if (offlineMatches > m_matchThreshold) {
                inliers = offlineInliers;
                matchCount = offlineMatches;
            } else {
                m_current = online;
                // The offline attempt has overwritten m_matches and the links of the frame's
                // points, so going back to the online keyframe requires matching again rather than
                // restoring its earlier inlier count.
                inliers = matchAndMinimize(tools, nullptr, current, previous, matchCount);
            }
        }
    } else {
        inliers = matchAndMinimize(tools, &ransac, current, previous, matchCount);
    }
    // The reference is taken after a possible switch, so the movement tested in onlineDecision is
    // measured from the keyframe finally used.
    if (m_onlineMode == ONLINE_ROTATION && GetCurrentKeyframe() != nullptr)
        takeReferenceValues(GetCurrentKeyframe()->Pose());
    if (const zeDOZ_TrackingView* chosen = GetCurrentKeyframe())
        recordKeyframeChoice(m_current, chosen->Points().Count(), matchCount, inliers);

    if (inliers < m_poseThreshold) {
        // On failure the frame takes over the previous pose, which gives the next frame a usable
        // start instead of a poorly supported estimate.
        current.Pose().CopyRotationTranslation(previous.Pose());
        failures.thisFrame = true;
        result.poseValid = false;
        ++failures.consecutive;
    } else {
        failures.thisFrame = false;
        failures.consecutive = 0;
    }
    result.matchCount = matchCount;
    result.inliers = inliers;
    onlineDecision(inliers, previous, current, failures, tools.model);
    return inliers;
}

// ---------------------------------------------------------------- online keyframes

void zeDOZ_KeyframesManager::takeReferenceValues(const pymProjectivePose& pose) {
    double t[3], a[3];
    pose.GetPoseAsAngles(t, a);
    // The first and third translation components are stored without their sign, and
    // rotationModeDue does the same with the new pose. A move from 0.4 to -0.4 in the first
    // therefore counts as no change.
    m_reference[0] = a[2];
    m_reference[1] = std::fabs(t[0]);
    m_reference[2] = t[1];
    m_reference[3] = std::fabs(t[2]);
}

bool zeDOZ_KeyframesManager::rotationModeDue(const pymProjectivePose& pose) {
    double t[3], a[3];
    pose.GetPoseAsAngles(t, a);
    // Without the wrap, angles of 3.1 and -3.1 would differ by 6.2; with it the difference is
    // about 0.083.
    m_differences[0] = std::fabs(wrapAngle(a[2] - m_reference[0]));
    m_differences[1] = std::fabs(std::fabs(t[0]) - m_reference[1]);
    m_differences[2] = std::fabs(t[1] - m_reference[2]);
    // The angle against the angle threshold, the translations against the distance one.
    return m_differences[0] > m_creationAngle || m_differences[1] > m_creationDistance ||
           m_differences[2] > m_creationDistance;
}

// Decides whether the previous frame becomes an online keyframe. The two modes use the creation
// threshold in opposite ways: rotation mode wants more inliers than the threshold and enough
// movement, so it extends a good track, while inlier mode reacts when the inliers fall below it.
void zeDOZ_KeyframesManager::onlineDecision(int32_t inliers, zeDOZ_TrackingView& previous,
                                            zeDOZ_TrackingView& current, const zesDOZ_KeyframeFailures& failures,
                                            zecMesh3D& model) {
    bool due = false;
    if (m_onlineMode == ONLINE_ROTATION) {
        // The movement is computed outside the condition, so m_differences is refreshed even when
        // there are too few inliers.
        const bool moved = rotationModeDue(current.Pose());
        due = inliers > m_creationThreshold && moved;
    } else if (m_onlineMode == ONLINE_INLIERS) {
        due = inliers < m_creationThreshold;
    }
    if (!due) {
        m_createdLastFrame = false;
        return;
    }
    // A creation blocks the next frame. If a keyframe stays due on three frames in a row after the
    // initial waiting period, one is created on the first, none on the second, and the third may
    // create again.
    if (m_createdLastFrame || m_frameCounter < kFramesBeforeOnline) {
        m_createdLastFrame = false;
        return;
    }
    // A failure in the last frame rules the creation out, since the new keyframe would be built
    // from that frame's pose and points. The flag records success only, so a refused creation does
    // not block the next frame.
    m_createdLastFrame = !failures.lastFrame && CreateOnlineKeyframe(previous, current, model);
}

// Builds a view from points that already have model positions, without a new detection. The pose
// is set before the rectangle, the facing test and the visibility. The kind and the insertion into
// the list are left to the caller.
std::unique_ptr<zeDOZ_TrackingView> zeDOZ_KeyframesManager::makeKeyframe(const pymProjectivePose& pose,
                                                                         const zecDOZ_FeaturePointList& points,
                                                                         const cv::Mat& image, zecMesh3D& model) {
    auto view = std::make_unique<zeDOZ_TrackingView>(m_width, m_height);
    copyPicture(image, *view);
    view->SetPose(pose);
    view->Pose().UpdateCameraCentre();
    view->SetRect(model, m_planeWidth, m_planeHeight, m_planar);
    // The points whose plane faces the ray through the picture centre.
    zeVec3d origin = {0.0, 0.0, 0.0}, direction = {0.0, 0.0, 1.0};
    pose.GetViewRay(origin, direction, pose.Cx(), pose.Cy());
    view->AddFacingPoints(points, m_renderers.GetFaceCullAngle(), direction);
    view->ComputeVisibility(model, m_useGpu);
    view->SetActive(true);
    return view;
}

// Turns the previous frame, not the current one, into a keyframe. When the limit is reached it
// returns false before the frame's pose is touched.
bool zeDOZ_KeyframesManager::CreateOnlineKeyframe(zeDOZ_TrackingView& previous, zeDOZ_TrackingView& current,
                                                  zecMesh3D& model) {
    if (GetOnlineKeyframeCount() >= m_maxOnline) return false;
    Entry entry;
    entry.view = makeKeyframe(previous.Pose(), previous.Points(), previous.Picture(), model);
    entry.view->SetKind(KIND_ONLINE);
    // The current frame gives up its own estimate and takes the pose of the new keyframe.
    current.Pose().CopyRotationTranslation(previous.Pose());
    m_keyframes.push_back(std::move(entry));
    ZE_LOG_INFO(trackerText("INFO_ONLINE_KEYFRAME_LOADED"), GetOnlineKeyframeCount(),
                m_keyframes.back().view->Points().Count());
    return true;
}

// Adds a keyframe on request: the limit on online keyframes is not applied here, and m_current
// stays as it is.
int32_t zeDOZ_KeyframesManager::AddKeyframeFromFrame(const pymProjectivePose& pose,
                                                     const zecDOZ_FeaturePointList& points, const cv::Mat& image,
                                                     zecMesh3D& model) {
    Entry entry;
    entry.view = makeKeyframe(pose, points, image, model);
    // The entry is not in the list yet, hence the added 1: with two keyframes present the message
    // says 3 and the returned position is 2.
    ZE_LOG_INFO(trackerText("INFO_ONLINE_KEYFRAME_LOADED"), GetKeyframeCount() + 1, entry.view->Points().Count());
    m_keyframes.push_back(std::move(entry));
    return GetKeyframeCount() - 1;
}

int32_t zeDOZ_KeyframesManager::CreateKeyframeFromDetection(zecDOZ_FeaturePointDetectorITF& detector,
                                                            const cv::Mat& mask, const cv::Mat& image,
                                                            zecMesh3D& model, zecVoxelOBBTreeMesh* tree,
                                                            double planeWidth, double planeHeight,
                                                            const pymProjectivePose& pose) {
    // One slot is reused, so repeated detections rebuild the same keyframe instead of lengthening
    // the list. A new entry is made when the slot is unset, as after the removal of its keyframe.
    if (m_detectionSlot < 0 || m_detectionSlot >= GetKeyframeCount()) {
        Entry entry;
        entry.view = std::make_unique<zeDOZ_TrackingView>(m_width, m_height);
        entry.view->SetKind(KIND_OFFLINE);
        m_keyframes.push_back(std::move(entry));
        m_detectionSlot = GetKeyframeCount() - 1;
    }
    zeDOZ_TrackingView& view = *m_keyframes[size_t(m_detectionSlot)].view;
    copyPicture(image, view);
    view.SetPose(pose);
    view.Pose().UpdateCameraCentre();
    view.SetActive(true);
    // The rectangle and the features depend on the view's pose and picture, so both are replaced
    // before these calls.
    view.SetRect(model, planeWidth, planeHeight, m_planar);
    view.Build(detector, model, tree, mask.size() == view.Picture().size() ? mask : cv::Mat(), m_useGpu,
               m_pickNearest, keyframePoints());
    ZE_LOG_INFO(trackerText("INFO_ONLINE_KEYFRAME_LOADED"), GetOnlineKeyframeCount(), view.Points().Count());
    return m_detectionSlot;
}

// ---------------------------------------------------------------- recovery

bool zeDOZ_KeyframesManager::FindRecoveryKeyframe(zeDOZ_Correlation& correlation, zeDOZ_TrackingView& current) {
    const int32_t count = GetKeyframeCount();
    // A limit of 0 or less, or one not below the list length, means the whole list. With 10
    // keyframes and a limit of 3, positions 0 to 2 are tried.
    const int32_t candidates =
        m_recoveryCandidates <= 0 || m_recoveryCandidates >= count ? count : m_recoveryCandidates;
    int32_t best = -1, bestMatches = 0;
    // Inactive keyframes are left out, and each kind has its own setting that admits it to
    // recovery.
    auto allowed = [this](const zeDOZ_TrackingView& view) {
        if (!view.IsActive()) return false;
        return view.Kind() == KIND_ONLINE ? m_recoverWithOnline : m_recoverWithOffline;
    };
    for (int32_t n = 0; n < candidates; ++n) {
        zeDOZ_TrackingView& view = *m_keyframes[size_t(n)].view;
        if (!allowed(view)) continue;
        // The keyframe pictures are compared unwarped, since there is no current pose to render
        // them under.
        const int32_t matches = correlation.CorrelateLists(view.Picture(), view.Points(), current.Picture(),
                                                           current.Points(), m_matches,
                                                           zeDOZ_Correlation::FRAME_TO_FRAME, false);
        // The strict comparison keeps the earlier keyframe on a tie and prevents one without
        // matches from being chosen.
        if (matches > bestMatches) best = n, bestMatches = matches;
    }
    if (best == -1) return false;
    zeDOZ_TrackingView& view = *m_keyframes[size_t(best)].view;
    // m_matches holds the result of the last candidate tried, which need not be the best one. The
    // best is correlated again so that linkMatches works on its matches.
    correlation.CorrelateLists(view.Picture(), view.Points(), current.Picture(), current.Points(), m_matches,
                               zeDOZ_Correlation::FRAME_TO_FRAME, false);
    m_current = best;
    linkMatches(current.Points());
    return true;
}

int32_t zeDOZ_KeyframesManager::RecoverPose(pymProjectivePose& pose, const zecDOZ_FeaturePointList& points,
                                            zeDOZ_ObservationLists& observations, zecDOZ_RansacFit& ransac,
                                            int32_t iterations, double threshold2) {
    // The observations come from the keyframe links of the points, so FindRecoveryKeyframe must
    // have succeeded for the same points first.
    observations.FillKeyframeMatches(points);
    ransac.SetRecords(observations.KeyframeMatches(), observations.KeyframeMatchCount());
    ransac.SetInlierThreshold(threshold2);
    ransac.SetIterationLimit(iterations);
    const int32_t inliers = ransac.Run();
    // Without inliers the pose passed in stays unchanged, and the caller learns this from the
    // returned 0.
    if (inliers > 0) {
        double R[9], t[3];
        ransac.GetBestPose(R, t);
        pose.SetRotationTranslation(R, t);
        pose.UpdateCameraCentre();
    }
    return inliers;
}

void zeDOZ_KeyframesManager::KeepKeyframePoints() {
    const zeDOZ_TrackingView* keyframe = GetCurrentKeyframe();
    if (m_reprojectionMode != 2 || keyframe == nullptr) return;
    // The list is made on first use and then refilled, so in the other modes it is not allocated
    // here.
    if (!m_keptPoints) m_keptPoints = std::make_unique<zecDOZ_FeaturePointList>();
    m_keptPoints->Assign(keyframe->Points());
}

// ---------------------------------------------------------------- removal

void zeDOZ_KeyframesManager::eraseAt(int32_t n) {
    m_keyframes.erase(m_keyframes.begin() + n);
    // The saved positions must follow the shift caused by the removal. When entry 1 goes, a
    // current position of 3 becomes 2; when entry 3 itself goes, it becomes -1. A new member that
    // stores a list position has to be added here.
    for (int32_t* index : {&m_current, &m_bestOnline, &m_bestOffline, &m_detectionSlot, &m_lastGood}) {
        if (*index == n) {
            *index = -1;
        } else if (*index > n) {
            --*index;
        }
    }
}

bool zeDOZ_KeyframesManager::RemoveKeyframe(int32_t n) {
    if (!validIndex(n, "RemoveKeyframe")) return false;
    eraseAt(n);
    return true;
}

void zeDOZ_KeyframesManager::RemoveOnlineKeyframes() {
    // Going backwards, a removal shifts only entries that were already visited.
    for (int32_t n = GetKeyframeCount() - 1; n >= 0; --n) {
        if (m_keyframes[size_t(n)].view->Kind() == KIND_ONLINE) eraseAt(n);
    }
    // The first remaining keyframe becomes current, whichever one was current before. The
    // detection slot is released as well, so the next detection appends a new entry.
    m_current = GetKeyframeCount() > 0 ? 0 : -1;
    m_detectionSlot = -1;
}

void zeDOZ_KeyframesManager::RemoveOfflineKeyframes() {
    for (int32_t n = GetKeyframeCount() - 1; n >= 0; --n) {
        if (m_keyframes[size_t(n)].view->Kind() == KIND_OFFLINE) eraseAt(n);
    }
    // No keyframe is current afterwards, even if online ones remain, so a new choice has to be
    // made before matching.
    m_current = m_detectionSlot = -1;
}

void zeDOZ_KeyframesManager::RemoveAllKeyframes() {
    m_keyframes.clear();
    // Clearing the list bypasses eraseAt, so the saved positions are reset by hand.
    m_current = m_bestOnline = m_bestOffline = m_detectionSlot = m_lastGood = -1;
}

void zeDOZ_KeyframesManager::SetAllUsable() {
    for (Entry& entry : m_keyframes) entry.view->SetActive(true);
}

bool zeDOZ_KeyframesManager::SetKeyframeUsable(int32_t n, bool usable) {
    if (!validIndex(n, "SetKeyframeUsable")) return false;
    // This changes the flag alone: a current keyframe that is switched off remains current until
    // the next choice.
    m_keyframes[size_t(n)].view->SetActive(usable);
    return true;
}

bool zeDOZ_KeyframesManager::SaveLastKeyframe(const std::wstring& path, const std::wstring& imageName,
                                              const std::wstring& folder) {
    if (m_keyframes.empty()) {
        ZE_LOG_ERROR("Keyframes manager: no keyframe to save\n");
        return false;
    }
    // The last entry is saved whatever its kind; it is the one appended most recently.
    return m_keyframes.back().view->Save(path, imageName, folder);
}

// ---------------------------------------------------------------- views of definitions

void zeDOZ_KeyframesManager::EulerAnglesToMatrix(double R[9], double ax, double ay, double az) {
    // The result is Rz(az) * Ry(ay) * Rx(ax), stored row by row. The angles (pi, 0, pi) used below
    // give the diagonal (-1, 1, -1).
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    R[0] = cz * cy, R[1] = cz * sy * sx - sz * cx, R[2] = cz * sy * cx + sz * sx;
    R[3] = sz * cy, R[4] = sz * sy * sx + cz * cx, R[5] = sz * sy * cx - cz * sx;
    R[6] = -sy, R[7] = cy * sx, R[8] = cy * cx;
}

// Replaces a definition's image by a frontal view of the target plane as the target's current
// camera would see it. It returns without a change when there is no image, the camera size is not
// positive or the rendering fails.
void zeDOZ_KeyframesManager::GenerateKeyframeView(const zecTargetConfig& target, zecKeyframeDefinition& definition) {
    if (!definition.HasImage()) return;
    const zesCameraBaseParameters& camera = target.GetKeyframeManagerConfig()->GetCamera().current;
    if (camera.width <= 0 || camera.height <= 0) return;
    // With the same camera the pose remains valid, so adjusting the image size is enough.
    if (IsSameCamera(&definition.camera, &camera)) {
        definition.ResizeImageTo(camera.width, camera.height);
        return;
    }
    const double planeWidth = target.GetTargetTrackingConfig()->PlaneWidth;
    const double planeHeight = target.GetTargetTrackingConfig()->PlaneHeight;
    // Fronto-parallel, the plane centred on the principal point and fitting the picture.
    double R[9];
    EulerAnglesToMatrix(R, kPi, 0.0, kPi);
    // The larger of the two distances makes the whole plane fit. With fx = fy = 500, a 640 by 480
    // picture and a 10 by 10 plane they are 7.81 and 10.42; at 10.42 the plane covers 480 by 480
    // pixels.
    const double distance = std::max(camera.fx * planeWidth / camera.width, camera.fy * planeHeight / camera.height);
    const double t[3] = {0.0, 0.0, distance};

    zecKfRenderPlaneCPU renderer;
    pymProjectivePose input;
    input.SetCameraParameters(definition.camera);
    input.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
    renderer.SetInputCameraAndPose(input);
    renderer.SetInputImage(definition.GetImage());
    renderer.SetPlaneSize(planeWidth, planeHeight);
    pymProjectivePose output;
    output.SetCameraParameters(camera);
    output.SetRotationTranslation(R, t);
    renderer.SetCameraAndPose(output);
    renderer.SetOutputSize(camera.width, camera.height);
    renderer.Prepare();
    // The picture starts black, so pixels the renderer does not write have a defined value.
    cv::Mat rendered(camera.height, camera.width, CV_8UC1, cv::Scalar(0));
    if (!renderer.Render(true, &rendered)) return;
    // Image, pose and camera are replaced together, after the rendering has succeeded, because the
    // new image is described only by the new pose and camera.
    definition.SetImage(rendered);
    definition.SetRotation(R);
    definition.SetTranslation(t);
    definition.SetCameraParameters(camera);
}

}  // namespace ZE
