/*
 * Configures a tracked target from its settings and manages the keyframes, camera and state that
 * tracking then works with. Initialize runs first and may run again: target type, model and mask
 * come before the detector, keyframes are built with both, and the solvers take their camera from
 * the current pose. Slots hold plain pointers, either to keyframes owned here or to ones borrowed
 * from a recognition manager, so emptying a slot deletes nothing by itself. The recognition
 * manager may itself be shared, in which case this object only points to it. Reset and the release
 * of a recognised model return the target to searching without configuring it again.
 */
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "Coeur/Geometry/zeVoxelOBBTree.h"
#include "Tracker/DOZ/Config/zeKeyframeConfig.h"
#include "Tracker/DOZ/Config/zeTargetModels.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/DOZ/TrackerLite/pymFastFeatureLite.h"
#include "Tracker/DOZ/TrackerLite/pymHarrisDetector.h"
#include "Tracker/DOZ/TrackerLite/pymPanoramaMap.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"

namespace ZE {

namespace {

constexpr const char* kCriticalTitle = "CRITICAL ERROR KELVRA";
constexpr int32_t kHarrisDetector = 2;

}  // namespace

// The older sample is saved before the newer one is overwritten; the other order would make both
// equal and the predicted velocity zero.
void pymObjectTrackingLite::MotionPredictor::Push(const double p[6]) {
    std::copy(last, last + 6, before);
    std::copy(p, p + 6, last);
    ++count;
}

// Extends the last step by one more: with before 3 and last 5 the result is 2 * 5 - 3 = 7. With
// fewer than two samples there is no velocity, so it returns false and leaves p untouched.
bool pymObjectTrackingLite::MotionPredictor::Predict(double p[6]) const {
    if (count < 2) return false;
    for (int32_t k = 0; k < 6; ++k) p[k] = 2.0 * last[k] - before[k];
    return true;
}

// The start pose is a half turn about X, then 20 units along Z. The translation is cleared before
// the shift so that the distance is exactly 20. Only the current pose gets this start.
pymObjectTrackingLite::pymObjectTrackingLite() {
    m_currentPose->SetRotationIdentity();
    m_currentPose->AddAngleX(3.141592653589793);
    m_currentPose->ClearTranslation();
    m_currentPose->TranslateZ(20.0);
}

// The release calls into the recognition manager, so a shared manager has to outlive this object
// while a recognised model is held.
pymObjectTrackingLite::~pymObjectTrackingLite() {
    releaseRecognizedModel();
    DropKeyframes();
}

// The order of the steps matters: the type decides how the model is made, keyframes need the model
// and the detector, and the recognition manager receives pointers to the model and its tree.
// Settings are written afresh because the object may have served another target before.
void pymObjectTrackingLite::Initialize(const zecTrackingContext& context, int32_t target,
                                       pymObjectDetectionManagerLite* shared) {
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const zecTargetTrackingConfig& tracking = *section.GetTargetTrackingConfig();
    const zesPreProcessingKeys& pre = *context.GetPreProcessingConfig();
    m_processingWidth = pre.ProcessingWidth;
    m_processingHeight = pre.ProcessingHeight;
    m_debugMode = section.DebugMode;
    m_recognitionOnly = tracking.ProceedRecoOnly;

    readTargetType(context, target);
    // Only the value 1 selects method 1; other values fall back to 0.
    m_keyframeChoice = tracking.KeyframeChoiceMethod == 1 ? 1 : 0;
    m_failureThreshold = tracking.FailureThresholdP;
    m_pickNearestFacet = tracking.PickNearestFacet;
    buildModel(context, target);
    m_initMatchThreshold = section.GetInitializationConfig()->InitMatchThreshold;
    buildRegionMask(context, target);

    // One value selects the Harris detector; anything else, unknown values included, gets the fast
    // one.
    if (tracking.FeatureDetectorType == kHarrisDetector)
        m_detector = std::make_unique<pymHarrisDetector>();
    else
        m_detector = std::make_unique<pymFastFeatureLite>();
    m_detector->Configure(context, target);
    m_correlation.Configure(context, target);
    const zesCorrelationKeys& correlation = *section.GetCorrelationConfig();
    m_correlationWindow = correlation.CorrelationWindowSize;
    m_maxDisparityU = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityU : 15;
    m_maxDisparityV = correlation.MaxDisparityU > 0 ? correlation.MaxDisparityV : 15;
    const bool panoramic = m_targetType == zesTargetTrackingKeys::PANORAMIC_TARGET;
    if (!m_klt) m_klt = std::make_unique<pymKLTEngine>(panoramic ? kPanoramicCapacity : kSetCapacity);
    m_klt->Configure(context, target);
    m_warper.Configure(context, target);
    m_keyframesToInitWith = section.GetInitializationConfig()->NumberOfFirstKeyframesToInitWith;
    // Emptied before the loading loop below, so that keyframes of an earlier configuration don't
    // occupy slots that the new ones need.
    DropKeyframes();

    const int32_t capacity = panoramic ? kPanoramicCapacity : kSetCapacity;
    // Each set is replaced by an empty one with room for 2000 points on panoramic targets or 200
    // on others, which also discards matches from an earlier configuration.
    for (pymMatchObservationSet* set : {&m_keyframeMatches, &m_trackedSet, &m_predictedSet, &m_currentSet, &m_workSet})
        *set = pymMatchObservationSet(capacity);
    m_keyframesLoaded = 0;
    const zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
    // Panoramic targets load no keyframes from the configuration, since their map takes slot 0.
    if (!panoramic) {
        for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
            const zecKeyframeDefinition& definition = *keyframes.GetKeyframe(k);
            if (definition.IsAutoInitKeyframe()) continue;
            std::unique_ptr<zeDOZ_Keyframe> keyframe =
                buildKeyframe(definition, m_pickNearestFacet, cv::Size(m_processingWidth, m_processingHeight));
            // A definition without an image, or one whose points can't be built, is passed over
            // and loading goes on with the next.
            if (!keyframe) continue;
            ++m_keyframesLoaded;
            // The point count is read here because the pointer is null once the keyframe has been
            // moved into its slot.
            ZE_LOG_INFO(trackerText("INFO_KEYFRAME_LOADED"), int(k), wideToUtf8(definition.Name).c_str(),
                        int(keyframe->GetPoints().Count()));
            placeOwnKeyframe(std::move(keyframe));
        }
    }

