// The tracker switch and its presets: the fixed settings each tracker is
// tuned with, the light tracker's preset levels, and the operations that copy,
// reset and re-model targets.

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"

namespace ZE {

namespace {

// Writes fixed tuning values into the target sections of the tracking context and swaps between a
// full and a light tracker. The presets change only configuration; a tracker picks them up when it
// is built or reinitialized, which is why the full switch applies its preset before it creates the
// tracker. The target operations follow one pattern: fetch the section, stop if there is none,
// change it, reload the model where the change concerns it, then reinitialize one target or all
// trackers. The flag UseTrackingLite is shared state that each switch sets just before
// CreateTracker.
constexpr const char* kCopyPrefix = "copy_";
// Light-tracker preset levels 0 to 5 as the value a script shows for them.
constexpr int32_t kPresetLevelValues[] = {125, 250, 500, 1000, 2000, 4000};

// Decides which of two value sets the light preset writes; every target type other than
// CLASSIC_3D_TARGET gets the second set.
bool isModelTarget(const zesTargetTrackingKeys& tracking) {
    return tracking.TargetType == zesTargetTrackingKeys::CLASSIC_3D_TARGET;
}

}  // namespace

// ---- Presets ----

void TrackingApp::ApplyLightTrackerPreset(int32_t target, int32_t level) {
    zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return;
    zesTargetTrackingKeys& tracking = *section->GetTargetTrackingConfig();
    const bool model = isModelTarget(tracking);
    // The two kinds of target get opposite settings: a classic 3D target runs without this RANSAC
    // step, the others with it. The threshold and the iteration limit below are written either
    // way.
    tracking.UseP3PRansacKFPoseEst = !model;
    tracking.UseP3PRansacPKFPoseEst = false;
    tracking.KFPoseEstRansacThresh = 2.0;
    tracking.KFPoseEstMaxRansacIter = 10;
    // These three keys are written for classic 3D targets only; on other targets they keep
    // whatever value they had before the preset.
    if (model) {
        tracking.FaceCullAngle = 80.0;
        tracking.FailureThresholdP = 12;
        tracking.PickNearestFacet = false;
    }
    // The level has an effect only in this loop. Keyframes not marked for automatic initialization
    // are skipped, so on a target without such keyframes all levels give the same result.
    const zecKeyframeManagerConfig& keyframes = *section->GetKeyframeManagerConfig();
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k)
        if (keyframes.GetKeyframe(k)->IsAutoInitKeyframe()) ApplyLightKeyframePreset(target, k, level);

    zesInitializationKeys& initialization = *section->GetInitializationConfig();
    initialization.RansacInlierThreshold = 2.0;
    initialization.MaxRansacIterations = 100;
    section->GetFastFeaturePointConfig()->InterestPointsMaxNumber = model ? 220 : 150;

    zesCorrelationKeys& correlation = *section->GetCorrelationConfig();
    correlation.UseIntegralImage = true;
    correlation.UseSearchWindowMask = true;
    // The correlation window is never larger than the search window: 11 within 15 for a classic 3D
    // target, 9 within 9 for the others.
    correlation.CorrelationWindowSize = model ? 11 : 9;
    correlation.SearchWindowSize = model ? 15 : 9;
    correlation.CorrelationThreshold = 0.2;

    zesMinimizationKeys& minimization = *section->GetMinimizationConfig();
    minimization.TrackingMethod = 6;
    minimization.NbIterations = model ? 3 : 1;
    minimization.UseWeightIterations = model ? 1 : 0;
    minimization.ToleranceThreshold = 1e-6;
    minimization.MinThresholdStep1 = model ? 2.0 : 1.0;
    minimization.MinThresholdStep2 = model ? 3.0 : 2.0;

    const zesPreProcessingKeys& processing = *m_trackingContext.GetPreProcessingConfig();
    zesKLTEngineKeys& klt = *section->GetKLTEngineConfig();
    // The KLT image takes the full processing size held in the context, whereas the full preset
    // uses half of it. The values are copied, so a later change of the processing size does not
    // reach them until the preset is applied again.
    klt.ProcessingImageWidth = processing.ProcessingWidth;
    klt.ProcessingImageHeight = processing.ProcessingHeight;
    klt.KLTWinSize = 5;
    klt.KLTPyrLevelNumber = 4;
    klt.StartLevel4CenterPoints = 3;
    klt.UseOptimizedKLT = model ? 1 : 2;
    klt.ModelImageLevel = model ? 0 : 1;
}

