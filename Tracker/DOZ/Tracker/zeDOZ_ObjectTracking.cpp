/*
 * Follows one target through a video as a state machine: detection or keyframe recovery finds it,
 * and frame steps then keep it. For each frame the current pose and points become the previous
 * ones, a motion prediction widens the search region, features are detected, EstimatePose matches
 * them with a keyframe and with the previous frame, and EndFrame settles the state. Planar poses
 * are further judged by their matches, their turn and the picture itself. Current points hold raw
 * pointers into keyframe points, so those links must be cleared before keyframes are removed or
 * replaced.
 */
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/Minimizer/Minimization.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeFaceDetector.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zePlanarTexturedRectangleDetector.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePointDetectors.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KLTTracker.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {

namespace {

constexpr const char* kCriticalTitle = "CRITICAL ERROR KELVRA";

// Both planar types count, because Initialize turns an automatic target into a plain planar one
// when no keyframe serves its detection; the plane model and the pose checks apply to either.
bool isPlanar(int32_t type) {
    return type == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET || type == zesTargetTrackingKeys::PLANAR_TARGET;
}

// From this predicted blur (frame pixels) on, the smear takes the corners the steps match;
// from the lesser one on it shifts them enough to lose the target, which the blurred-frame
// alignment then keeps.
constexpr double kSmearingBlur = 8.0, kShiftingBlur = 4.0;

// The largest turn (degrees) of a followed pose away from the rotation its last two poses
// predict, or from its last one: matches shifted by a motion blur can pull the pose that far
// off while still agreeing with each other. A target may turn fast, but hardly faster from
// one frame to the next; nor, once lost, by more than this a frame from its last followed pose.
constexpr double kLargestTurn = 8.0;

// How far (pixels) a followed target's keyframe matches lie off: the matched points
// reproject to 0.4-1 pixel, and the prediction and the turn check vouch for the pose too.
constexpr double kFollowedMatchError = 0.75;

// The pose moved parallel to the image plane so that its origin's image moves by (du, dv) pixels.
void shiftOriginImage(pymProjectivePose& pose, double du, double dv) {
    // At depth Z a shift of du pixels is du * Z / fx in model units: 10 pixels at depth 500 with a
    // focal length of 800 give 6.25. The depth and rotation stay, so only the origin is sure to
    // move by exactly (du, dv).
    const double* t = pose.Translation();
    pose.SetTranslation(t[0] + du * t[2] / pose.Fx(), t[1] + dv * t[2] / pose.Fy(), t[2]);
}

// Any other model: a mesh found again and followed through its keyframes.
bool isMesh(int32_t type) { return type == zesTargetTrackingKeys::UNDEFINED_TARGET; }

bool isKnownType(int32_t type) {
    return isPlanar(type) || type == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET ||
           type == zesTargetTrackingKeys::UNDEFINED_TARGET;
}

void warnTargetType() { ZE_LOG_WARNING(trackerText("ERR_PARAM_CONFIG_FILE"), "TargetType", "TARGET_TRACKING"); }

// Method of the MINIMIZATION key TrackingMethod.
int32_t methodOfKey(int32_t value) {
    switch (value) {
        case 0: return zeDOZ_ObjectTracking::KEYFRAMES_ONLY;
        case 1: return zeDOZ_ObjectTracking::PREVIOUS_ONLY;
        case 2: return zeDOZ_ObjectTracking::KEYFRAMES_THEN_PREVIOUS;
        case 3: return zeDOZ_ObjectTracking::WITH_JOINT_STEP;
        // An unknown key value falls back to the same method as key 2.
        default: return zeDOZ_ObjectTracking::KEYFRAMES_THEN_PREVIOUS;
    }
}

// The threshold is squared here because the RANSAC is given squared pixel distances: 3 pixels
// become 9.
zesDOZ_RansacSettings ransacSettings(bool on, double threshold, int32_t iterations) {
    return {on, threshold * threshold, iterations};
}

// The pose one frame after `last` when the camera keeps the motion it made from `before` to `last`.
void extrapolatePose(const pymProjectivePose& before, const pymProjectivePose& last, pymProjectivePose& out) {
    // With X1 = M * X0 + d between the two poses, M is R1 * R0^T and d is t1 - M * t0; applying
    // the same motion to the last pose gives M * t1 + d, which is the expression for t. Without a
    // turn it is plain extrapolation: depths of 100 and 110 predict 120.
    const cv::Matx33d R0(before.Rotation()), R1(last.Rotation());
    const cv::Vec3d t0(before.Translation()), t1(last.Translation());
    const cv::Matx33d motion = R1 * R0.t();
    const cv::Matx33d R = motion * R1;
    const cv::Vec3d t = motion * (t1 - t0) + t1;
    out.SetRotationTranslation(R.val, t.val);
}

// An accumulated weight moved by a step, kept within 1 and 10.
double moveWeight(double weight, double step) { return std::clamp(weight + step, 1.0, 10.0); }

bool hasAutoInitKeyframe(const zecTargetConfig& target) {
    const zecKeyframeManagerConfig& keyframes = *target.GetKeyframeManagerConfig();
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
        if (keyframes.GetKeyframe(k)->detectorParams.IsAutoInitKeyframe) return true;
    }
    return false;
}

}  // namespace

zeDOZ_ObjectTracking::zeDOZ_ObjectTracking() {
    // A half turn about the x axis at depth 20, so that the pose is usable, with the origin in
    // front of the camera, before any pose has been found.
    const double halfTurn[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1}, t[3] = {0, 0, 20};
    m_current.Pose().SetRotationTranslation(halfTurn, t);
    m_correlationMatches.reserve(zecDOZ_FeaturePointList::kCapacity);
}

zeDOZ_ObjectTracking::~zeDOZ_ObjectTracking() = default;

// The order of the steps matters. The keys and the model come first, then the own mask and the
// detector, because loading the keyframes needs all of them; the camera is set on the poses before
// the minimiser and the RANSAC take it from there. It returns false only for a target index out of
// range; a model that cannot be made goes to ZE_FATAL instead.
bool zeDOZ_ObjectTracking::Initialize(const zecTrackingContext& context, int32_t target,
                                      zecObjectDetectionManager* shared) {
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    if (target < 0 || target >= targets.GetTargetCount()) {
        ZE_LOG_ERROR("Target %d does not exist (%d targets)", target, targets.GetTargetCount());
        return false;
    }
    const zecTargetConfig& section = *targets.GetTarget(target);
    const zecTargetTrackingConfig& tracking = *section.GetTargetTrackingConfig();
    m_targetName = utf8ToWide(section.TargetName);

    m_targetType = tracking.TargetType;
    const bool trackingInit = context.GetGlobalConfig()->DoTrackingInit;
    switch (m_targetType) {
        case zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET:
            // Without a keyframe meant for automatic initialisation there is nothing for the
            // detection to recognise, so the target is handled as a plain planar one and found
            // through keyframe recovery.
            if (hasAutoInitKeyframe(section)) {
                m_state = STATE_DETECTION;
            } else {
                m_state = STATE_RECOVERY;
                m_targetType = zesTargetTrackingKeys::PLANAR_TARGET;
            }
            break;
        case zesTargetTrackingKeys::FACE_AUTOINIT_TARGET: m_state = STATE_DETECTION; break;
        default:
            if (!isKnownType(m_targetType)) {
                warnTargetType();
                m_targetType = zesTargetTrackingKeys::UNDEFINED_TARGET;
            }
            // With DoTrackingInit off the target starts in STATE_OFF and is not looked for until
            // the state is changed.
            m_state = trackingInit ? STATE_RECOVERY : STATE_OFF;
            break;
    }
    m_previousState = m_state;

    readTrackingKeys(context, target);
    buildModel(context, target);
    UpdateExclusionRectangles(context, target);
    createDetector(tracking.FeatureDetectorType);
    m_detector->Configure(context, target);
    m_correlation.Configure(context, target);
    const zesCorrelationKeys& correlation = *section.GetCorrelationConfig();
    m_maxDisparityU = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityU : 15;
    m_maxDisparityV = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityV : 15;
    m_useKLT = tracking.UseKLTRecursiveTracking;
    if (!m_klt) m_klt = std::make_unique<zeDOZ_KLTTracker>();
    m_klt->Configure(context, target);
    // The KLT tracker writes its observations straight into the buffer of m_matches, where
    // trackKLT reads them back. The buffer must therefore be reserved before its address is handed
    // over.
    m_matches.ReserveKLT(zeDOZ_KLTTracker::kMaxPoints);
    m_klt->SetObservations(m_matches.KLTObservations(), m_matches.KLTCapacity());
    m_kltReady = false;
    createKeyframes(context, target);

    const zesScaledCameraParameters& camera = section.GetKeyframeManagerConfig()->GetCamera();
    // The current and previous poses share one camera, since many steps compare where both project
    // the same point, in pixels.
    m_current.Pose().SetIntrinsics(camera);
    m_previous.Pose().SetIntrinsics(camera);
    // The minimiser is built from the current pose, so this must come after that pose has received
    // its intrinsics.
    m_minimization = std::make_unique<zeDOZ_Minimization>(m_current.Pose());
    m_minimization->Configure(context, target);
    const pymProjectivePose& pose = m_current.Pose();
    m_ransac.SetCamera(pose.Fx(), pose.Fy(), pose.Cx(), pose.Cy());
    m_ransacPose = pose;
    readPoseFitKeys(section);

    CreatePointingDetection(context, target);
    createDetectionManager(context, target, shared);
    if (m_targetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
        m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET) {
        // Only the two automatic types lock from a detection, whose picture is then kept for the
        // first frame-to-frame match; for other types the image stays empty.
        const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
        m_detectionImage.createGray(pre.ProcessingWidth, pre.ProcessingHeight);
    } else {
        m_detectionImage.initEmpty();
    }
    m_useDetectionImage = false;
    m_detectedIndex = -1;
    m_failures = zesDOZ_KeyframeFailures();
    m_followedFrames = 0;
    // EndFrame switches between this mode and mode 0 by how much of the frame the target fills, so
    // the configured one is remembered here.
    m_savedReprojectionMode = m_keyframes->GetReprojectionMode();
    return true;
}

void zeDOZ_ObjectTracking::createKeyframes(const zecTrackingContext& context, int32_t target) {
    m_keyframes = std::make_unique<zeDOZ_KeyframesManager>();
    m_keyframes->Configure(context, target);
    if (isPlanar(m_targetType)) m_keyframes->SetPlanar(true);
    // A non-planar target configured without a model file has no mesh. Its keyframes are then not
    // loaded, and the steps that need the mesh return early.
    if (m_model) {
        m_keyframes->LoadKeyframes(*m_detector, *m_model, m_tree.get(), m_planeWidth, m_planeHeight,
                                   m_ownMask.GetMask());
    }
    keepPictureReference(context, target);
}

void zeDOZ_ObjectTracking::keepPictureReference(const zecTrackingContext& context, int32_t target) {
    const zecKeyframeManagerConfig& keyframes =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetKeyframeManagerConfig();
    if (!isPlanar(m_targetType) || keyframes.GetKeyframeCount() == 0) return;
    // The first keyframe, automatic initialisation's too: the tracker drops those once it locks.
    const zeDOZ_TrackingView keyframe(*keyframes.GetKeyframe(0));
    m_evidence.SetReference(keyframe.Picture(), keyframe.Pose(), m_planeWidth, m_planeHeight);
    m_pictureView.SetPicture(keyframe.Picture(), keyframe.Pose(), m_planeWidth, m_planeHeight);
    // Marks m_drawnPose as meaningless for the new picture, so the next redraw does not compare
    // the view with it.
    m_keyframeDrawn = false;
}