    // Both poses get the same intrinsics, and the estimator and RANSAC fit read theirs back from
    // the pose, so all of them project with the same camera.
    const zesScaledCameraParameters& camera = keyframes.GetCamera();
    m_currentPose->SetIntrinsics(camera);
    m_previousPose->SetIntrinsics(camera);
    m_panorama.reset();
    if (panoramic) buildPanorama(context, target);
    const zecMinimizationConfig& minimization = *section.GetMinimizationConfig();
    // A new estimator replaces the old one, so parameter locks set for an earlier panoramic target
    // don't carry over.
    m_estimator = pymPoseEstimatorLite<float>();
    m_estimator.Initialize(minimization);
    m_estimator.SetCamera(float(m_currentPose->Fx()), float(m_currentPose->Fy()), float(m_currentPose->Cx()),
                          float(m_currentPose->Cy()));
    // The first three parameters stay free and the last three are held: a panoramic target's view
    // only rotates.
    if (panoramic) m_estimator.SetParameterLocks(false, false, false, true, true, true);
    m_threshold1 = minimization.MinThresholdStep1;
    m_threshold2 = minimization.MinThresholdStep2;

    m_ransac.SetCamera(m_currentPose->Fx(), m_currentPose->Fy(), m_currentPose->Cx(), m_currentPose->Cy());
    const zesInitializationKeys& initialization = *section.GetInitializationConfig();
    // Kept squared, like the keyframe threshold below, so a configured 3 becomes 9. The default of
    // 25 there stands for a distance of 5.
    m_initThreshold2 = initialization.RansacInlierThreshold * initialization.RansacInlierThreshold;
    m_initIterations = initialization.MaxRansacIterations;
    m_keyframeRansac = false;
    m_keyframeRansacThreshold2 = 25.0;
    m_keyframeRansacIterations = 20;
    // When both options are on, the UseP3PRansacKFPoseEst settings win and the other group is
    // ignored. With neither, the check stays off and the defaults above remain.
    if (tracking.UseP3PRansacKFPoseEst) {
        m_keyframeRansac = true;
        m_keyframeRansacThreshold2 = tracking.KFPoseEstRansacThresh * tracking.KFPoseEstRansacThresh;
        m_keyframeRansacIterations = tracking.KFPoseEstMaxRansacIter;
    } else if (tracking.UseP3PRansacPKFPoseEst) {
        m_keyframeRansac = true;
        m_keyframeRansacThreshold2 = tracking.PKFPoseEstRansacThresh * tracking.PKFPoseEstRansacThresh;
        m_keyframeRansacIterations = tracking.PKFPoseEstMaxRansacIter;
    }