void TrackingApp::ApplyLightTrackerPresetToAll(int32_t level) {
    for (int32_t target = 0; target < GetMultiTargetCount(); ++target) ApplyLightTrackerPreset(target, level);
}

// Covers every target in one pass and, unlike the light preset, makes no difference between target
// types. The section pointer is used unchecked because the index stays below the target count.
void TrackingApp::ApplyFullTrackerPreset() {
    for (int32_t target = 0; target < GetMultiTargetCount(); ++target) {
        zecTargetConfig& section = *TargetSection(target);
        zesTargetTrackingKeys& tracking = *section.GetTargetTrackingConfig();
        tracking.KFPoseEstRansacThresh = 5.0;
        tracking.PKFPoseEstRansacThresh = 5.0;
        tracking.UseP3PRansacKFPoseEst = true;
        tracking.UseP3PRansacPKFPoseEst = true;
        tracking.KFPoseEstMaxRansacIter = 50;
        tracking.PKFPoseEstMaxRansacIter = 50;
        const zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
        for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
            // The manager is held by const reference, yet its keyframes are reached through a
            // pointer, so these writes change the stored configuration itself.
            zecKeyframeDefinition& keyframe = *keyframes.GetKeyframe(k);
            if (!keyframe.IsAutoInitKeyframe()) continue;
            zecPlanarDetectorParams& p = keyframe.detectorParams;
            p.max_ransac_iterations = 800;
            p.ransac_stop_support = 50;
            p.nb_iter_estimate_homography = 2;
            p.max_keypoint_number = 400;
            p.level_number_gausspyr = 3;
            p.sample_number_for_refining = 500;
            p.shareable = true;
            p.use_bins_when_creating_model = true;
        }
        zesInitializationKeys& initialization = *section.GetInitializationConfig();
        initialization.RansacInlierThreshold = 2.0;
        initialization.MaxRansacIterations = 100;
        zesCorrelationKeys& correlation = *section.GetCorrelationConfig();
        correlation.CorrelationWindowSize = 11;
        correlation.CorrelationThreshold = 0.5;
        zesMinimizationKeys& minimization = *section.GetMinimizationConfig();
        minimization.TrackingMethod = 5;
        minimization.NbIterations = 20;
        minimization.UseWeightIterations = 0;
        minimization.ToleranceThreshold = 1e-6;
        minimization.MinThresholdStep1 = 1.0;
        minimization.MinThresholdStep2 = 2.0;
        zesKLTEngineKeys& klt = *section.GetKLTEngineConfig();
        // Half the processing size in integer division: a width of 640 gives 320, and 641 gives
        // 320 as well.
        klt.ProcessingImageWidth = m_processingWidth / 2;
        klt.ProcessingImageHeight = m_processingHeight / 2;
        klt.KLTWinSize = 3;
        klt.KLTPyrLevelNumber = 3;
    }
}

// Answers -1 unless the light tracker is running and the target index is valid. Levels 0 to 5 are
// looked up, so level 3 gives 1000; a level outside that range comes back unchanged, so 7 gives 7.
// The range test also keeps the table index in bounds.
int32_t TrackingApp::GetPresetLevelValue(int32_t target, int32_t level) const {
    if (!m_liteTracker || target < 0 || target >= GetMultiTargetCount()) return -1;
    return level >= 0 && level <= 5 ? kPresetLevelValues[level] : level;
}

// ---- The tracker switch ----

void TrackingApp::UseFullTracker() {
    m_liteTracker.reset();
    ApplyFullTrackerPreset();
    if (!m_fullTracker) {
        m_trackingContext.GetMultiTargetConfig()->UseTrackingLite = false;
        CreateTracker();
    }
    CreateOutput();
}