void zeDOZ_ObjectTracking::redrawViewKeyframe() {
    // The keyframe is drawn again once the view turned this much (degrees) or changed
    // its distance by this factor since it was drawn: corners found in views apart lie
    // a little apart on the plane, which tilts the pose. Not on a frame smeared by this
    // much motion blur (pixels) or more, nor before the motion is known (a keyframe
    // made from the lock's frame keeps that frame's blur).
    constexpr double kTurn = 10.0, kDistanceFactor = 1.15, kSmear = 3.0;
    if (!judgesPlanarPoses() || !m_pictureView.HasPicture() || !m_model || m_followedFrames < 2 ||
        std::hypot(m_predictedBlur[0], m_predictedBlur[1]) >= kSmear)
        return;
    const pymProjectivePose& pose = m_current.Pose();
    if (m_keyframeDrawn) {
        const double* t0 = m_drawnPose.Translation();
        const double* t1 = pose.Translation();
        // The ratio is tested in both directions. For a view drawn at distance 100, the keyframe
        // is drawn again from 115 upwards or from about 87 downwards, or earlier when the turn
        // reaches 10 degrees.
        const double ratio = std::hypot(t1[0], t1[1], t1[2]) / std::hypot(t0[0], t0[1], t0[2]);
        const double turn =
            zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(pose.Rotation()), cv::Matx33d(m_drawnPose.Rotation()));
        if (turn < kTurn && ratio < kDistanceFactor && ratio > 1.0 / kDistanceFactor) return;
    }
    if (!m_pictureView.Render(pose)) return;
    const cv::Mat& own = m_ownMask.GetMask();
    // The own mask limits the drawn view only when both have the same size; otherwise the rendered
    // mask is used alone, since a bitwise operation needs equal sizes.
    if (own.size() == m_pictureView.Mask().size()) {
        cv::bitwise_and(m_pictureView.Mask(), own, m_detectionMask);
    } else {
        m_pictureView.Mask().copyTo(m_detectionMask);
    }
    // The current points lose their links into the keyframe's points, which are made anew.
    ResetKeyframeCounters();
    m_keyframes->CreateKeyframeFromDetection(*m_detector, m_detectionMask, m_pictureView.View(), *m_model, m_tree.get(),
                                             m_planeWidth, m_planeHeight, pose);
    // Remembers the pose the keyframe was drawn at, not the pose of the last frame. Slow changes
    // thus add up over many frames until they reach a limit.
    m_drawnPose.Assign(pose);
    m_keyframeDrawn = true;
}

void zeDOZ_ObjectTracking::CreatePointingDetection(const zecTrackingContext& context, int32_t target) {
    // The old manager goes first, so a target whose configuration no longer asks for pointing ends
    // up without one.
    m_pointing.reset();
    if (!context.GetMultiTargetConfig()->GetTarget(target)->GetPointingDetectionConfig()->UsePointingDetection) {
        return;
    }
    m_pointing = std::make_unique<zeDOZ_PointingDetectionManager>();
    m_pointing->Configure(context, target, m_current.Pose().GetCurrentCameraParameters());
}

void zeDOZ_ObjectTracking::DestroyPointingDetection() { m_pointing.reset(); }

void zeDOZ_ObjectTracking::ConfigureMoveDetector(const zecTrackingContext& context, int32_t target, bool use) {
    m_useMoveDetector = use;
    const zecMoveDetectorConfig& move = *context.GetMultiTargetConfig()->GetTarget(target)->GetMoveDetectorConfig();
    // Init drops the learned fixed points, so applying settings while the detector is in use makes
    // it learn again.
    m_moveDetector.Init(move.NbFrameToUseForInitMoveDetection, move.FixedPointRadius, move.MinNbFixedPoint,
                        move.AreaPercentRequired, move.MaxFeatures);
}

// Takes over the mesh and rebuilds what depends on it. The tree was built for the old mesh, so it
// is released before that mesh is; the bounding box is computed before the new tree is made. The
// scales restart at 1, meaning the mesh is taken at the size it has now; a caller that scaled it
// beforehand must write the scales after this call, as buildModel does.
void zeDOZ_ObjectTracking::replaceModel(std::unique_ptr<zecMesh3D> model, uint32_t subdivisions) {
    m_tree.reset();
    m_model = std::move(model);
    m_modelScale[0] = m_modelScale[1] = m_modelScale[2] = 1.0;
    m_model->computeBoundingBox();
    m_tree.reset(LoadOrCreateVoxelOBBTreeMesh(nullptr, m_model.get(), subdivisions));
}

void zeDOZ_ObjectTracking::SetModel(const zecMesh3D& mesh) {
    // The tracker works on its own copy, because later scaling changes the vertices in place.
    replaceModel(std::make_unique<zecMesh3D>(mesh), 1);
    m_modelFromFile = false;
}

void zeDOZ_ObjectTracking::SetPlaneModel(int32_t width, int32_t height) {
    m_planeWidth = width;
    m_planeHeight = height;
    std::unique_ptr<zecMesh3D> plane = createPlaneMesh(width, height, 1, 1);
    if (!plane) ZE_FATAL(true, kCriticalTitle, "Allocation error: could not create a 3D model");
    replaceModel(std::move(plane), 10);
    m_modelFromFile = false;
}

void zeDOZ_ObjectTracking::SetModelFile(const std::wstring& path) {
    std::unique_ptr<zecMesh3D> model = loadModelMesh(path);
    if (!model) ZE_FATAL(true, kCriticalTitle, trackerText("ERR_PARAM_CONFIG_FILE"), "Model", "TARGET_TRACKING");
    replaceModel(std::move(model), 10);
    m_modelFile = path;
    m_modelFromFile = true;
}

// The two other axes are passed with their present scale, so their factor comes out as 1.
void zeDOZ_ObjectTracking::rescaleModel(int axis, double scale) {
    double scales[3] = {m_modelScale[0], m_modelScale[1], m_modelScale[2]};
    scales[axis] = scale;
    setModelScales(scales);
}

// The scales given are absolute, while the vertices already carry the old ones, so each axis is
// multiplied by the ratio: going from 2 to 3 applies 1.5. The box and the tree describe the scaled
// mesh and are rebuilt each time.
void zeDOZ_ObjectTracking::setModelScales(const double scales[3]) {
    if (!m_model) return;
    double factors[3] = {1.0, 1.0, 1.0};
    for (int axis = 0; axis < 3; ++axis) {
        // An axis at scale 0 has lost its extent: it cannot be scaled again.
        if (m_modelScale[axis] == 0.0) continue;
        factors[axis] = scales[axis] / m_modelScale[axis];
        m_modelScale[axis] = scales[axis];
    }
    m_model->scaleVertices(factors[0], factors[1], factors[2]);
    m_model->computeBoundingBox();
    m_tree.reset(LoadOrCreateVoxelOBBTreeMesh(nullptr, m_model.get(), 10));
}

void zeDOZ_ObjectTracking::SetUseGPUforBackProjection(bool on) {
    m_useGPU = on;
    m_pickingClaim.Hold(on);
    if (m_keyframes) m_keyframes->SetUseGPUforBackProjection(on);
}

// The links are cleared first because the current points refer to keyframe points that the reload
// replaces.
void zeDOZ_ObjectTracking::ReloadKeyframes() {
    ResetKeyframeCounters();
    if (m_keyframes && m_model) {
        m_keyframes->LoadKeyframes(*m_detector, *m_model, m_tree.get(), m_planeWidth, m_planeHeight,
                                   m_ownMask.GetMask());
    }
}

void zeDOZ_ObjectTracking::ResetKeyframeChoice() {
    if (!m_keyframes) return;
    // The pose is taken from the chosen keyframe before the choice is dropped; without a chosen
    // keyframe the current pose stays as it is.
    if (const zeDOZ_TrackingView* keyframe = m_keyframes->GetCurrentKeyframe()) {
        m_current.Pose().CopyRotationTranslation(keyframe->Pose());
    }
    m_keyframes->ResetChoice();
}

bool zeDOZ_ObjectTracking::AddKeyframe() {
    if (!m_keyframes || !m_model || m_current.Image() == nullptr || m_current.Picture().empty()) return false;
    m_keyframes->AddKeyframeFromFrame(m_current.Pose(), m_current.Points(), m_current.Picture(), *m_model);
    return true;
}