    // Maps the configured number to an internal method and a recursive flag. Value 6 and unlisted
    // values both give method 1 and differ only in the flag: 6 is recursive, the fallback is not.
    switch (tracking.RecursiveTrackingMethod) {
        case 5: m_trackingMethod = 0, m_recursive = false; break;
        case 6: m_trackingMethod = 1, m_recursive = true; break;
        case 7: m_trackingMethod = 2, m_recursive = false; break;
        case 9: m_trackingMethod = 3, m_recursive = true; break;
        default: m_trackingMethod = 1, m_recursive = false; break;
    }
    // Each axis gets 2 * 150 = 300 bins, all zero.
    m_histogramU.assign(size_t(2 * kHistogramHalfWidth), 0);
    m_histogramV.assign(size_t(2 * kHistogramHalfWidth), 0);

    createRecognitionManager(context, target, shared);
    m_recognizedModel = m_recognizedGroup = -1;
    m_faceDetector.reset();
    if (m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET) {
        const zesFaceTrackingKeys& face = *section.GetFaceTrackingConfig();
        m_faceDetector = std::make_unique<pymFaceOpenCV>();
        m_faceDetector->Configure(face);
        // The cascade is loaded only for automatic initialisation type 2 with a file given;
        // otherwise the detector exists without one.
        if (face.typeAutoInit == 2 && !face.headCascadeClassifier.empty())
            m_faceDetector->LoadCascade(face.headCascadeClassifier);
    }
    m_predictionMode = tracking.PredictionMode;
    // Pose history from before this configuration must not feed a prediction for the new target.
    m_predictor.reset();
}

// Sets the type and the state in which the search begins. An out-of-range type is logged and
// becomes UNDEFINED_TARGET, so later comparisons see only known values.
void pymObjectTrackingLite::readTargetType(const zecTrackingContext& context, int32_t target) {
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    m_targetType = section.GetTargetTrackingConfig()->TargetType;
    if (m_targetType > zesTargetTrackingKeys::UNDEFINED_TARGET || m_targetType < 0) {
        ZE_LOG_WARNING(trackerText("ERR_PARAM_CONFIG_FILE"), "TargetType", "TARGET_TRACKING");
        m_targetType = zesTargetTrackingKeys::UNDEFINED_TARGET;
    }
    switch (m_targetType) {
        case zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET:
        case zesTargetTrackingKeys::FACE_AUTOINIT_TARGET: m_state = STATE_RECOGNITION; break;
        case zesTargetTrackingKeys::PANORAMIC_TARGET: m_state = STATE_MATCHING; break;
        case zesTargetTrackingKeys::THREE_D_AUTOINIT_TARGET:
            // Without object detection the state is left as it was, which is STATE_RECOVERY on a
            // newly made object.
            if (section.GetAutoInitializationConfig()->UseObjectDetectionForAutoInit) m_state = STATE_RECOGNITION;
            break;
        // Targets without automatic initialisation start in recovery, or stay off when the global
        // configuration doesn't ask for tracking to be initialised.
        default: m_state = context.GetGlobalConfig()->DoTrackingInit ? STATE_RECOVERY : STATE_OFF; break;
    }
}