// Output and full tracker are released before the light tracker is built, so the two trackers
// never exist side by side. No preset is applied here; the target sections stay as they are.
void TrackingApp::UseLightTracker() {
    m_outputManager.reset();
    m_fullTracker.reset();
    if (!m_liteTracker) {
        m_trackingContext.GetMultiTargetConfig()->UseTrackingLite = true;
        CreateTracker();
    }
    // The light tracker runs without output graph and command receiver.
    CreateOutput();
}

// ---- Targets ----

int32_t TrackingApp::DuplicateTarget(int32_t target) {
    if (!m_fullTracker || !CheckTarget(target, "DuplicateTarget")) return kNoIndex;
    const zecTargetConfig& source = *TargetSection(target);
    auto* copy = new zecTargetConfig();
    copy->Assign(source);
    copy->TargetName = kCopyPrefix + source.TargetName;
    const zecKeyframeManagerConfig& keyframes = *copy->GetKeyframeManagerConfig();
    for (int32_t k = 0; k < keyframes.GetKeyframeCount(); ++k) {
        zecKeyframeDefinition& keyframe = *keyframes.GetKeyframe(k);
        keyframe.Name = utf8ToWide(kCopyPrefix) + keyframe.Name;
    }
    // Added, the copy gets its camera and model for the current camera model.
    const int32_t index = m_trackingContext.AddTarget(copy);
    // A refused copy still belongs to this method and is deleted here; once added it must not be,
    // since the context then holds it.
    if (index < 0) {
        delete copy;
        ZE_LOG_ERROR("Tracker: a copy of target %d cannot be added", target);
        return kNoIndex;
    }
    ReinitializeTrackers();
    return index;
}

void TrackingApp::ResetTargetConfiguration(int32_t target) {
    zecTargetConfig* section = EditedTarget(target, false, "ResetTargetConfiguration");
    if (section == nullptr) return;
    // Read before the reset, because the reset may change the type and the choice below depends on
    // what the target was. Types below PLANAR_TARGET need only their own target reinitialized, the
    // others need all trackers.
    const int32_t previousType = section->GetTargetTrackingConfig()->TargetType;
    section->reset();
    // The reset camera is the camera model's again.
    m_trackingContext.LoadTargetModel(target);
    if (previousType < zesTargetTrackingKeys::PLANAR_TARGET)
        ReinitializeTarget(target);
    else
        ReinitializeTrackers();
}

// Stores the name, loads the model and then reinitializes the target, in that order, so that the
// tracker restarts with the new model.
void TrackingApp::SetTargetModel(int32_t target, const std::wstring& model) {
    zecTargetConfig* section = EditedTarget(target, false, "SetTargetModel");
    if (section == nullptr) return;
    zesTargetTrackingKeys& tracking = *section->GetTargetTrackingConfig();
    tracking.Model = model;
    zesFaceTrackingKeys& face = *section->GetFaceTrackingConfig();
    // For this face type the point index file follows the model name, so "head" gives "head.txt".
    // With typeAutoInit 2 the file already set is kept.
    if (tracking.TargetType == zesTargetTrackingKeys::FACE_AUTOINIT_TARGET && face.typeAutoInit != 2)
        face.indicePointFeature = model + L".txt";
    m_trackingContext.LoadTargetModel(target);
    ReinitializeTarget(target);
}

// Changes the stored name only. Nothing is loaded or reinitialized, so use SetTargetModel when the
// running target has to change.
void TrackingApp::SetTargetModelPath(int32_t target, const std::wstring& model) {
    if (zecTargetConfig* section = EditedTarget(target, false, "SetTargetModelPath"))
        section->GetTargetTrackingConfig()->Model = model;
}

int32_t TrackingApp::GetMaxModelsPerGroup(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetAutoInitializationConfig()->NbMaxModelPerGroup : 0;
}

// Ignored without the light tracker, while the getter reads the section whichever tracker runs.
void TrackingApp::SetMaxModelsPerGroup(int32_t target, int32_t count) {
    if (!m_liteTracker) return;
    if (zecTargetConfig* section = EditedTarget(target, false, "SetMaxModelsPerGroup"))
        section->GetAutoInitializationConfig()->NbMaxModelPerGroup = count;
}

double TrackingApp::GetPlaneWidth(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->PlaneWidth : 0.0;
}

double TrackingApp::GetPlaneHeight(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->PlaneHeight : 0.0;
}

}  // namespace ZE