int32_t zeDOZ_ObjectTracking::DetectFeaturesInImage(const cv::Mat* image) {
    if (m_current.Image() == nullptr) return 0;
    // A picture passed in overwrites the current frame's own, so later steps on this frame work on
    // it too.
    if (image != nullptr) image->copyTo(m_current.Picture());
    zecDOZ_FeaturePointList& points = m_current.Points();
    const int32_t count = m_detector->Detect(m_current.Picture(), &m_ownMask, points, false);
    // The features get their model positions by projecting them back through the current pose, so
    // they are only as right as that pose.
    if (m_model) points.AssignMeshPoints(m_current.Pose(), *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    return count;
}

int32_t zeDOZ_ObjectTracking::GetCurrentKeyframeIndex() const {
    // With a detection manager the index is that of the recognised object, which numbers something
    // else than the keyframe list does.
    if (m_detectionManager != nullptr) return m_detectedIndex;
    return m_keyframes ? m_keyframes->GetCurrentKeyframeIndex() : -1;
}

int32_t zeDOZ_ObjectTracking::GetPointedArea() const { return m_pointing ? m_pointing->GetPointedArea() : -1; }

void zeDOZ_ObjectTracking::readPoseFitKeys(const zecTargetConfig& section) {
    const zecTargetTrackingConfig& tracking = *section.GetTargetTrackingConfig();
    // There are three separate fits: against the keyframe, against the previous frame and for
    // recovery. The previous-frame settings also serve the KLT step, which runs its RANSAC whether
    // or not it is enabled here.
    m_keyframeRansac =
        ransacSettings(tracking.UseP3PRansacKFPoseEst, tracking.KFPoseEstRansacThresh, tracking.KFPoseEstMaxRansacIter);
    m_previousRansac = ransacSettings(tracking.UseP3PRansacPKFPoseEst, tracking.PKFPoseEstRansacThresh,
                                      tracking.PKFPoseEstMaxRansacIter);
    const zesInitializationKeys& initialization = *section.GetInitializationConfig();
    m_recoveryMatchThreshold = initialization.InitMatchThreshold;
    m_recoveryThreshold2 = initialization.RansacInlierThreshold * initialization.RansacInlierThreshold;
    m_recoveryIterations = initialization.MaxRansacIterations;
}

// Takes over changed settings on a running target without rebuilding the model, the feature
// detector, the keyframes or the state. An index out of range is ignored.
void zeDOZ_ObjectTracking::ApplySettings(const zecTrackingContext& context, int32_t target) {
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    if (target < 0 || target >= targets.GetTargetCount()) return;
    const zecTargetConfig& section = *targets.GetTarget(target);
    readTrackingKeys(context, target);
    readPoseFitKeys(section);
    m_useKLT = section.GetTargetTrackingConfig()->UseKLTRecursiveTracking;
    m_correlation.Configure(context, target);
    const zesCorrelationKeys& correlation = *section.GetCorrelationConfig();
    m_maxDisparityU = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityU : 15;
    m_maxDisparityV = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityV : 15;
    if (m_minimization) m_minimization->Configure(context, target);
    if (m_keyframes) {
        m_keyframes->ReadSettings(context, target);
        // The mode may have changed with the settings, and EndFrame goes back to the saved one, so
        // the saved copy must follow.
        m_savedReprojectionMode = m_keyframes->GetReprojectionMode();
    }
}

void zeDOZ_ObjectTracking::ApplyFeatureSettings(const zecTrackingContext& context, int32_t target) {
    if (target < 0 || target >= context.GetMultiTargetConfig()->GetTargetCount() || !m_detector) return;
    m_detector->Configure(context, target);
    // Corners found under the old detector settings would not match those found under the new
    // ones, so the loaded keyframes are made again. The automatic types get their keyframes from a
    // detection, so nothing is reloaded for them.
    if (m_targetType != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET &&
        m_targetType != zesTargetTrackingKeys::FACE_AUTOINIT_TARGET)
        ReloadKeyframes();
    if (!m_keyframes) return;
    // Online keyframes were also made with the old settings. They are removed, after the links
    // into their points have been cleared.
    if (m_keyframes->GetOnlineKeyframeCount() > 0) {
        ResetKeyframeCounters();
        m_keyframes->RemoveOnlineKeyframes();
    }
    m_keyframes->SetCurrentKeyframeIndex(0);
}

void zeDOZ_ObjectTracking::readTrackingKeys(const zecTrackingContext& context, int32_t target) {
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const zecTargetTrackingConfig& tracking = *section.GetTargetTrackingConfig();
    m_trackingMethod = methodOfKey(section.GetMinimizationConfig()->TrackingMethod);
    // Any value other than 0 or 1 is ignored, and the method chosen before stays in force.
    if (tracking.KeyframeChoiceMethod == 0 || tracking.KeyframeChoiceMethod == 1) {
        m_keyframeChoiceMethod = tracking.KeyframeChoiceMethod;
    }
    m_maxPreviousOnly = tracking.MaxIterNbPreviousOnly;
    m_predictionMode = tracking.PredictionMode;
    m_failureThresholdP = tracking.FailureThresholdP;
    m_useGPU = tracking.UseGPUforBackProjection;
    m_pickingClaim.Hold(m_useGPU);
    m_pickNearest = tracking.PickNearestFacet;
    m_qualityAnalysis = tracking.AutoInitUseQualityAnalysis;
    m_proceedRecoOnly = tracking.ProceedRecoOnly;
    m_autoDeleteOnline = tracking.AutoDeleteOnlineKeyframes;
    m_switchReprojectionThreshold = tracking.SwitchReprojectionModeThreshold;
    m_keyframeFromCurrentFrame = section.GetAutoInitializationConfig()->InitWithCurrentFrame;
    m_errorTolKF = section.GetMinimizationConfig()->ErrorTolKF;
    m_weightMode = section.GetMinimizationConfig()->UseWeightOnCorrelations;
    // A positive frame count wins. With recognition only and a count of 0 the default number of
    // frames is used, since drawing is then the visible outcome of a detection; with neither,
    // nothing is drawn.
    if (tracking.NbFrameToDrawAutoInitObject > 0 || m_proceedRecoOnly) {
        m_drawDetection = true;
        m_framesToDraw =
            tracking.NbFrameToDrawAutoInitObject > 0 ? tracking.NbFrameToDrawAutoInitObject : kDefaultFramesToDraw;
    } else {
        m_drawDetection = false;
        m_framesToDraw = 0;
    }
    m_framesLeftToDraw = 0;

    // Switched off first, so that a section without the movement detector also turns off one left
    // from earlier settings.
    m_useMoveDetector = false;
    if (section.GetMoveDetectorConfig()->UseMovementDetector) ConfigureMoveDetector(context, target, true);
}

void zeDOZ_ObjectTracking::buildModel(const zecTrackingContext& context, int32_t target) {
    const zecTargetTrackingConfig& tracking =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    const bool planar = isPlanar(m_targetType);
    m_modelFile = tracking.Model;
    // A planar target needs no file because its mesh is made from the plane's size; any other type
    // without a file is left without a model.
    if (tracking.Model.empty() && !planar) return;
    m_planeWidth = tracking.PlaneWidth;
    m_planeHeight = tracking.PlaneHeight;
    std::unique_ptr<zecMesh3D> model;
    if (planar) {
        model = createPlaneMesh(m_planeWidth, m_planeHeight, 1, 1);
        if (!model) ZE_FATAL(true, kCriticalTitle, "Allocation error: could not create a 3D model");
    } else {
        model = loadModelMesh(tracking.Model);
        if (!model) ZE_FATAL(true, kCriticalTitle, trackerText("ERR_PARAM_CONFIG_FILE"), "Model", "TARGET_TRACKING");
    }
    m_modelFromFile = !planar;
    // The vertices are scaled before replaceModel, so the box and the tree it builds fit the final
    // size. The scales are written after it because it sets them to 1.
    model->scaleVertices(tracking.ModelScaleX, tracking.ModelScaleY, tracking.ModelScaleZ);
    replaceModel(std::move(model), 1);
    m_modelScale[0] = tracking.ModelScaleX;
    m_modelScale[1] = tracking.ModelScaleY;
    m_modelScale[2] = tracking.ModelScaleZ;
}

void zeDOZ_ObjectTracking::UpdateExclusionRectangles(const zecTrackingContext& context, int32_t target) {
    const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
    const zecTargetTrackingConfig& tracking =
        *context.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig();
    // The mask is made anew at the processing size, which also drops the rectangles excluded
    // before.
    m_ownMask.Create(pre.ProcessingWidth, pre.ProcessingHeight, 0, false);
    // Whole rectangles of four values up to the -1 that ends the list among the
    // first 16 values; none without that end.
    const float* values = tracking.ExclusionRectangles;
    constexpr int32_t kListed = zesTargetTrackingKeys::kExclusionValues - 1;
    int32_t end = 0;
    while (end < kListed && values[end] != -1.0f) ++end;
    if (end == kListed) return;
    // Values 10, 20, 30, 40, -1 give an end of 4 and one rectangle. With six values before the -1
    // the end is 6, the test r + 4 <= end fails at r = 4, and the two spare values are left out.
    for (int32_t r = 0; r + 4 <= end; r += 4) {
        m_ownMask.ExcludeRect(int32_t(values[r]), int32_t(values[r + 1]), int32_t(values[r + 2]),
                              int32_t(values[r + 3]));
    }
}

void zeDOZ_ObjectTracking::createDetector(int32_t type) {
    switch (type) {
        case 1: m_detector = std::make_unique<zecDOZ_YAPE_Detector>(); break;
        case 2: m_detector = std::make_unique<pymFastCornerDetector>(); break;
        default: m_detector = std::make_unique<zecDOZ_HarrisDetector>(); break;
    }
}

// Leaves m_detectionManager pointing either to the shared manager, which this object does not own,
// or to the one in m_ownedDetectionManager. Both are cleared first, so target types without
// detection end with a null pointer, which the callers test.
void zeDOZ_ObjectTracking::createDetectionManager(const zecTrackingContext& context, int32_t target,
                                                  zecObjectDetectionManager* shared) {
    m_ownedDetectionManager.reset();
    m_detectionManager = nullptr;
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const zecAutoInitializationConfig& autoInit = *section.GetAutoInitializationConfig();
    m_useObjectDetection = autoInit.UseObjectDetectionForAutoInit;
    if (m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET) {
        createFaceDetectionManager(section);
        return;
    }
    // A target downgraded to plain planar by Initialize stops here too, because the type has
    // already been changed by then.
    if (m_targetType != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET) return;
    if (shared != nullptr) {
        m_detectionManager = shared;
        return;
    }
    // No workers: detection runs on the tracking thread inside TryDetection.
    m_ownedDetectionManager = std::make_unique<zecObjectDetectionManager>(0);
    zecObjectDetectionManager& manager = *m_ownedDetectionManager;
    const int32_t kind =
        manager.RegisterObject(zecPlanarTexturedRectangleDetector::kKindTag,
                               zecPlanarTexturedRectangleDetector::CreateParameters, [] {
                                   return std::unique_ptr<zecObjectDetector>(new zecPlanarTexturedRectangleDetector());
                               });
    manager.RegisterObjectDefaultParameters(kind, "useGpu", autoInit.UseGpu);
    manager.RegisterObjectDefaultParameters(kind, "planeWidth", m_planeWidth);
    manager.RegisterObjectDefaultParameters(kind, "planeHeight", m_planeHeight);
    manager.SetVerbose(autoInit.VerboseComputation);
    manager.Configure(autoInit);
    manager.DefineObjects(section);
    std::wstring basePath;
    // The base path stays empty when the context has no path manager.
    if (const zecPathManager* paths = context.GetPathManager()) basePath = paths->getPath("ZEPATH_BASEPATH");
    manager.Initialize(section.GetKeyframeManagerConfig()->GetCamera(), basePath);
    m_detectionManager = &manager;
}

// The face is a single object: the parameter factory answers for object 0 and returns null for the
// others. The manager has no workers here either, so the detection runs inside the call.
void zeDOZ_ObjectTracking::createFaceDetectionManager(const zecTargetConfig& section) {
    m_useObjectDetection = true;
    m_ownedDetectionManager = std::make_unique<zecObjectDetectionManager>(0);
    zecObjectDetectionManager& manager = *m_ownedDetectionManager;
    manager.RegisterObject(
        zecFaceDetector::kKindTag,
        [](const zecTargetConfig& target, int32_t object, const zeNamedDetecParams&) {
            return object == 0 ? std::unique_ptr<zecDetecParams>(zecDetecParamFace::FromTarget(target)) : nullptr;
        },
        [] { return std::unique_ptr<zecObjectDetector>(new zecFaceDetector()); });
    manager.DefineObjects(section);
    manager.Initialize(section.GetKeyframeManagerConfig()->GetCamera(), std::wstring());
    m_detectionManager = &manager;
}

// Changes the type and the state and nothing else: the model, keyframes and detection manager stay
// as they were made. Unlike Initialize, it puts planar and mesh targets in STATE_OFF.
void zeDOZ_ObjectTracking::SetTargetType(int32_t type) {
    switch (type) {
        case zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET:
        case zesTargetTrackingKeys::FACE_AUTOINIT_TARGET: m_state = STATE_DETECTION; break;
        case zesTargetTrackingKeys::PLANAR_TARGET:
        case zesTargetTrackingKeys::UNDEFINED_TARGET: m_state = STATE_OFF; break;
        default:
            warnTargetType();
            type = zesTargetTrackingKeys::UNDEFINED_TARGET;
            m_state = STATE_OFF;
            break;
    }
    m_targetType = type;
}

void zeDOZ_ObjectTracking::SetTrackingMethod(int32_t value) { m_trackingMethod = methodOfKey(value); }

void zeDOZ_ObjectTracking::SetCurrentPoints(const zecDOZ_FeaturePointList& points) {
    m_current.Points().CopyFrom(points, true);
}

// Cuts the current points off from the keyframe. The links are raw pointers, and
// updatePointWeights writes through them, so this must run before the keyframe points they refer
// to are removed or made again. The value returned is the number of points, not of links cut.
int32_t zeDOZ_ObjectTracking::ResetKeyframeCounters() {
    zecDOZ_FeaturePointList& points = m_current.Points();
    for (int32_t i = 0; i < points.Count(); ++i) points[i].keyframeMatch = nullptr;
    return points.Count();
}

cv::Size zeDOZ_ObjectTracking::frameSize() const {
    const zesImage* frame = m_current.Image();
    // Before a frame has arrived the own mask stands in, as it has the processing size.
    return frame != nullptr ? frame->image.size() : m_ownMask.GetMask().size();
}

// The prediction goes from the poses that keepAsPrevious has just moved on, so it has to come
// second.
void zeDOZ_ObjectTracking::RecopyPreviousObject() {
    keepAsPrevious();
    predictFromMotion();
}

// Moves the history on by one frame. m_beforePrevious must take the previous pose before that is
// overwritten, since the two together give the last motion. The prediction and the alignment flags
// belong to a single frame and are cleared with it, so a stale prediction cannot steer the next
// one.
void zeDOZ_ObjectTracking::keepAsPrevious() {
    m_beforePrevious.Assign(m_previous.Pose());
    m_previous.Points().CopyFrom(m_current.Points(), false);
    m_previous.Pose().Assign(m_current.Pose());
    m_hasPrediction = false;
    m_predictedBlur = cv::Vec2d(0.0, 0.0);
    m_alignedFirst = m_alignmentTried = false;
}

void zeDOZ_ObjectTracking::predictFromMotion() {
    // Only planar targets are predicted, as the region and the coarse motion are worked out from
    // the plane's corners.
    if (m_predictionMode == 0 || !isPlanar(m_targetType)) return;
    m_predictedPose.Assign(m_previous.Pose());
    // Right after a lock the count is 0 and there are no two followed poses to extrapolate from;
    // the target then gets a prediction only if the coarse motion finds it in the picture.
    if (m_followedFrames > 0) {
        extrapolatePose(m_beforePrevious, m_previous.Pose(), m_predictedPose);
        m_hasPrediction = true;
    }
    if (followCoarseMotion()) m_hasPrediction = true;
    if (!m_hasPrediction) return;
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    m_previous.Pose().Project(u0, v0, 0.0, 0.0, 0.0);
    m_predictedPose.Project(u1, v1, 0.0, 0.0, 0.0);
    // The smear is taken as half the motion from one frame to the next: an origin predicted to
    // move 20 pixels gives a blur of 10, which is above the 8 that sends the frame to the
    // alignment first.
    m_predictedBlur = cv::Vec2d(u1 - u0, v1 - v0) * 0.5;
    // The region becomes the box around both the last place and the predicted one, so features are
    // found whether the target keeps its motion or stops. An x range of 100 to 200 with a
    // prediction of 150 to 250 becomes 100 to 250.
    const int32_t last[4] = {m_roi[0], m_roi[1], m_roi[2], m_roi[3]};
    setRegionFromPlane(m_predictedPose);
    m_roi[0] = std::min(m_roi[0], last[0]);
    m_roi[1] = std::min(m_roi[1], last[1]);
    m_roi[2] = std::max(m_roi[2], last[2]);
    m_roi[3] = std::max(m_roi[3], last[3]);
}

// Corrects the predicted pose sideways by a shift measured between the two pictures. The middle of
// the plane is searched for around its predicted shift, and the pose is then moved so that the
// origin lands where the shift puts it; rotation and depth remain those of the prediction. False
// leaves the prediction as it was.
bool zeDOZ_ObjectTracking::followCoarseMotion() {
    // Below this motion a frame (pixels) the constant-velocity prediction is left alone.
    constexpr double kSlowMotion = 6.0;
    // The reach (pixels) for a target just locked, whose motion is not known yet, and the
    // correlation its shift needs: a lock on a blurred frame sees the picture smeared
    // another way than the next frame does; the steps that follow check the shift.
    constexpr double kUnknownMotionReach = 64.0, kUnknownMotionScore = 0.4;
    if (m_current.Image() == nullptr || m_previous.Image() == nullptr) return false;
    const pymProjectivePose& last = m_previous.Pose();
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0, up = 0.0, vp = 0.0;
    last.Project(u1, v1, 0.0, 0.0, 0.0);
    m_predictedPose.Project(up, vp, 0.0, 0.0, 0.0);
    double motion = 0.0;
    // Two followed frames are needed for a motion. With just one, the motion stays 0 and the test
    // below leaves the prediction alone unless the keyframe step failed.
    if (m_followedFrames > 1) {
        m_beforePrevious.Project(u0, v0, 0.0, 0.0, 0.0);
        motion = std::hypot(u1 - u0, v1 - v0);
    }
    const bool motionKnown = m_followedFrames > 0;
    // thisFrame still tells about the last frame here, because EstimatePose moves it on later.
    // After a failed keyframe step even a slow target is measured, since its prediction rests on
    // weaker poses.
    if (motionKnown && motion < kSlowMotion && !m_failures.thisFrame) return false;
    const cv::Rect2d middle = middleOfPlane(last);
    // A reversal can take the target twice the last motion away from its prediction.
    const double reach = motionKnown ? std::min(16.0 + 2.0 * motion, 160.0) : kUnknownMotionReach;
    cv::Point2d shift;
    if (!m_coarseMotion.Measure(m_previous.Picture(), m_current.Picture(), middle, cv::Point2d(up - u1, vp - v1),
                                reach, shift, motionKnown ? zeDOZ_CoarseMotion::kMinimumScore : kUnknownMotionScore))
        return false;
    // The prediction put the origin at (up, vp) while the picture says last position plus shift,
    // so the difference is applied. With u1 = 100, a shift of 25 and up = 120 the pose moves by 5
    // pixels.
    shiftOriginImage(m_predictedPose, u1 + shift.x - up, v1 + shift.y - vp);
    return true;
}

// The region is widened on each side by the matching reach, so that features which moved out of it
// by as much as a match allows are still detected.
int32_t zeDOZ_ObjectTracking::DetectFeatures(const zesImage& frame) {
    return m_detector->DetectInRect(frame.image, &m_ownMask, m_current.Points(), m_roi[0] - m_maxDisparityU,
                                    m_roi[1] - m_maxDisparityV, m_roi[2] + m_maxDisparityU, m_roi[3] + m_maxDisparityV);
}

// Estimates the pose of the current frame and returns whether the target is still tracked. The
// previous pose and points must have been set by keepAsPrevious, and the features detected, unless
// the frame was already aligned as a blurred one.
bool zeDOZ_ObjectTracking::EstimatePose() {
    m_poseMeasure.Begin(m_previous.Pose());
    // The frame-to-frame step takes the current points' statistics from the keyframe step of this frame.
    m_correlation.ForgetSecondStatistics();
    m_failures.lastFrame = m_failures.thisFrame;
    m_failures.thisFrame = false;
    // The pose is already known from AlignBlurredFrame and the frame has no features, so matching
    // is skipped. The KLT points were not carried across this frame and must be detected again.
    if (m_alignedFirst) {
        m_state = STATE_TRACKED;
        m_kltReady = false;
    } else {
        followByMatches();
        // The second chance starts at a lower blur than the first. With a predicted blur of 5 the
        // matches are tried first and the alignment follows only if they fail; at 9 it has
        // normally been tried before the features, and m_alignmentTried keeps it from running
        // twice.
        if (m_state != STATE_TRACKED && !m_alignmentTried && alignBlurredFrame(kShiftingBlur))
            m_state = STATE_TRACKED;
    }
    // The visibility of the facets is what the choice by facets works from, so it is refreshed for
    // the pose just found.
    if (m_keyframeChoiceMethod == 1 && m_model) {
        const zecChronoScope chrono(ZE_CHRONO_FACET_AREA_COMPUTING);
        m_current.ComputeVisibility(*m_model, m_useGPU);
    }
    // This must come before the count is set to 0, because startReacquisition asks how long the
    // target had been followed.
    if (m_state != STATE_TRACKED) startReacquisition();
    m_followedFrames = m_state == STATE_TRACKED ? m_followedFrames + 1 : 0;
    m_poseMeasure.End(m_current.Pose());
    return m_state == STATE_TRACKED;
}

// Runs the matching steps and then the checks that may overrule them. A failed keyframe step sets
// STATE_RECOVERY, but the previous-frame step can set STATE_TRACKED again when it has enough
// inliers, so the state is final only at the end.
void zeDOZ_ObjectTracking::followByMatches() {
    if (m_trackingMethod != PREVIOUS_ONLY) {
        if (!keyframeStep()) m_state = STATE_RECOVERY;
    } else {
        // Without a keyframe step only the previous-frame step can keep the target.
        m_state = STATE_RECOVERY;
    }
    if (m_trackingMethod != KEYFRAMES_ONLY) {
        trackAndMinimize();
    } else {
        // The checks below read the keyframe inliers; with the other methods trackAndMinimize
        // fills them after its own pose change.
        m_matches.FillKeyframeInliers(m_current.Points());
    }
    // A planar pose with enough matches can still be wrong, so it must also pin down its rotation
    // and turn no more than a target can. Either failure sends it to the alignments that follow.
    if (m_state == STATE_TRACKED && judgesPlanarPoses() &&
        (!poseEvidenced(m_matches.KeyframeInliers(), m_matches.KeyframeInlierCount(), kFollowedMatchError) ||
         !turnsAsPredicted(m_current.Pose())))
        m_state = STATE_RECOVERY;
    if (m_state != STATE_TRACKED && alignSmallView()) m_state = STATE_TRACKED;
    // A mesh's tracked pose stands on its keyframe inliers as its recovery does.
    if (m_state == STATE_TRACKED && isMesh(m_targetType) && m_trackingMethod != PREVIOUS_ONLY &&
        !poseEvidenced(m_matches.KeyframeInliers(), m_matches.KeyframeInlierCount()))
        m_state = STATE_RECOVERY;
}

bool zeDOZ_ObjectTracking::keyframeStep() {
    // Keyframe points live on the mesh, so without one there is nothing to match.
    if (!m_model) return false;
    {
        const zecChronoScope chrono(ZE_CHRONO_KEYFRAME_SELECTION);
        // The choice by facets uses the visibility stored with the current view, the other one
        // compares the keyframes with the previous pose.
        if (m_keyframeChoiceMethod == 1) {
            m_keyframes->ChooseKeyframeByFacets(m_current);
        } else {
            m_keyframes->ChooseKeyframeByPose(m_previous.Pose());
        }
    }
    const cv::Mat& mask = m_ownMask.GetMask();
    const zesDOZ_KeyframeTools tools{*m_minimization, *m_detector,  m_correlation,
                                     m_matches,       m_ransac,     m_ransacPose,
                                     *m_model,        m_tree.get(), mask.empty() ? nullptr : &mask};
    zesDOZ_KeyframeStepResult result;
    // The keyframe is matched from the predicted pose, the previous-frame step
    // from the previous one: the previous pose goes back once the step is done.
    if (m_hasPrediction) std::swap(m_previous.Pose(), m_predictedPose);
    m_keyframes->ChooseAndMatch(tools, m_keyframeRansac, m_current, m_previous, m_failures, result);
    if (m_hasPrediction) std::swap(m_previous.Pose(), m_predictedPose);
    m_poseMeasure.AfterKeyframeStep(result.matchCount, result.inliers, m_current.Pose());
    // The KLT points serve a run of failed keyframe steps. Once a keyframe matches again they are
    // dropped, and the next failure starts from points detected afresh.
    if (!m_failures.thisFrame) m_kltReady = false;
    return result.poseValid;
}

void zeDOZ_ObjectTracking::matchWithPrevious() {
    const zecChronoScope chrono(ZE_CHRONO_CORRELATIONS_WITH_PF);
    // After a planar detection the previous points were found in the detection's picture, not in
    // the previous frame, so the patches must be cut from there. The flag is cleared at once, as
    // this holds for one match only.
    const cv::Mat& source = m_useDetectionImage ? m_detectionImage.image : m_previous.Picture();
    m_useDetectionImage = false;
    zecDOZ_FeaturePointList& current = m_current.Points();
    // A link left over from an earlier match would otherwise be counted as a match of this frame.
    for (int32_t i = 0; i < current.Count(); ++i) current[i].previousMatch = nullptr;
    m_correlation.CorrelateLists(source, m_previous.Points(), m_current.Picture(), current, m_correlationMatches,
                                 zeDOZ_Correlation::FRAME_TO_FRAME, true, true);
    for (const zesDOZ_CorrelationMatch& match : m_correlationMatches) {
        zecDOZ_FeaturePoint& point = *match.second;
        const zecDOZ_FeaturePoint& previous = *match.first;
        point.previousMatch = match.first;
        // The match inherits the model position of the previous point, which gives the 2D to 3D
        // pair for the pose. The position is replaced later, when the new pose projects the points
        // back onto the mesh.
        point.valid = previous.valid;
        if (previous.valid) {
            point.X = previous.X;
            point.Y = previous.Y;
            point.Z = previous.Z;
        }
    }
    // Outside modes 1 to 3 the weights are left untouched.
    if (m_weightMode < 1 || m_weightMode > 3 || !m_model) return;
    zesBoundingBox box;
    m_model->getBoundingBox(&box);
    const double dx = box.maximum[0] - box.minimum[0], dy = box.maximum[1] - box.minimum[1],
                 dz = box.maximum[2] - box.minimum[2];
    const double radius = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
    for (const zesDOZ_CorrelationMatch& match : m_correlationMatches) {
        zecDOZ_FeaturePoint& point = *match.second;
        const double distance = std::sqrt(point.X * point.X + point.Y * point.Y + point.Z * point.Z);
        // Points near the model origin count less, as they hold the rotation less firmly. With a
        // radius of 30, a point at distance 30 gets exp(-1/3), about 0.72, one at 10 gets about
        // 0.37 and one at the origin 0. Mode 1 adds 1 to this, mode 2 uses the weight of the
        // linked point alone and mode 3 multiplies the two.
        const double g = distance > 0.0 ? std::exp(-radius / (3.0 * distance)) : 0.0;
        const double linked = match.first->baseWeight;
        point.weight = m_weightMode == 1 ? 1.0 + g : m_weightMode == 2 ? linked : g * linked;
    }
}

void zeDOZ_ObjectTracking::minimizeOnPreviousMatches(bool withKeyframeMatches) {
    m_matches.FillPreviousFrameMatches(m_current.Points());
    const int32_t matchCount = m_matches.PreviousFrameMatchCount();
    // The RANSAC serves here to sort out bad matches: its inlier marks are copied back, while its
    // pose is not used. Switched off, all matches go to the minimiser.
    if (m_previousRansac.enabled) {
        const zecChronoScope chrono(ZE_CHRONO_RANSAC_SECOND_POSE_EST);
        m_ransac.SetRecords(m_matches.PreviousFrameMatches(), matchCount);
        m_ransac.SetInlierThreshold(m_previousRansac.threshold2);
        m_ransac.SetIterationLimit(m_previousRansac.iterations);
        m_ransac.Run();
        m_matches.CopyBackInliers();
    }
    m_minimization->SetFrameObservations(m_matches.PlaneMatches(), matchCount, m_matches.KeyframeInliers(),
                                         m_matches.KeyframeInlierCount());
    const zecChronoScope chrono(ZE_CHRONO_MINIMIZATION_STEP2);
    // Step2 is used when the keyframe step gave a pose on this frame, Step1 when the previous
    // frame has to carry it alone. Both leave the result in the current pose and are given the
    // previous pose as well.
    if (withKeyframeMatches) {
        m_minimization->Step2(m_current.Pose(), m_previous.Pose());
    } else {
        m_minimization->Step1(m_current.Pose(), m_previous.Pose());
    }
}

// Refines the pose with the previous frame and returns the number of inliers. It can raise the
// state to tracked but does not lower it: with too few inliers the verdict of the keyframe step
// stands.
int32_t zeDOZ_ObjectTracking::trackAndMinimize() {
    // Frame-to-frame steps drift, so after m_maxPreviousOnly keyframe failures in a row they are
    // no longer allowed to keep the target alone.
    if (m_failures.consecutive >= m_maxPreviousOnly || !m_model) return 0;
    zecDOZ_FeaturePointList& points = m_current.Points();
    int32_t inliers = 0;
    if (m_failures.thisFrame && m_useKLT) {
        inliers = trackKLT();
    } else {
        matchWithPrevious();
        const bool keyframeMatches = !m_failures.thisFrame;
        // With PREVIOUS_ONLY no keyframe step runs and thisFrame stays false, so the method has to
        // be tested as well.
        minimizeOnPreviousMatches(keyframeMatches && m_trackingMethod != PREVIOUS_ONLY);
        {
            const zecChronoScope chrono(ZE_CHRONO_OUTLIER_DETECTION_PF);
            inliers =
                points.CountPreviousFrameInliers(m_current.Pose(), m_correlation.GetPreviousReprojectionThreshold());
        }
        m_poseMeasure.AfterPreviousFrameStep(m_matches.PreviousFrameMatchCount(), inliers);
        // Both kinds of inliers add up: 12 from the previous frame and 10 from the keyframe make
        // 22, which passes a threshold of 20. After a failed keyframe step the first number must
        // pass alone.
        if (keyframeMatches) {
            inliers += points.CountKeyframeInliers(m_current.Pose(), m_correlation.GetKeyframeReprojectionThreshold());
        }
    }
    if (m_trackingMethod == WITH_JOINT_STEP && m_state == STATE_TRACKED) {
        m_minimization->StepJoint(m_current.Pose(), m_previous.Pose());
    }
    {
        const zecChronoScope chrono(ZE_CHRONO_BACK_PROJECTION);
        // The points are projected back with the final pose of this frame, because the next frame
        // takes their model positions from here.
        points.AssignMeshPoints(m_current.Pose(), *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    }
    m_matches.FillKeyframeInliers(points);
    if (inliers > m_failureThresholdP) m_state = STATE_TRACKED;
    return inliers;
}

// Carries corners across a run of frames on which the keyframe fails. They are detected once on
// the previous picture and given model positions through the previous pose, then tracked from
// frame to frame; a RANSAC and a minimisation turn them into a pose.
int32_t zeDOZ_ObjectTracking::trackKLT() {
    if (!m_kltReady) {
        const cv::Size size = m_previous.Picture().size();
        // A region that starts beyond the picture is replaced by the full extent on that axis: a
        // left edge of 700 on a picture 640 wide gives x = 0 and a width of 640.
        const bool leftOut = m_roi[0] >= size.width, topOut = m_roi[1] >= size.height;
        const int32_t x = leftOut ? 0 : m_roi[0], y = topOut ? 0 : m_roi[1];
        const int32_t width = leftOut ? size.width : m_roi[2] - m_roi[0];
        const int32_t height = topOut ? size.height : m_roi[3] - m_roi[1];
        // Without corners the step ends with 0 inliers and the pose unchanged, and m_kltReady
        // stays false so that the next call tries again.
        if (!m_klt->DetectFeatures(m_previous.Picture(), x, y, width, height, cv::Mat())) return 0;
        m_klt->AssignModelPoints(m_previous.Pose(), *m_model, m_tree.get(), m_pickNearest);
        m_kltReady = true;
    }
    int32_t tracked = 0;
    {
        const zecChronoScope chrono(ZE_CHRONO_KLT_FEATURE_TRACKING);
        tracked = m_klt->Track(m_current.Picture());
    }
    zecObservation2d3d* observations = m_matches.KLTObservations();
    m_ransac.SetRecords(observations, tracked);
    m_ransac.SetInlierThreshold(m_previousRansac.threshold2);
    m_ransac.SetIterationLimit(m_previousRansac.iterations);
    int32_t inliers = 0;
    {
        const zecChronoScope chrono(ZE_CHRONO_RANSAC_SECOND_POSE_EST);
        inliers = m_ransac.Run();
    }
    m_poseMeasure.AfterPreviousFrameStep(tracked, inliers);
    double R[9], t[3];
    m_ransac.GetBestPose(R, t);
    m_ransacPose.SetRotationTranslation(R, t);
    m_minimization->SetPointObservations(observations, tracked);

    // A RANSAC origin far from the previous one moves the start sideways only.
    const pymProjectivePose& previous = m_previous.Pose();
    double u0, v0, u1, v1;
    previous.Project(u0, v0, 0.0, 0.0, 0.0);
    m_ransacPose.Project(u1, v1, 0.0, 0.0, 0.0);
    m_startPose.Assign(previous);
    if (std::hypot(u1 - u0, v1 - v0) > m_errorTolKF) {
        double Rp[9], tp[3];
        previous.GetRotationTranslation(Rp, tp);
        // Takes the sideways position from the RANSAC but keeps the previous rotation and depth,
        // which a planar or distant set of points fixes less firmly. Within the tolerance
        // m_errorTolKF the previous pose itself is the start.
        m_startPose.SetTranslation(t[0], t[1], tp[2]);
    }
    const zecChronoScope chrono(ZE_CHRONO_MINIMIZATION_STEP2);
    m_minimization->StepKeyframe(m_current.Pose(), m_startPose);
    return inliers;
}

// The corners run around the plane, which filling the outline as a convex quad relies on. A plane
// of 200 by 100 has them at (-100, -50), (100, -50), (100, 50) and (-100, 50), with the origin in
// its middle.
void zeDOZ_ObjectTracking::projectPlane(const pymProjectivePose& pose, double corners[8]) const {
    const double w = m_planeWidth / 2.0, h = m_planeHeight / 2.0;
    const double model[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
    for (int k = 0; k < 4; ++k) pose.Project(corners[2 * k], corners[2 * k + 1], model[k][0], model[k][1], 0.0);
}

cv::Rect2d zeDOZ_ObjectTracking::middleOfPlane(const pymProjectivePose& pose) const {
    double c[8], u = 0.0, v = 0.0;
    projectPlane(pose, c);
    pose.Project(u, v, 0.0, 0.0, 0.0);
    const double left = std::min({c[0], c[2], c[4], c[6]}), right = std::max({c[0], c[2], c[4], c[6]});
    const double top = std::min({c[1], c[3], c[5], c[7]}), bottom = std::max({c[1], c[3], c[5], c[7]});
    // A box around the image of the origin with half the width and height of the corners' box: an
    // outline box of 200 by 100 gives 100 by 50. Staying in the middle keeps most of the
    // background around a slanted plane out of the measurement.
    return cv::Rect2d(u - (right - left) / 4.0, v - (bottom - top) / 4.0, (right - left) / 2.0, (bottom - top) / 2.0);
}

void zeDOZ_ObjectTracking::setRegionFromPlane(const pymProjectivePose& pose) {
    double c[8];
    projectPlane(pose, c);
    const cv::Size size = frameSize();
    // Clamping keeps the region inside the frame; a plane fully outside collapses onto the border
    // instead of giving indices beyond it.
    const auto clampTo = [](double v, int32_t last) { return int32_t(std::clamp(v, 0.0, double(last))); };
    m_roi[0] = clampTo(std::min({c[0], c[2], c[4], c[6]}), size.width - 1);
    m_roi[1] = clampTo(std::min({c[1], c[3], c[5], c[7]}), size.height - 1);
    m_roi[2] = clampTo(std::max({c[0], c[2], c[4], c[6]}), size.width - 1);
    m_roi[3] = clampTo(std::max({c[1], c[3], c[5], c[7]}), size.height - 1);
}

// Closes a frame: records a good pose or counts the frames since one, settles the next state,
// switches the detectors on or off and updates what follows from the pose. The part after the
// early return applies to a tracked target only.
void zeDOZ_ObjectTracking::EndFrame(zeDOZ_ExclusionMask* mask) {
    const bool tracked = m_state == STATE_TRACKED;
    if (tracked) {
        m_lastGoodPose.Assign(m_current.Pose());
        m_framesSinceGood = 0;
        m_framesSearched = 0;
        m_reacquisitionFramesLeft = 0;
    } else if (m_framesSinceGood >= 0) {
        ++m_framesSinceGood;
    }
    if (tracked) {
        if (m_keyframes) m_keyframes->SetLastGoodKeyframe(m_keyframes->GetCurrentKeyframeIndex());
    } else if (m_reacquisitionFramesLeft > 0) {
        // Searched by the detection too, its keyframes kept for the alignment along its motion.
        m_state = STATE_DETECTION;
    } else {
        // A reset removes an automatic target's keyframes, which is why it waits until the frames
        // for searching along the motion have run out.
        Reset();
    }
    if (m_detectionManager != nullptr && m_targetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET &&
        m_detectedIndex != -1) {
        if (tracked) {
            // A followed object need not be searched for, so its detector rests until the target
            // is lost.
            m_detectionManager->DesactivateObject(m_detectedIndex);
        } else if (m_previousState == STATE_TRACKED) {
            m_detectionManager->ActivateObject(m_detectedIndex);
            m_detectedIndex = -1;
        }
    }
    if (m_pointing && m_pointing->IsEnabled() && m_current.Image() != nullptr) {
        // The pointing detectors go by the keyframe's definition index.
        const int32_t keyframe =
            tracked && m_keyframes ? m_keyframes->GetDefinitionIndex(m_keyframes->GetCurrentKeyframeIndex()) : -1;
        m_pointing->Update(keyframe, tracked, m_current.Pose(), m_current.Picture());
    }
    if (m_previousState == STATE_TRACKED && !tracked) onTargetLost();
    if (!tracked) return;

    // A negative value means that nothing was drawn into a mask, in which case the reprojection
    // mode below is left alone.
    double filled = -1.0;
    if (isPlanar(m_targetType)) {
        setRegionFromPlane(m_current.Pose());
        if (mask != nullptr) {
            double c[8];
            projectPlane(m_current.Pose(), c);
            filled = mask->ExcludeQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        }
    } else if (m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET ||
               m_targetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET ||
               m_targetType == zesTargetTrackingKeys::UNDEFINED_TARGET) {
        // A face or a mesh has no plane corners, so the region is the box around its points.
        const double* box = m_current.Points().BoundingBox();
        for (int k = 0; k < 4; ++k) m_roi[k] = int32_t(box[k]);
        if (mask != nullptr) filled = mask->ExcludeRect(m_roi[0], m_roi[1], m_roi[2], m_roi[3]);
    }
    if (filled >= 0.0 && m_keyframes) {
        const cv::Size size = frameSize();
        // The share of the frame that the target covers: 15360 of the 307200 pixels of a 640 by
        // 480 frame are 0.05. Below the threshold the configured mode applies, from it on mode 0.
        const double share = filled / (double(size.width) * size.height);
        m_keyframes->SetReprojectionMode(share < m_switchReprojectionThreshold ? m_savedReprojectionMode : 0);
    }
    // Modes 2 and 3 read the base weights on the next frame; mode 1 does not, so they need no
    // upkeep there.
    if (m_weightMode > 1) updatePointWeights();
    // This comes last because it cuts the links to the keyframe, which the weight update just
    // above still needs.
    redrawViewKeyframe();
}

bool zeDOZ_ObjectTracking::judgesPlanarPoses() const {
    // Without keyframe matches there is no evidence to judge a pose by, so the previous-only
    // method is left out.
    return isPlanar(m_targetType) && m_trackingMethod != PREVIOUS_ONLY;
}

bool zeDOZ_ObjectTracking::poseEvidenced(const zecObservation2d3d* matches, int32_t count, double error) const {
    // Fewer keyframe matches than this, or a rotation spread (degrees, matches measured to
    // `error` pixels) beyond this, and a pose is not given: a few matches, blurred or on a
    // small or steep view, let its rotation drift far from the truth.
    constexpr int32_t kFewestMatches = 15;
    constexpr double kLargestSpread = 1.5;
    // The spread grows in proportion to the match error: at 0.75 pixel a deviation of 1.9 degrees
    // per pixel gives 1.43 and passes, while 2.1 gives 1.58 and fails.
    return count >= kFewestMatches &&
           error * zeDOZ_PoseEvidence::RotationDeviation(m_current.Pose(), matches, count) <= kLargestSpread;
}

double zeDOZ_ObjectTracking::lockMatchError() {
    // A corner smeared by the motion of a frame is found to about this share of the motion.
    constexpr double kErrorPerMotion = 1.0 / 16.0;
    constexpr double kReach = 64.0;
    // One image held by both views means no motion between them, so the error stays at its floor
    // of 1 pixel.
    if (m_current.Image() == nullptr || m_previous.Image() == nullptr || m_current.Image() == m_previous.Image())
        return 1.0;
    // Where the middle of the plane was on the last frame; unknown (taken as still) when not found.
    cv::Point2d shift;
    // The measurement runs backwards, from the current picture to the previous one, because at a
    // lock only the current pose is known.
    if (!m_coarseMotion.Measure(m_current.Picture(), m_previous.Picture(), middleOfPlane(m_current.Pose()),
                                cv::Point2d(0.0, 0.0), kReach, shift))
        return 1.0;
    // Motions up to 16 pixels leave the error at 1; 32 pixels double it, which makes poseEvidenced
    // twice as strict about the rotation.
    return std::max(1.0, std::hypot(shift.x, shift.y) * kErrorPerMotion);
}

// To be called after the prediction and before the features are detected: true means that the pose
// is already found and detection can be skipped for this frame.
bool zeDOZ_ObjectTracking::AlignBlurredFrame() {
    // The movement detector judges the frame by its features.
    m_alignedFirst = !m_useMoveDetector && alignBlurredFrame(kSmearingBlur);
    // No features are detected on this frame: the last frame's are no longer where they were.
    if (m_alignedFirst) m_current.Points().SetCount(0);
    return m_alignedFirst;
}

// Fits the current keyframe's picture, smeared by the predicted blur, to the current frame. On
// success the current pose and the points' model positions are replaced; on failure both are
// untouched. It needs a prediction, since the blur comes from it.
bool zeDOZ_ObjectTracking::alignBlurredFrame(double leastBlur) {
    if (!judgesPlanarPoses() || !m_model || !m_hasPrediction ||
        std::hypot(m_predictedBlur[0], m_predictedBlur[1]) < leastBlur || m_current.Image() == nullptr)
        return false;
    const zeDOZ_TrackingView* keyframe = m_keyframes->GetCurrentKeyframe();
    if (keyframe == nullptr || keyframe->Image() == nullptr) return false;
    // Set only once the conditions hold, so an attempt refused at a higher blur limit can still be
    // made at the lower one.
    m_alignmentTried = true;
    const auto alignFrom = [&](const pymProjectivePose& start, const cv::Vec2d& blur) {
        return m_blurredAlignment.Align(keyframe->Picture(), keyframe->Pose(), start, m_current.Picture(),
                                        m_planeWidth, m_planeHeight, blur, m_alignedPose) &&
               turnsAsPredicted(m_alignedPose);
    };
    bool aligned = alignFrom(m_predictedPose, m_predictedBlur);
    // A target bouncing back along one image axis, or both, lies too far from where it
    // was heading for the alignment to reach: its motion turned so is tried in turn.
    const cv::Vec2d motion = 2.0 * m_predictedBlur;
    for (int turned = 1; !aligned && m_followedFrames > 1 && turned <= 3; ++turned) {
        // The bits of turned choose the axes. A motion of (30, 10) becomes (-30, 10), (30, -10)
        // and then (-30, -10), and the start moves by (-60, 0), (0, -20) and (-60, -20) from the
        // prediction.
        const cv::Vec2d bounced((turned & 1) ? -motion[0] : motion[0], (turned & 2) ? -motion[1] : motion[1]);
        const cv::Vec2d shift = bounced - motion;
        m_bouncedPose.Assign(m_predictedPose);
        shiftOriginImage(m_bouncedPose, shift[0], shift[1]);
        aligned = alignFrom(m_bouncedPose, 0.5 * bounced);
    }
    if (!aligned) return false;
    pymProjectivePose& pose = m_current.Pose();
    pose.Assign(m_alignedPose);
    m_current.Points().AssignMeshPoints(pose, *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    return true;
}

// Opens a short search after a loss, by keeping the last two followed poses, from which
// ReacquireAlongMotion continues the motion. Copies are needed because the previous poses move on
// with each frame.
void zeDOZ_ObjectTracking::startReacquisition() {
    // Frames after the loss in which the target is looked for near where it was followed.
    constexpr int32_t kReacquisitionFrames = 4;
    m_reacquisitionFramesLeft = 0;
    // Only a target followed into this frame with its motion known: a lock refused on its own
    // frame has no keyframe to trust, and one lost right after its lock no motion to go by.
    if (!judgesPlanarPoses() || !m_model || m_previousState != STATE_TRACKED || m_followedFrames < 2 ||
        m_previous.Image() == nullptr)
        return;
    m_followedBefore.Assign(m_beforePrevious);
    m_followedLast.Assign(m_previous.Pose());
    // The frame on which the target was lost is already one step past the last followed pose.
    m_framesSinceFollowed = 1;
    m_reacquiredDetector = m_detectedIndex;
    m_reacquisitionFramesLeft = kReacquisitionFrames;
}

// Fills the array with the smears to try and returns their number, from two up to six, so the
// array must have room for six. The likeliest ones, at the length of the last motion, come first
// because the search stops at the first success.
int32_t zeDOZ_ObjectTracking::reacquisitionSmears(cv::Vec2d smears[kReacquisitionSmears]) const {
    // Smears (frame pixels) longer than the last motion's: the motion may have grown since.
    constexpr double kLongerSmears[2] = {16.0, 28.0};
    double u0 = 0.0, v0 = 0.0, u1 = 0.0, v1 = 0.0;
    m_followedBefore.Project(u0, v0, 0.0, 0.0, 0.0);
    m_followedLast.Project(u1, v1, 0.0, 0.0, 0.0);
    const cv::Vec2d motion(u1 - u0, v1 - v0);
    const double length = cv::norm(motion);
    // Along the last motion and along it turned back in one image axis (both axes turned
    // make the same smear), at half its length as followed and longer.
    const cv::Vec2d along = length > 0.0 ? motion / length : cv::Vec2d(1.0, 0.0), turned(along[0], -along[1]);
    int32_t count = 0;
    smears[count++] = 0.5 * length * along;
    smears[count++] = 0.5 * length * turned;
    for (double smear : kLongerSmears) {
        // Lengths close to the one already listed are left out. A motion of 20 has a smear of 10,
        // so 16 and 28 are both added; at 40 the smear is 20 and only 28 is; at 60 neither is.
        if (smear <= 0.5 * length + 4.0) continue;
        smears[count++] = smear * along;
        smears[count++] = smear * turned;
    }
    return count;
}

// Looks for a lost target near where its last motion would have taken it. Each call uses up one of
// the remaining frames, even when no keyframe is at hand. False leaves the current pose and the
// state alone, though the previous poses have then been rewritten.
bool zeDOZ_ObjectTracking::ReacquireAlongMotion() {
    // How far (frame pixels) from where its last followed motion takes it the target is
    // looked for: a few frames of fast motion turned back.
    constexpr double kReach = 160.0;
    if (m_reacquisitionFramesLeft <= 0 || m_current.Image() == nullptr) return false;
    --m_reacquisitionFramesLeft;
    // The loss itself was step 1, so the first call works with 2 and the fourth with 5.
    const int32_t steps = ++m_framesSinceFollowed;
    const zeDOZ_TrackingView* keyframe = m_keyframes->GetCurrentKeyframe();
    if (keyframe == nullptr || keyframe->Image() == nullptr) return false;
    // The poses the last followed motion gives this frame and the two before it, which the
    // next frame's prediction goes from.
    m_beforePrevious.Assign(m_followedBefore);
    m_previous.Pose().Assign(m_followedLast);
    // Continues the motion up to the frame before this one. With steps = 2 the loop runs once: the
    // previous pose becomes one step past the last followed pose, and the prediction below two
    // steps past it.
    for (int32_t k = 1; k < steps; ++k) {
        extrapolatePose(m_beforePrevious, m_previous.Pose(), m_predictedPose);
        m_beforePrevious.Assign(m_previous.Pose());
        m_previous.Pose().Assign(m_predictedPose);
    }
    extrapolatePose(m_beforePrevious, m_previous.Pose(), m_predictedPose);
    // The plane's view under the prediction, smeared as the motion may smear it, found on the
    // coarse level and aligned there; a pose that turned more than a target turns in the
    // frames since it was followed is refused.
    const cv::Matx33d followed(m_followedLast.Rotation());
    cv::Vec2d smears[kReacquisitionSmears];
    const int32_t count = reacquisitionSmears(smears);
    bool aligned = false;
    for (int32_t k = 0; k < count && !aligned; ++k) {
        cv::Point2d shift;
        // The coarse search gives the shift for this smear, and the alignment then refines the
        // pose from there; a smear that is not located costs no alignment.
        if (!m_blurredAlignment.Locate(keyframe->Picture(), keyframe->Pose(), m_predictedPose, m_current.Picture(),
                                       m_planeWidth, m_planeHeight, smears[k], kReach, shift))
            continue;
        m_bouncedPose.Assign(m_predictedPose);
        shiftOriginImage(m_bouncedPose, shift.x, shift.y);
        // The turn allowed grows with the time passed: 8 degrees a step make 16 on the first call
        // and 40 on the fourth.
        aligned = m_blurredAlignment.Align(keyframe->Picture(), keyframe->Pose(), m_bouncedPose, m_current.Picture(),
                                           m_planeWidth, m_planeHeight, smears[k], m_alignedPose) &&
                  zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(m_alignedPose.Rotation()), followed) <=
                      kLargestTurn * steps;
    }
    if (!aligned) return false;
    m_current.Pose().Assign(m_alignedPose);
    // No features are detected on this frame: the next one follows from the aligned pose.
    m_current.Points().SetCount(0);
    setRegionFromPlane(m_current.Pose());
    // The previous poses rebuilt above count as followed, so the next frame may extrapolate from
    // them and try a bounce.
    m_followedFrames = 2;
    // EndFrame had cleared the index when the target was lost; with it back, EndFrame can put that
    // detector to rest again.
    m_detectedIndex = m_reacquiredDetector;
    m_reacquisitionFramesLeft = 0;
    m_state = STATE_TRACKED;
    return true;
}

// Fits the whole picture when the corners of a small view have failed. The pose is written into
// the current view before its turn is checked, so after a refusal it can hold the refused pose;
// the state then stays out of STATE_TRACKED.
bool zeDOZ_ObjectTracking::alignSmallView() {
    // Below this width (pixels) of the predicted view its corners are too few and too
    // close together; from the smearing blur on the blurred alignment serves.
    constexpr double kSmallWidth = 130.0;
    if (!judgesPlanarPoses() || !m_model || !m_pictureView.HasPicture() || !m_hasPrediction ||
        m_followedFrames < 2 || std::hypot(m_predictedBlur[0], m_predictedBlur[1]) >= kSmearingBlur ||
        m_current.Image() == nullptr)
        return false;
    double c[8];
    projectPlane(m_predictedPose, c);
    if (std::max({c[0], c[2], c[4], c[6]}) - std::min({c[0], c[2], c[4], c[6]}) >= kSmallWidth) return false;
    pymProjectivePose& pose = m_current.Pose();
    if (!m_smallViewAlignment.Align(m_pictureView, m_predictedPose, m_current.Picture(), pose)) return false;
    if (!turnsAsPredicted(pose)) return false;
    m_current.Points().AssignMeshPoints(pose, *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    return true;
}

bool zeDOZ_ObjectTracking::turnsAsPredicted(const pymProjectivePose& pose) const {
    // Just after a lock there is no followed motion to compare with, so the turn cannot be judged
    // and passes.
    if (m_followedFrames == 0) return true;
    const cv::Matx33d before(m_beforePrevious.Rotation()), last(m_previous.Pose().Rotation());
    // The same rotation as extrapolatePose gives. For a target turning 5 degrees a frame, a pose
    // 12 degrees past the last one is 7 from the prediction and passes; one 14 degrees past it is
    // 9 from the prediction and 14 from the last pose, and is refused.
    const cv::Matx33d predicted = last * before.t() * last;
    // The turn of two poses a few degrees off each can be twice that off in turn: a pose as
    // near the last one stands as well.
    const cv::Matx33d R(pose.Rotation());
    return zeDOZ_PoseEvidence::AngleBetween(R, predicted) <= kLargestTurn ||
           zeDOZ_PoseEvidence::AngleBetween(R, last) <= kLargestTurn;
}

// A plane seen by a camera often allows two poses that explain the matches almost equally well.
// This picks one by the matches, then the picture, then the recent history, and refuses the lock
// when none of them decides. It may replace the current pose, and true means that the pose is fit
// to be given out.
bool zeDOZ_ObjectTracking::settleLockPose(const zecObservation2d3d* matches, int32_t count) {
    // A solution whose matches reproject this much better than the other's wins on them alone.
    constexpr double kReprojectionRatio = 1.5;
    // Picture correlations this far apart decide.
    constexpr double kPictureMargin = 0.15;
    // The last good pose counts for this many frames; a solution this near it and the other this far decide.
    constexpr int32_t kRecentFrames = 15;
    constexpr double kNearDegrees = 15.0, kFarDegrees = 40.0;
    // A lock on fewer matches than this may rest on a small part of the picture, the
    // rest of it left to the pose: the picture seen through the pose must then
    // correlate at least this well with the keyframe's.
    constexpr int32_t kFewMatches = 30;
    constexpr double kLeastPictureOfFewMatches = 0.5;
    // Two solutions this near (degrees), as a view facing the camera gives, are the same
    // pose to whoever uses it: the better one stands without a choice to make.
    constexpr double kAlikeDegrees = 5.0;
    // A plane's pose needs four matches.
    if (count < 4) return false;
    // A plane model placed off z = 0 has no two-pose choice here: its evidence alone decides.
    if (!zeDOZ_PoseEvidence::OnModelPlane(matches, count)) return poseEvidenced(matches, count, lockMatchError());
    zesDOZ_PlanarSolution solutions[2];
    pymProjectivePose& pose = m_current.Pose();
    const int32_t found = zeDOZ_PoseEvidence::PlanarSolutions(pose, matches, count, solutions);
    if (found == 0) return false;
    int32_t pick = 0;
    const cv::Mat& frame = m_current.Picture();
    double picture[2] = {0.0, 0.0};
    for (int k = 0; k < found; ++k)
        picture[k] = m_evidence.PictureCorrelation(pose, solutions[k].R, solutions[k].t, frame);
    if (found == 2 && zeDOZ_PoseEvidence::AngleBetween(solutions[0].R, solutions[1].R) >= kAlikeDegrees) {
        // With errors of 0.5 and 1.0 pixel the limit is 1.5 * 0.5 + 0.1 = 0.85, so the first
        // solution wins, unless the picture speaks against it by more than the margin. The added
        // 0.1 keeps two tiny errors from deciding by their ratio alone.
        const bool byMatches = solutions[1].rms > kReprojectionRatio * solutions[0].rms + 0.1 &&
                               picture[0] >= picture[1] - kPictureMargin;
        int32_t byPicture = -1;
        if (picture[0] > picture[1] + kPictureMargin) byPicture = 0;
        if (picture[1] > picture[0] + kPictureMargin) byPicture = 1;
        int32_t byHistory = -1;
        // History counts only when one solution is close to the last good pose and the other
        // clearly far; two that are both near or both far say nothing.
        if (m_framesSinceGood >= 0 && m_framesSinceGood <= kRecentFrames) {
            const cv::Matx33d last(m_lastGoodPose.Rotation());
            const double a0 = zeDOZ_PoseEvidence::AngleBetween(solutions[0].R, last);
            const double a1 = zeDOZ_PoseEvidence::AngleBetween(solutions[1].R, last);
            if (a0 < kNearDegrees && a1 > kFarDegrees) byHistory = 0;
            if (a1 < kNearDegrees && a0 > kFarDegrees) byHistory = 1;
        }
        if (byMatches) {
            pick = 0;
        } else if (byPicture != -1) {
            pick = byPicture;
        } else if (byHistory != -1) {
            pick = byHistory;
        } else {
            // Guessing here could lock on the mirrored tilt and follow it from then on, so the
            // target stays unlocked and a later frame decides.
            return false;
        }
    }
    // The test needs a reference picture; without one the correlation says nothing and few matches
    // do not bar the lock by themselves.
    if (count < kFewMatches && m_evidence.HasReference() && picture[pick] < kLeastPictureOfFewMatches) return false;
    // The tracker's own refined pose stays when it is the picked solution.
    if (zeDOZ_PoseEvidence::AngleBetween(cv::Matx33d(pose.Rotation()), solutions[pick].R) > 5.0)
        pose.SetRotationTranslation(solutions[pick].R.val, solutions[pick].t.val);
    // This comes after the pose may have been replaced, because poseEvidenced measures the spread
    // at the current pose.
    return poseEvidenced(matches, count, lockMatchError());
}

void zeDOZ_ObjectTracking::onTargetLost() {
    if (!m_keyframes) return;
    if (m_autoDeleteOnline) {
        // The links go before the online keyframes do, since they may refer to points of theirs.
        ResetKeyframeCounters();
        m_keyframes->RemoveOnlineKeyframes();
    }
    m_keyframes->SetFrameCounter(0);
    // Recovery with this option marks the older keyframes unusable in favour of one made from the
    // frame; after a loss they are needed again to find the target.
    if (m_keyframeFromCurrentFrame) m_keyframes->SetAllUsable();
}

// Rewards points that keep agreeing with the pose. Modes 2 and 3 of matchWithPrevious read the
// current points' weights on the next frame, when those points have become the previous ones.
void zeDOZ_ObjectTracking::updatePointWeights() {
    zecDOZ_FeaturePointList& points = m_current.Points();
    for (int32_t i = 0; i < points.Count(); ++i) {
        zecDOZ_FeaturePoint& p = points[i];
        if (p.previousMatch != nullptr && p.previousInlier) {
            // An inlier against both frames gains 0.6, so from 1 it reaches the cap of 10 after 15
            // such frames; an inlier against the previous frame alone gains 0.1. A point without a
            // previous inlier starts again at 1.
            const double bonus = p.keyframeMatch != nullptr && p.keyframeInlier ? 0.6 : 0.1;
            p.baseWeight = moveWeight(p.previousMatch->baseWeight, bonus);
        } else {
            p.baseWeight = 1.0;
        }
    }
    zeDOZ_TrackingView* keyframe = m_keyframes ? m_keyframes->GetCurrentKeyframe() : nullptr;
    if (keyframe == nullptr) return;
    for (int32_t i = 0; i < points.Count(); ++i) {
        zecDOZ_FeaturePoint* k = points[i].keyframeMatch;
        if (k == nullptr) continue;
        k->baseWeight = moveWeight(k->baseWeight, points[i].keyframeInlier ? 0.1 : -0.1);
        // Marks the keyframe points matched on this frame, so that the next loop can tell them
        // from the rest.
        k->reserved = 1;
    }
    zecDOZ_FeaturePointList& keyframePoints = keyframe->Points();
    for (int32_t i = 0; i < keyframePoints.Count(); ++i) {
        zecDOZ_FeaturePoint& k = keyframePoints[i];
        // Keyframe points without a match lose 0.3, more than the 0.1 of a matched outlier. The
        // mark is cleared in the same pass, ready for the next frame.
        if (k.reserved == 0) k.baseWeight = moveWeight(k.baseWeight, -0.3);
        k.reserved = 0;
    }
}

// Looks for an automatic target in the current frame and, on success, sets the pose, the region, a
// new keyframe and points, and STATE_TRACKED. The pose is that of the recogniser;
// RefineDetectedPose can then match and check it.
bool zeDOZ_ObjectTracking::TryDetection(bool& faceDetectionDone, zeDOZ_SubImage* subImage, int32_t forcedDetector,
                                        zeDOZ_ExclusionMask* mask) {
    m_matches.ResetCounts();
    const bool face = m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET;
    if (face) {
        // The flag is shared with the caller: while it is set, a further face target skips its
        // search, so one face search serves the round whether it succeeds or not.
        if (faceDetectionDone) return false;
        faceDetectionDone = true;
    } else if (m_targetType != zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET) {
        return false;
    } else if (forcedDetector == -1 && !m_proceedRecoOnly && restsFromSearch()) {
        return false;
    }
    if (m_detectionManager == nullptr || m_current.Image() == nullptr) return false;
    const bool subImageOn = subImage != nullptr && subImage->m_active;
    zecObjectDetectionManager& manager = *m_detectionManager;
    if (forcedDetector != -1) {
        if (forcedDetector < 0 || forcedDetector >= manager.GetObjectCount()) {
            ZE_LOG_ERROR("Detector %d does not exist (%d detectors)", forcedDetector, manager.GetObjectCount());
            return false;
        }
        // The forced detector stays the only active one after this call, until others are
        // activated again.
        manager.DeactivateAllDetectors();
        manager.ActivateObject(forcedDetector);
    }
    const cv::Mat& frame = m_current.Picture();
    const cv::Mat* maskImage = mask != nullptr && !mask->GetMask().empty() ? &mask->GetMask() : nullptr;
    manager.Detect(frame, true, m_qualityAnalysis, maskImage);
    const int32_t best = manager.GetBestObject();
    // The best object is given by its own index, while poses are asked for by position in the
    // result list, so that position is searched for.
    int32_t k = 0;
    while (best != -1 && k < manager.GetResultCount() && manager.GetDetectedObject(k) != best) ++k;
    if (best == -1 || k == manager.GetResultCount()) {
        if (face && subImageOn) subImage->ClearRecentred();
        m_detectedIndex = -1;
        return false;
    }
    m_detectedIndex = best;

    pymProjectivePose& current = m_current.Pose();
    // In this mode the target is never locked: the pose is kept for drawing and false is returned
    // even when the object was recognised.
    if (m_proceedRecoOnly) {
        if (manager.GetObjectPose(k, false) && m_drawDetection) {
            m_framesLeftToDraw = std::max(m_framesToDraw, 1);
            m_detectionPose.SetIntrinsics(zesScaledCameraParameters(current.GetCurrentCameraParameters()));
            m_detectionPose.SetRotationTranslation(manager.GetRotation(), manager.GetTranslation());
        }
        return false;
    }
    if (face) return lockOnFace(manager, k, best, subImageOn ? subImage : nullptr);
    if (!manager.GetObjectPose(k, true) || !manager.GetObjectPoseAndRender(k, false)) return false;

    m_detectionPose.SetIntrinsics(zesScaledCameraParameters(current.GetCurrentCameraParameters()));
    m_detectionPose.SetRotationTranslation(manager.GetRotation(), manager.GetTranslation());
    // The picture is kept as a copy, because the points below are detected in it and the first
    // frame-to-frame match cuts its patches from it.
    keepDetectionImage(manager.UseCurrentFrame() ? frame : manager.GetWorkImage());
    m_useDetectionImage = true;
    current.CopyRotationTranslation(m_detectionPose);
    setRegionFromPlane(m_detectionPose);
    // The keyframe of the detection: the source picture where the projected
    // plane and the own mask both let features be.
    const cv::Mat& source = manager.UseCurrentFrame() ? frame : m_detectionImage.image;
    m_detectionMask.create(source.size(), CV_8UC1);
    m_detectionMask.setTo(0);
    double c[8];
    projectPlane(m_detectionPose, c);
    const cv::Point quad[4] = {cv::Point(int(c[0]), int(c[1])), cv::Point(int(c[2]), int(c[3])),
                               cv::Point(int(c[4]), int(c[5])), cv::Point(int(c[6]), int(c[7]))};
    cv::fillConvexPoly(m_detectionMask, quad, 4, cv::Scalar(255));
    // The masks are combined only when their sizes agree; otherwise the outline of the plane alone
    // limits the features.
    if (m_ownMask.GetMask().size() == m_detectionMask.size()) {
        cv::bitwise_and(m_detectionMask, m_ownMask.GetMask(), m_detectionMask);
    }
    m_keyframes->CreateKeyframeFromDetection(*m_detector, m_detectionMask, source, *m_model, m_tree.get(), m_planeWidth,
                                             m_planeHeight, m_detectionPose);
    // The recogniser's keyframe is the picture drawn at the detection's pose.
    m_keyframeDrawn = !manager.UseCurrentFrame();
    m_drawnPose.Assign(m_detectionPose);
    zecDOZ_FeaturePointList& points = m_current.Points();
    // These points belong to the kept detection picture. RefineDetectedPose makes them the
    // previous ones, and the frame itself is then matched against them.
    m_detector->DetectInRect(m_detectionImage.image, nullptr, points, m_roi[0], m_roi[1], m_roi[2], m_roi[3]);
    points.AssignMeshPoints(current, *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    // The object has been found, so its detector rests until the target is lost.
    manager.DesactivateObject(best);

    m_state = STATE_TRACKED;
    if (m_drawDetection) m_framesLeftToDraw = std::max(m_framesToDraw, 1);
    return true;
}

bool zeDOZ_ObjectTracking::restsFromSearch() {
    // Frames searched on each loss before the search rests on every second frame:
    // a target gone for a second costs half the detections, one just lost is looked for on every frame.
    constexpr int32_t kEagerSearches = 30;
    // The first 30 calls, counted 0 to 29, search; call 30 rests, 31 searches, 32 rests. The count
    // goes on during rests and returns to 0 once EndFrame sees the target tracked.
    const int32_t searched = m_framesSearched++;
    return searched >= kEagerSearches && (searched - kEagerSearches) % 2 == 0;
}

// Turns the recogniser's rough pose into a tracked one by running a normal step on the same frame,
// with the detection as its previous frame. It must follow a successful detection, whose points
// and pose are still the current ones.
bool zeDOZ_ObjectTracking::RefineDetectedPose(const zesImage& frame) {
    m_followedFrames = 0;
    // The detection's pose is of this frame: nothing moved since.
    keepAsPrevious();
    DetectFeatures(frame);
    bool tracked = EstimatePose();
    // A first lock has no motion to confirm it, so a planar pose must also win the choice between
    // the two poses a plane allows.
    if (tracked && judgesPlanarPoses() &&
        !settleLockPose(m_matches.KeyframeInliers(), m_matches.KeyframeInlierCount())) {
        m_state = STATE_RECOVERY;
        tracked = false;
    }
    // The step stayed on one frame: no motion to predict the next one from.
    m_followedFrames = 0;
    return tracked;
}

void zeDOZ_ObjectTracking::keepDetectionImage(const cv::Mat& picture) {
    // With equal size and type the pixels are copied into the existing image; otherwise it is made
    // anew as a clone.
    if (picture.size() == m_detectionImage.image.size() && picture.type() == m_detectionImage.image.type()) {
        picture.copyTo(m_detectionImage.image);
    } else {
        m_detectionImage.createClone(picture);
    }
}

// Locks on a detected face: fits the model to its size, may move the sub-image, makes a keyframe
// from the face region and takes points and pose from that keyframe. A null subImage means that
// none is active.
bool zeDOZ_ObjectTracking::lockOnFace(zecObjectDetectionManager& manager, int32_t k, int32_t best,
                                      zeDOZ_SubImage* subImage) {
    auto* detector = dynamic_cast<zecFaceDetector*>(manager.getObject(best));
    if (detector == nullptr || !m_model || !manager.GetObjectPose(k, false)) return false;
    pymProjectivePose& current = m_current.Pose();
    const zesCameraBaseParameters& camera = current.GetCurrentCameraParameters();
    m_detectionPose.SetIntrinsics(zesScaledCameraParameters(camera));
    m_detectionPose.SetRotationTranslation(manager.GetRotation(), manager.GetTranslation());

    const double scales[3] = {detector->GetModelScaleX(), detector->GetModelScaleY(), detector->GetModelScaleZ()};
    // The mesh must have the size of this face before the keyframe is made, because its points get
    // their positions on the mesh.
    setModelScales(scales);
    if (subImage != nullptr) {
        const double* t = manager.GetTranslation();
        // A detection just after a move clears the mark and leaves the sub-image where it is, so
        // it is not moved twice in a row. Otherwise it moves by the face's offset from the optical
        // axis: t = (50, 0, 500) with a focal length of 800 gives 80 pixels.
        if (subImage->IsRecentred()) {
            subImage->ClearRecentred();
        } else if (t[2] != 0.0) {
            subImage->Move(int(t[0] * camera.fx / t[2]), int(t[1] * camera.fy / t[2]));
        }
    }

    // The keyframe of the detection: the frame's features inside the face,
    // where the own mask lets them be.
    const cv::Mat& frame = m_current.Picture();
    cv::Rect region;
    if (!detector->GetFaceRectangle(region, frame.cols, frame.rows)) return false;
    m_roi[0] = region.x;
    m_roi[1] = region.y;
    m_roi[2] = region.x + region.width;
    m_roi[3] = region.y + region.height;
    m_detectionMask.create(frame.size(), CV_8UC1);
    m_detectionMask.setTo(0);
    // The rectangle is cut to the frame first, as a matrix region reaching outside its image is an
    // error in OpenCV.
    m_detectionMask(region & cv::Rect(cv::Point(), frame.size())).setTo(255);
    if (m_ownMask.GetMask().size() == m_detectionMask.size()) {
        cv::bitwise_and(m_detectionMask, m_ownMask.GetMask(), m_detectionMask);
    }
    const int32_t index = m_keyframes->CreateKeyframeFromDetection(*m_detector, m_detectionMask, frame, *m_model,
                                                                   m_tree.get(), m_planeWidth, m_planeHeight,
                                                                   m_detectionPose);
    const zeDOZ_TrackingView* keyframe = m_keyframes->GetKeyframe(index);
    if (keyframe == nullptr) return false;
    keepDetectionImage(keyframe->Picture());
    m_current.Points().CopyFrom(keyframe->Points(), true);
    current.CopyRotationTranslation(keyframe->Pose());

    m_state = STATE_TRACKED;
    if (m_drawDetection) m_framesLeftToDraw = std::max(m_framesToDraw, 1);
    return true;
}

// Finds the target again from its keyframes. It returns true without setting the state, which is
// left to the caller, and false may leave a refused pose in the current view.
bool zeDOZ_ObjectTracking::RecoverFromKeyframes() {
    m_matches.ResetCounts();
    if (!m_keyframes || m_keyframes->GetKeyframeCount() == 0 || !m_model || m_current.Image() == nullptr) {
        return false;
    }
    if (!m_keyframes->FindRecoveryKeyframe(m_correlation, m_current)) return false;
    zecDOZ_FeaturePointList& points = m_current.Points();
    int32_t inliers = 0;
    {
        const zecChronoScope chrono(ZE_CHRONO_INIT_POSE_ESTIMATION);
        inliers = m_keyframes->RecoverPose(m_ransacPose, points, m_matches, m_ransac, m_recoveryIterations,
                                           m_recoveryThreshold2);
    }
    // The pose is copied before the tests because poseEvidenced and settleLockPose judge the
    // current pose.
    m_current.Pose().CopyRotationTranslation(m_ransacPose);
    if (inliers < m_recoveryMatchThreshold) return false;
    if (judgesPlanarPoses() || isMesh(m_targetType)) {
        // The judges count every record they are given, so the inliers are first gathered into a
        // list of their own.
        m_lockMatches.clear();
        const zecObservation2d3d* matches = m_matches.KeyframeMatches();
        for (int32_t i = 0; i < m_matches.KeyframeMatchCount(); ++i)
            if (matches[i].inlier) m_lockMatches.push_back(matches[i]);
        const zecObservation2d3d* lock = m_lockMatches.data();
        const int32_t count = int32_t(m_lockMatches.size());
        // A mesh has no second solution to weigh: its inliers must pin the pose down on their own.
        if (!(isMesh(m_targetType) ? poseEvidenced(lock, count) : settleLockPose(lock, count))) return false;
    }

    const zecChronoScope chrono(ZE_CHRONO_BACK_PROJECTION);
    points.AssignMeshPoints(m_current.Pose(), *m_model, m_tree.get(), m_useGPU, m_pickNearest);
    if (m_keyframeFromCurrentFrame) {
        // The new keyframe shows the target as this camera sees it now. The older ones are set
        // aside while it serves, and its online kind lets it be removed after a loss.
        const int32_t made = m_keyframes->AddKeyframeFromFrame(m_current.Pose(), points, m_current.Picture(), *m_model);
        m_keyframes->SetCurrentKeyframeIndex(made);
        m_keyframes->GetKeyframe(made)->SetKind(zeDOZ_KeyframesManager::KIND_ONLINE);
        for (int32_t n = 0; n < made; ++n) m_keyframes->SetKeyframeUsable(n, false);
    }
    if (m_keyframeChoiceMethod == 1) m_current.ComputeVisibility(*m_model, m_useGPU);
    const double* box = points.BoundingBox();
    for (int k = 0; k < 4; ++k) m_roi[k] = int32_t(box[k]);
    m_keyframes->KeepKeyframePoints();
    return true;
}

// Prepares a lost or restarted target for being found again. An automatic type searches anew with
// each detector active, so its keyframes go, the offline ones alone or all of them by the option.
// The other types keep theirs, since recovery depends on them.
void zeDOZ_ObjectTracking::Reset() {
    if (m_targetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
        m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET) {
        m_state = STATE_DETECTION;
        ResetKeyframeCounters();
        if (m_keyframes) {
            if (m_autoDeleteOnline) {
                m_keyframes->RemoveAllKeyframes();
            } else {
                m_keyframes->RemoveOfflineKeyframes();
            }
        }
        m_detectedIndex = -1;
        if (m_detectionManager != nullptr) m_detectionManager->ActivateAllDetectors();
    } else {
        m_state = STATE_RECOVERY;
    }
}

// Marks the plane's outline under the current pose; the state is not asked for, so the caller
// decides when that pose is worth using.
void zeDOZ_ObjectTracking::AddToExclusionMask(zeDOZ_ExclusionMask* mask) const {
    if (mask == nullptr) return;
    double c[8];
    projectPlane(m_current.Pose(), c);
    mask->ExcludeQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

void zeDOZ_ObjectTracking::SetFocal(double fx, double fy) {
    // Works on a copy of the camera, so the principal point and the picture size stay as they are
    // and just the focal lengths change. The new values are then handed to the users that keep
    // their own copy.
    zesCameraBaseParameters camera = m_current.Pose().GetCurrentCameraParameters();
    camera.fx = fx;
    camera.fy = fy;
    const zesScaledCameraParameters scaled(camera);
    m_current.Pose().SetIntrinsics(scaled);
    m_previous.Pose().SetIntrinsics(scaled);
    m_ransac.SetCamera(fx, fy, camera.px, camera.py);
    if (m_minimization) m_minimization->SetFocal(fx, fy);
    if (m_detectionManager != nullptr) m_detectionManager->SetCamera(scaled);
    if (m_pointing) {
        for (int32_t n = 0; n < m_pointing->GetAreaCount(); ++n) m_pointing->RefreshArea(n, camera);
    }
}

void zeDOZ_ObjectTracking::SetCameraParameters(const zesScaledCameraParameters& camera) {
    const zesCameraBaseParameters& c = camera.current;
    // An empty detection image belongs to a target that does not detect and stays empty.
    if (!m_detectionImage.image.empty() && m_detectionImage.image.size() != cv::Size(c.width, c.height)) {
        m_detectionImage.createGray(c.width, c.height);
    }
    m_ownMask.Resize(c.width, c.height);
    if (m_keyframes) {
        m_keyframes->SetProcessingSize(c.width, c.height);
        m_keyframes->GetRenderers().EnsureRenderPicture(c.width, c.height);
    }
    // This must precede SetFocal, which reads the camera back from the current pose: the new size
    // and principal point reach the previous pose, the RANSAC and the detection that way.
    m_current.Pose().SetIntrinsics(camera);
    SetFocal(c.fx, c.fy);
}

}  // namespace ZE