// Relies on m_targetType being set already. Planar targets get a generated plane and need no file;
// others load their mesh. A non-planar target without a model name returns early and leaves the
// model members as they were.
void pymObjectTrackingLite::buildModel(const zecTrackingContext& context, int32_t target) {
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const zecTargetTrackingConfig& tracking = *section.GetTargetTrackingConfig();
    const bool planar = isPlanarTarget();
    if (tracking.Model.empty() && !planar) return;
    m_modelFile = tracking.Model;
    m_planeWidth = tracking.PlaneWidth;
    m_planeHeight = tracking.PlaneHeight;
    // The tree was built from the mesh, so it goes first.
    m_tree.reset();
    m_model.reset();
    m_modelScale = {1.0, 1.0, 1.0};
    if (planar) {
        m_model = createPlaneMesh(m_planeWidth, m_planeHeight, 1, 1);
        if (!m_model) ZE_FATAL(true, kCriticalTitle, "Allocation error: could not create a 3D model");
    } else {
        m_model = loadModelMesh(tracking.Model);
        // The lines below dereference the mesh at once, so a failed load has to stop here.
        if (!m_model) ZE_FATAL(true, kCriticalTitle, trackerText("ERR_PARAM_CONFIG_FILE"), "Model", "TARGET_TRACKING");
    }
    // Scaling comes before the bounding box and the tree because both are computed from the
    // vertices.
    m_model->scaleVertices(tracking.ModelScaleX, tracking.ModelScaleY, tracking.ModelScaleZ);
    m_modelScale = {tracking.ModelScaleX, tracking.ModelScaleY, tracking.ModelScaleZ};
    m_model->computeBoundingBox();
    m_tree.reset(LoadOrCreateVoxelOBBTreeMesh(nullptr, m_model.get(), 1));
    // A plain pointer to the owned mesh, valid as long as m_model isn't replaced.
    m_currentMesh = m_model.get();
}

// The mesh already carries its current scale, so the vertices are multiplied by the ratio: going
// from 2 to 3 applies 1.5. A stored scale of zero can't be divided by or undone, so such an axis
// is left alone. The mesh is changed in place, which keeps m_currentMesh valid.
void pymObjectTrackingLite::setModelScale(int32_t axis, double scale) {
    if (!m_model || m_modelScale[size_t(axis)] == 0.0) return;
    double factors[3] = {1.0, 1.0, 1.0};
    factors[axis] = scale / m_modelScale[size_t(axis)];
    m_model->scaleVertices(factors[0], factors[1], factors[2]);
    m_model->computeBoundingBox();
    m_tree.reset(LoadOrCreateVoxelOBBTreeMesh(nullptr, m_model.get(), 10));
    m_modelScale[size_t(axis)] = scale;
}

// Reads rectangles of four values each from a list ended by -1. For 10, 10, 50, 40, -1 the scan
// stops at 4 and one rectangle is excluded.
void pymObjectTrackingLite::buildRegionMask(const zecTrackingContext& context, int32_t target) {
    const float* values =
        context.GetMultiTargetConfig()->GetTarget(target)->GetTargetTrackingConfig()->ExclusionRectangles;
    m_regionMask.Create(m_processingWidth, m_processingHeight, 0, false);
    int32_t end = 0;
    while (end < zesTargetTrackingKeys::kExclusionValues && int32_t(values[end]) != -1) ++end;
    // A list without its end mark, or with an incomplete rectangle such as 7 values, is ignored as
    // a whole; the mask then has no exclusions. An empty list passes, and the loop does nothing.
    if (end == zesTargetTrackingKeys::kExclusionValues || end % 4 != 0) return;
    for (int32_t r = 0; r < end; r += 4)
        m_regionMask.ExcludeRect(int32_t(values[r]), int32_t(values[r + 1]), int32_t(values[r + 2]),
                                 int32_t(values[r + 3]));
}

// Leaves m_recognition null for targets that aren't found by recognition, which the other methods
// test before using it. Needs the type, the model and the tree to be ready.
void pymObjectTrackingLite::createRecognitionManager(const zecTrackingContext& context, int32_t target,
                                                     pymObjectDetectionManagerLite* shared) {
    m_ownedRecognition.reset();
    // Cleared along with the owner, since it may point to the manager just deleted.
    m_recognition = nullptr;
    m_recognitionPrefix.clear();
    const zecTargetConfig& section = *context.GetMultiTargetConfig()->GetTarget(target);
    const bool recognised = isPlanarTarget() ||
                            (m_targetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET &&
                             section.GetAutoInitializationConfig()->UseObjectDetectionForAutoInit);
    if (!recognised) return;
    // A shared manager is used but not owned, and it has to outlive this object. The prefix stays
    // empty because no manager was made here.
    if (shared != nullptr) {
        m_recognition = shared;
        return;
    }
    std::wstring base = context.GetPathManager()->getPath("ZEPATH_BASEPATH");
    m_recognitionPrefix = RecognitionPrefix(context, target);
    m_ownedRecognition = std::make_unique<pymObjectDetectionManagerLite>();
    m_ownedRecognition->Initialize(section, m_model.get(), m_tree.get(), &m_recognitionPrefix, &base,
                                   section.GetKeyframeManagerConfig()->GetCamera());
    m_recognition = m_ownedRecognition.get();
}

// An index out of range changes nothing. The window size is also held in this class, so it is
// refreshed to match the correlation; the disparity limits keep their values from Initialize.
void pymObjectTrackingLite::ConfigureCorrelation(const zecTrackingContext& context, int32_t target) {
    if (target < 0 || target >= context.GetMultiTargetConfig()->GetTargetCount()) return;
    m_correlation.Configure(context, target);
    m_correlationWindow = context.GetMultiTargetConfig()->GetTarget(target)->GetCorrelationConfig()->CorrelationWindowSize;
}

// Before Initialize there is no detector, and the call does nothing.
void pymObjectTrackingLite::ConfigureFeatureDetector(const zecTrackingContext& context, int32_t target) {
    if (target < 0 || target >= context.GetMultiTargetConfig()->GetTargetCount() || !m_detector) return;
    m_detector->Configure(context, target);
}

std::wstring pymObjectTrackingLite::RecognitionPrefix(const zecTrackingContext& context, int32_t target) {
    std::wstring prefix = context.GetPathManager()->getPath("ZEPATH_BASEPATH");
    // The empty test must come first, as back() is undefined on an empty string. A base of "data"
    // and a target "box" give "data\box"; a base already ending in either slash gets no second
    // one.
    if (prefix.empty() || (prefix.back() != L'\\' && prefix.back() != L'/')) prefix += L'\\';
    return prefix + utf8ToWide(context.GetMultiTargetConfig()->GetTarget(target)->TargetName);
}

// Pushes a new camera to every holder of a copy; missing one would let projections and fitted
// poses disagree. A shared recognition manager is changed too, for all who use it.
void pymObjectTrackingLite::SetCamera(const zesScaledCameraParameters& camera) {
    m_currentPose->SetIntrinsics(camera);
    m_previousPose->SetIntrinsics(camera);
    m_estimator.SetCamera(float(m_currentPose->Fx()), float(m_currentPose->Fy()), float(m_currentPose->Cx()),
                          float(m_currentPose->Cy()));
    m_ransac.SetCamera(m_currentPose->Fx(), m_currentPose->Fy(), m_currentPose->Cx(), m_currentPose->Cy());
    if (m_recognition) m_recognition->SetCamera(camera);
}

void pymObjectTrackingLite::SetDetectionRegion(int32_t x, int32_t y, int32_t width, int32_t height,
                                               int32_t frameWidth, int32_t frameHeight) {
    // The mask is made anew at the frame's size, so configured exclusion rectangles are lost.
    // Everything is blocked with 0 first and the rectangle opened afterwards; the reverse order
    // would block it again.
    m_regionMask.Create(frameWidth, frameHeight, 0, false);
    m_regionMask.GetMask().setTo(0);
    m_regionMask.IncludeRect(x, y, x + width, y + height);
}

void pymObjectTrackingLite::GetOriginProjection(double& u, double& v) const {
    m_currentPose->Project(u, v, 0.0, 0.0, 0.0);
}

// Asks about the configured type, whereas isPlanarModel looks at the mesh currently in use, so the
// two can differ.
bool pymObjectTrackingLite::isPlanarTarget() const {
    return m_targetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
           m_targetType == zesTargetTrackingKeys::PLANAR_TARGET;
}

bool pymObjectTrackingLite::isPlanarModel() const { return m_currentMesh != nullptr && m_currentMesh->isPlane; }

// ---- Keyframes ----

void pymObjectTrackingLite::DropKeyframes() {
    // Slots are emptied before the owned keyframes are deleted, so none is left pointing at a
    // deleted one. Borrowed keyframes are merely forgotten, as they belong to the recognition
    // manager.
    for (Slot& slot : m_slots) slot = Slot();
    m_ownKeyframes.clear();
    m_currentSlot = -1;
}

// Gives null without a model, without an image or when the build fails. The detector is shared
// with live tracking, so its grid is borrowed for the keyframe image and put back afterwards.
std::unique_ptr<zeDOZ_Keyframe> pymObjectTrackingLite::buildKeyframe(const zecKeyframeDefinition& definition,
                                                                     bool pickNearest, cv::Size restoredGrid) {
    if (!m_model || definition.GetImage().empty()) return nullptr;
    auto keyframe = std::make_unique<zeDOZ_Keyframe>(definition);
    // Read before SetGrid replaces it with a single cell, so that the frame's grid can be
    // restored.
    const int32_t cells = m_detector->GetCellsPerSide();
    m_detector->SetGrid(definition.GetImage().cols, definition.GetImage().rows, 1);
    // Classic 3D targets build their points without the configured detector; the other types use
    // it.
    const bool built = m_targetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET
                           ? keyframe->Build(m_model.get(), m_tree.get(), pickNearest, true)
                           : keyframe->BuildWithDetector(*m_detector, m_model.get(), m_tree.get(), pickNearest, true);
    // Restored before the result is tested, so a failed build also leaves the detector ready for
    // frames.
    m_detector->SetGrid(restoredGrid.width, restoredGrid.height, cells);
    if (!built) return nullptr;
    return keyframe;
}

bool pymObjectTrackingLite::placeOwnKeyframe(std::unique_ptr<zeDOZ_Keyframe> keyframe) {
    for (Slot& slot : m_slots) {
        if (slot.keyframe != nullptr) continue;
        // The slot takes the plain pointer before ownership moves into the vector. The vector may
        // grow later, but the keyframe itself stays at its address.
        slot.keyframe = keyframe.get();
        slot.borrowed = false;
        m_ownKeyframes.push_back(std::move(keyframe));
        return true;
    }
    return false;
}

bool pymObjectTrackingLite::AddKeyframe(const zecKeyframeDefinition& definition) {
    // The detector's grid has to return to the size of the frames now being tracked, or to the
    // processing size when no image has been set.
    const cv::Size frame = m_currentImage ? m_currentImage->size() : cv::Size(m_processingWidth, m_processingHeight);
    std::unique_ptr<zeDOZ_Keyframe> keyframe =
        buildKeyframe(definition, m_targetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET, frame);
    return keyframe && placeOwnKeyframe(std::move(keyframe));
}

bool pymObjectTrackingLite::SetKeyframeFromCurrentFrame(const cv::Mat* image) {
    const cv::Mat* picture = image ? image : m_currentImage;
    // A panoramic target's only keyframe is its map.
    if (picture == nullptr || picture->empty() || !m_model || m_panorama) return false;
    // Everything is dropped before the new keyframe is built, so a failed build leaves no
    // keyframes at all. The current slot also returns to -1.
    DropKeyframes();
    auto keyframe = std::make_unique<zeDOZ_Keyframe>(*picture, *m_currentPose, 0);
    // The detection region applies to the keyframe as well, so the mask is copied before the
    // points are built.
    keyframe->GetMask().CopyFrom(m_regionMask.GetMask());
    // Build takes a mesh that isn't const, while the current mesh is held as const. The object's
    // own model is used when no current mesh is set.
    zecMesh3D* mesh = const_cast<zecMesh3D*>(m_currentMesh ? m_currentMesh : m_model.get());
    if (!keyframe->Build(mesh, m_tree.get(), m_pickNearestFacet, true)) return false;
    m_slots[0] = {keyframe.get(), false};
    m_ownKeyframes.push_back(std::move(keyframe));
    return true;
}

zeDOZ_Keyframe* pymObjectTrackingLite::GetKeyframe(int32_t i) const {
    // Any index outside the slots gives null, including the -1 of an unset current slot, which
    // GetCurrentKeyframe relies on.
    return i >= 0 && i < kKeyframeSlots ? m_slots[size_t(i)].keyframe : nullptr;
}

bool pymObjectTrackingLite::IsKeyframeBorrowed(int32_t i) const {
    // The lookup goes first because it also checks the range before the slot is indexed.
    return GetKeyframe(i) != nullptr && m_slots[size_t(i)].borrowed;
}

// Stops at the first gap: with slots 0, 1 and 3 filled the count is 2.
int32_t pymObjectTrackingLite::GetKeyframeCount() const {
    int32_t n = 0;
    while (n < kKeyframeSlots && m_slots[size_t(n)].keyframe != nullptr) ++n;
    return n;
}

bool pymObjectTrackingLite::HasOwnKeyframe() const {
    for (int32_t i = 0; i < GetKeyframeCount(); ++i)
        if (!m_slots[size_t(i)].borrowed) return true;
    return false;
}

bool pymObjectTrackingLite::HasRecognizer() const {
    return m_recognition != nullptr && m_recognition->GetGroupCount() > 0;
}

// Group 2, model 3 with 10 models per group gives 3 + 2 * 10 = 23. Without a recognised model the
// result is the current slot, which may be -1.
int32_t pymObjectTrackingLite::GetModelIndex() const {
    if (m_recognition != nullptr && m_recognizedModel >= 0 && m_recognizedGroup >= 0)
        return m_recognizedModel + m_recognizedGroup * m_recognition->GetModelsPerGroup();
    return m_currentSlot;
}

// Only the state changes unless keyframes are dropped. A target that was configured as STATE_OFF
// also starts searching, because the fallback here is STATE_RECOVERY.
int32_t pymObjectTrackingLite::Reset(bool dropKeyframes) {
    if (dropKeyframes) DropKeyframes();
    // A panoramic target's keyframe is its map: dropped, the map starts anew.
    if (dropKeyframes && m_panorama) startPanorama();
    const bool searched = m_targetType == zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET ||
                          m_targetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET ||
                          m_targetType == zesTargetTrackingKeys::THREE_D_AUTOINIT_TARGET;
    // A lost panoramic target is found again by matching its map.
    if (m_targetType == zesTargetTrackingKeys::PANORAMIC_TARGET)
        m_state = STATE_MATCHING;
    else
        m_state = searched ? STATE_RECOGNITION : STATE_RECOVERY;
    return m_targetType;
}

// Hands the recognised model back to its manager and empties the slots it lent. The indices are
// passed on before being cleared, and once they are -1 a second call does nothing. The object's
// own keyframes stay in their slots.
void pymObjectTrackingLite::releaseRecognizedModel() {
    if (m_recognition == nullptr || m_recognizedGroup < 0 || m_recognizedModel < 0) return;
    m_recognition->ActivateObjectInGroup(m_recognizedGroup, m_recognizedModel);
    m_recognizedGroup = m_recognizedModel = -1;
    for (Slot& slot : m_slots)
        if (slot.borrowed) slot = Slot();
}

// Passes the current image on only while the engine's form is 0, so calls in another form change
// nothing. Initialize must have created the engine.
void pymObjectTrackingLite::startKlt() {
    if (m_klt->GetForm() == 0 && m_currentImage != nullptr) m_klt->SetCurrentImage(*m_currentImage);
}

void pymObjectTrackingLite::PrintStepTime(const char* text, int32_t chrono) const {
    if (m_debugMode) std::printf("%s%.3f\n", text, chronoMilliseconds(chrono));
}

}  // namespace ZE
