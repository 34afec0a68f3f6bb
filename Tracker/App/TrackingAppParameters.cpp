// Per-target keys read and written one by one with what the live objects do
// after a change, the automatic calibration's settings, the debug display's
// switches, section comments, readers of configuration files that are not
// loaded, and the output mode.

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeAutoCalibEngine.h"
#include "Tracker/DOZ/Tracker/zeDOZ_KeyframesManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"

namespace ZE {

// ---- Targets and their live objects ----

zecTargetConfig* TrackingApp::TargetSection(int32_t target) const {
    // Sections are addressed by target index, not by object. An index below 0 or past the last
    // target gives null, which the getters turn into 0, false or another empty value, so they can
    // be called with any index.
    if (target < 0 || target >= GetMultiTargetCount()) return nullptr;
    return m_trackingContext.GetMultiTargetConfig()->GetTarget(target);
}

// Common entry of the setters. CheckTarget gets the operation's name along with the index, and
// null here means that the setter must return before it writes anything. With fullTrackerOnly the
// edit is also refused while there is no full tracker; without it the key is stored in the
// configuration even if nothing live can take it yet.
zecTargetConfig* TrackingApp::EditedTarget(int32_t target, bool fullTrackerOnly, const char* operation) const {
    if (!CheckTarget(target, operation)) return nullptr;
    if (fullTrackerOnly && !m_fullTracker) return nullptr;
    return TargetSection(target);
}

// One target may have several live objects, so a change has to be handed to each object found
// here. Without a full tracker the list is empty, which lets callers loop over it with no test of
// their own.
std::vector<zeDOZ_ObjectTracking*> TrackingApp::FullObjectsOf(int32_t target) const {
    std::vector<zeDOZ_ObjectTracking*> objects;
    if (!m_fullTracker) return objects;
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n)
        if (m_fullTracker->GetObjectTarget(n) == target) objects.push_back(m_fullTracker->GetObject(n));
    return objects;
}

// Brings the full tracker's objects in line with a section that was already written, so the field
// must be set before this call. The target must be valid: the section is used without a null test
// once the reinitialization case is past, and the setters ensure this through EditedTarget. The
// lite tracker is not reached from here; setters that concern it pass the value to its objects
// themselves.
void TrackingApp::ApplyTargetChange(int32_t target, TargetChange change) {
    // Reinitialization is done by the tracker for the whole target in one call, so it leaves
    // before the loop over single objects.
    if (change == TargetChange::Reinitialize) {
        if (m_fullTracker) m_fullTracker->ReinitializeObjects(m_trackingContext, target);
        return;
    }
    // Read from the section once, after the setter has stored it, so that MoveDetectorUse gives
    // every object of the target the new switch.
    const bool use = TargetSection(target)->GetMoveDetectorConfig()->UseMovementDetector;
    for (zeDOZ_ObjectTracking* object : FullObjectsOf(target)) {
        switch (change) {
            case TargetChange::Features: object->ApplyFeatureSettings(m_trackingContext, target); break;
            // A changed parameter of the detector must not switch it on or off, so each object's
            // own present state is passed back in. Only MoveDetectorUse takes the switch from the
            // section.
            case TargetChange::MoveDetector:
                object->ConfigureMoveDetector(m_trackingContext, target, object->UsesMovementDetector());
                break;
            case TargetChange::MoveDetectorUse: object->ConfigureMoveDetector(m_trackingContext, target, use); break;
            // Settings, SettingsAndReload and SettingsAndReset share this branch. The settings go
            // in first, so that the reload or the reset that may follow already works with the new
            // values.
            default:
                object->ApplySettings(m_trackingContext, target);
                if (change == TargetChange::SettingsAndReload) object->ReloadKeyframes();
                if (change == TargetChange::SettingsAndReset) object->Reset();
                break;
        }
    }
}

// Reinitializes the target's objects in both trackers while the base path is replaced by a
// placeholder, then puts the real path back. The path manager belongs to the shared context, so
// the replacement is visible to everything that resolves paths in the meantime.
void TrackingApp::ReinitializeWithoutBasePath(int32_t target) {
    zecPathManager& paths = *m_trackingContext.GetPathManager();
    // Held as a copy, because the entry itself is overwritten on the next line and has to be
    // restored from here.
    const std::wstring base = paths.getPath("ZEPATH_BASEPATH");
    paths.setPath("ZEPATH_BASEPATH", L"***");
    // Setting a path is followed by resolving in both directions: here so that the trackers see
    // the placeholder, and at the end so that the paths derived from the base are right again. Any
    // new step between the two must still reach the restoring lines.
    paths.resolvePaths();
    if (m_fullTracker) m_fullTracker->ReinitializeObjects(m_trackingContext, target);
    if (m_liteTracker) m_liteTracker->ReinitializeObjects(m_trackingContext, target);
    paths.setPath("ZEPATH_BASEPATH", base);
    paths.resolvePaths();
}

// ---- Key accessors ----

#define KELVRA_DEFINE_TARGET_KEY(Type, Name, Field, Change)                        \
    Type TrackingApp::Get##Name(int32_t target) const {                            \
        const zecTargetConfig* section = TargetSection(target);                    \
        return section ? static_cast<Type>(section->Field) : Type();               \
    }                                                                              \
    void TrackingApp::Set##Name(int32_t target, Type value) {                      \
        zecTargetConfig* section = EditedTarget(target, false, "Set" #Name);       \
        if (section == nullptr) return;                                            \
        section->Field = value;                                                    \
        ApplyTargetChange(target, TargetChange::Change);                           \
    }
// Each row of the list becomes a getter and a setter. The getter gives Type(), so 0 or false, for
// an unknown target. The setter stores the value first and then calls ApplyTargetChange with the
// row's kind of change, which decides how much of the live objects is redone; a row with too weak
// a kind would leave them running on the old value. Since fullTrackerOnly is false, the key is
// also stored when no full tracker exists.
KELVRA_TARGET_KEYS(KELVRA_DEFINE_TARGET_KEY)
#undef KELVRA_DEFINE_TARGET_KEY

int32_t TrackingApp::GetFailureThresholdP(int32_t target) const {
    // Written by hand rather than as a row of the list, because its setter must also reach the
    // lite tracker's objects.
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->FailureThresholdP : 0;
}

void TrackingApp::SetFailureThresholdP(int32_t target, int32_t value) {
    zecTargetConfig* section = EditedTarget(target, false, "SetFailureThresholdP");
    if (section == nullptr) return;
    section->GetTargetTrackingConfig()->FailureThresholdP = value;
    // The full tracker's objects read the threshold from the section and are then reset, so they
    // do not go on with a state reached under the old threshold.
    ApplyTargetChange(target, TargetChange::SettingsAndReset);
    // The lite objects get the number directly and are not reset here.
    for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->SetFailureThreshold(value);
}

double TrackingApp::GetFaceCullAngle(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->FaceCullAngle : 0.0;
}

void TrackingApp::SetFaceCullAngle(int32_t target, double degrees) {
    zecTargetConfig* section = EditedTarget(target, false, "SetFaceCullAngle");
    // Written as a negated comparison so that NaN is refused along with zero and negative angles;
    // a plain test for degrees <= 0.0 would let NaN through.
    if (section == nullptr || !(degrees > 0.0)) return;
    section->GetTargetTrackingConfig()->FaceCullAngle = degrees;
    // The full tracker's objects take the angle from the section, the lite ones from the call
    // below, so both steps are needed to keep the two trackers alike.
    ApplyTargetChange(target, TargetChange::Settings);
    for (pymObjectTrackingLite* object : LightObjectsOf(target)) object->SetFaceCullAngle(degrees);
}

int32_t TrackingApp::GetIntegralPlanarReprojection(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section ? section->GetTargetTrackingConfig()->IntegralPlanarReprojection : 0;
}

// Besides the target's own key this switches the exclusion image, which is one flag and one mask
// for the whole tracker and not one per target.
void TrackingApp::SetIntegralPlanarReprojection(int32_t target, int32_t value) {
    zecTargetConfig* section = EditedTarget(target, false, "SetIntegralPlanarReprojection");
    if (section == nullptr) return;
    section->GetTargetTrackingConfig()->IntegralPlanarReprojection = value;
    // Without a full tracker only the target's key is kept; the exclusion flag stays as it was,
    // since there is no mask to create or destroy.
    if (!m_fullTracker) return;
    m_trackingContext.GetMultiTargetConfig()->UseExclusionImage = value > 0;
    // The mask is made at the processing size, and it is created or destroyed before the objects
    // take their settings, so that flag, mask and key agree by the time ApplySettings runs.
    if (value > 0)
        m_fullTracker->CreateExclusionMask(m_processingWidth, m_processingHeight);
    else
        m_fullTracker->DestroyExclusionMask();
    ApplyTargetChange(target, TargetChange::Settings);
}

bool TrackingApp::GetOnlineKeyframesEnabled(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    // The key is text, and everything except the exact word FALSE counts as on, including TRUE and
    // both mode names. An unknown target reads as off.
    return section && section->GetTargetTrackingConfig()->OnlineKeyframesEnabled != "FALSE";
}

// Switching on keeps a mode that is already chosen: MODE_ROTATION stays MODE_ROTATION, and only
// FALSE is replaced, by MODE_INLIERS. Switching off overwrites the mode, so off and on again turns
// MODE_ROTATION into MODE_INLIERS.
void TrackingApp::SetOnlineKeyframesEnabled(int32_t target, bool on) {
    zecTargetConfig* section = EditedTarget(target, false, "SetOnlineKeyframesEnabled");
    if (section == nullptr) return;
    std::string& mode = section->GetTargetTrackingConfig()->OnlineKeyframesEnabled;
    if (!on)
        mode = "FALSE";
    else if (mode == "FALSE")
        mode = "MODE_INLIERS";
    ApplyTargetChange(target, TargetChange::Settings);
}

// Turns the text key into a number: 0 for MODE_INLIERS and for plain TRUE, 1 for MODE_ROTATION,
// and -1 for FALSE, an unknown target or any other text. Other text still counts as on in
// GetOnlineKeyframesEnabled, so -1 alone does not prove that the feature is off.
int32_t TrackingApp::GetOnlineKeyframeMode(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    if (section == nullptr) return -1;
    const std::string& mode = section->GetTargetTrackingConfig()->OnlineKeyframesEnabled;
    if (mode == "TRUE" || mode == "MODE_INLIERS") return 0;
    return mode == "MODE_ROTATION" ? 1 : -1;
}

// Choosing a mode also switches online keyframes on, because mode and switch share one key.
// Numbers other than 0 and 1 are ignored, so the -1 that the getter may return cannot be written
// back to switch them off; SetOnlineKeyframesEnabled does that.
void TrackingApp::SetOnlineKeyframeMode(int32_t target, int32_t mode) {
    zecTargetConfig* section = EditedTarget(target, false, "SetOnlineKeyframeMode");
    if (section == nullptr || (mode != 0 && mode != 1)) return;
    section->GetTargetTrackingConfig()->OnlineKeyframesEnabled = mode == 0 ? "MODE_INLIERS" : "MODE_ROTATION";
    ApplyTargetChange(target, TargetChange::Settings);
}

namespace {

// Two independent switches packed into the one integer key UseWeightOnCorrelations: 0 is neither,
// 1 keyframe only, 2 previous only, 3 both.
constexpr int32_t kKeyframeWeightBit = 1, kPreviousWeightBit = 2;

}  // namespace

bool TrackingApp::GetWeightOnKeyframeCorrelations(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section && (section->GetMinimizationConfig()->UseWeightOnCorrelations & kKeyframeWeightBit) != 0;
}

bool TrackingApp::GetWeightOnPreviousCorrelations(int32_t target) const {
    const zecTargetConfig* section = TargetSection(target);
    return section && (section->GetMinimizationConfig()->UseWeightOnCorrelations & kPreviousWeightBit) != 0;
}

// Changes its own bit and keeps the other one. With the key at 3, switching the keyframe weight
// off gives 3 & ~1 = 2, so the weight on the previous correlations stays on.
void TrackingApp::SetWeightOnKeyframeCorrelations(int32_t target, bool on) {
    zecTargetConfig* section = EditedTarget(target, false, "SetWeightOnKeyframeCorrelations");
    if (section == nullptr) return;
    int32_t& bits = section->GetMinimizationConfig()->UseWeightOnCorrelations;
    bits = on ? (bits | kKeyframeWeightBit) : (bits & ~kKeyframeWeightBit);
    ApplyTargetChange(target, TargetChange::Settings);
}

void TrackingApp::SetWeightOnPreviousCorrelations(int32_t target, bool on) {
    zecTargetConfig* section = EditedTarget(target, false, "SetWeightOnPreviousCorrelations");
    if (section == nullptr) return;
    // A reference into the section, so the assignment below changes the configuration itself and
    // ApplyTargetChange then passes it on.
    int32_t& bits = section->GetMinimizationConfig()->UseWeightOnCorrelations;
    bits = on ? (bits | kPreviousWeightBit) : (bits & ~kPreviousWeightBit);
    ApplyTargetChange(target, TargetChange::Settings);
}

// Unlike the per-target keys this limit is one for the whole configuration, and both trackers
// receive it at once if they exist. Zero is accepted; only negative counts are refused, before
// anything is written.
void TrackingApp::SetMaxTargetsToTrack(int32_t count) {
    if (count < 0) {
        ZE_LOG_ERROR("Tracker: %d targets to track at most is no count; nothing changed", count);
        return;
    }
    m_trackingContext.GetMultiTargetConfig()->nbMaxTargetToTrack = count;
    if (m_fullTracker) m_fullTracker->SetMaxTrackedObjects(count);
    if (m_liteTracker) m_liteTracker->SetMaxTrackedObjects(count);
}

// ---- Automatic calibration ----

namespace {

// The key changed, then the full tracker's running engine started again with the section.
template <class Change>
void changeAutoCalibration(zecTrackingContext& context, ObjectTrackingManager* tracker, Change change) {
    // The change is made in the context's own section, so it is kept even when no engine is
    // running. SetAutoCalibration is called only when an engine already exists: a setter never
    // starts the calibration by itself, it only restarts one with the new keys.
    zecAutoCalibrationConfig& section = *context.GetAutoCalibrationConfig();
    change(section);
    if (tracker != nullptr && tracker->GetAutoCalibration() != nullptr) tracker->SetAutoCalibration(section, true);
}

}  // namespace

// Like the other calibration setters it writes one key through changeAutoCalibration. The tracker
// pointer may be null, which the helper tests. Several setters in a row restart a running engine
// once for each call.
void TrackingApp::SetAutoCalibrationCPU(int32_t cpu) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(), [&](zesAutoCalibrationKeys& k) { k.CPU = cpu; });
}

void TrackingApp::SetAutoCalibrationPriority(int32_t priority) {
    // The one calibration key here that is checked for its range. Both ends, -3 and 3, are
    // allowed, and a refused value does not restart the engine.
    if (priority < -3 || priority > 3) {
        ZE_LOG_ERROR("Tracker: thread priority %d lies outside -3 to 3; nothing changed", priority);
        return;
    }
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(),
                          [&](zesAutoCalibrationKeys& k) { k.Priority = priority; });
}

void TrackingApp::SetAutoCalibrationCorrelations(int32_t count) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(),
                          [&](zesAutoCalibrationKeys& k) { k.NumberOfCorrelations = count; });
}

void TrackingApp::SetAutoCalibrationFocalStep(int32_t step) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(),
                          [&](zesAutoCalibrationKeys& k) { k.StepToAdjustFocal = step; });
}

void TrackingApp::SetAutoCalibrationSamples(int32_t count) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(),
                          [&](zesAutoCalibrationKeys& k) { k.NumberOfSamples = count; });
}

void TrackingApp::SetAutoCalibrationPeriod(int32_t period) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(),
                          [&](zesAutoCalibrationKeys& k) { k.TimeBetweenTwoEstimations = period; });
}

void TrackingApp::SetAutoCalibrationMode(int32_t mode) {
    changeAutoCalibration(m_trackingContext, m_fullTracker.get(), [&](zesAutoCalibrationKeys& k) { k.Mode = mode; });
}

// The number of data sets the engine has accepted. Zero stands both for no running engine and for
// an engine that has accepted nothing yet.
int32_t TrackingApp::GetAutoCalibrationResultCount() const {
    const zecAutoCalibEngine* engine = m_fullTracker ? m_fullTracker->GetAutoCalibration() : nullptr;
    return engine ? engine->GetAcceptedDataSets() : 0;
}

// Gives 0.0 without an engine, which is no usable focal length, so a caller should test for it
// before dividing or building a camera from it.
double TrackingApp::GetAutoCalibrationResultFx() const {
    const zecAutoCalibEngine* engine = m_fullTracker ? m_fullTracker->GetAutoCalibration() : nullptr;
    return engine ? engine->GetCalibratedFx() : 0.0;
}

double TrackingApp::GetAutoCalibrationResultFy() const {
    const zecAutoCalibEngine* engine = m_fullTracker ? m_fullTracker->GetAutoCalibration() : nullptr;
    return engine ? engine->GetCalibratedFy() : 0.0;
}

// ---- Display settings ----

void TrackingApp::SelectKeyframeDisplayTarget(int32_t target) {
    if (!m_fullTracker) return;
    // The display remembers a position in the tracker's object list and not the target index,
    // since the two need not be equal.
    m_selectedKeyframeObject = m_fullTracker->GetObjectPosition(target);
    ShowKeyframeListOf(m_selectedKeyframeObject);
}

// Shows the keyframe list of one object and hides all the others. A position that matches no
// object hides every list. The full tracker must exist, as it is used here without a test;
// SelectKeyframeDisplayTarget checks it first.
void TrackingApp::ShowKeyframeListOf(int32_t position) {
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n)
        if (zeDOZ_KeyframesManager* keyframes = m_fullTracker->GetObject(n)->GetKeyframesManager())
            keyframes->SetListShown(n == position);
}

// Chooses the object whose points are shown and which of the two point modes is used. The flags
// are written as opposites, so exactly one is set after the call. The object choice needs the full
// tracker and the flags need the display, and each part is done without the other.
void TrackingApp::SelectFeatureDisplay(int32_t target, bool first) {
    if (m_fullTracker) m_selectedPointsObject = m_fullTracker->GetObjectPosition(target);
    if (!m_debugDisplay) return;
    m_debugDisplay->Flags().pointModeA = !first;
    m_debugDisplay->Flags().pointModeB = first;
}

// The distance goes into the configuration in any case, then to the display if there is one.
void TrackingApp::SetNearClippingPlane(double distance) {
    m_trackingContext.GetRenderingConfig()->FrontClippingPlane = distance;
    if (!m_debugDisplay) return;
    m_debugDisplay->SetNearPlane(distance);
    // The projection in use still holds the old plane, so OpenGL is set up again, but only if a
    // context exists to set up.
    if (m_glContext) SetUpGL();
}

void TrackingApp::SetFarClippingPlane(double distance) {
    m_trackingContext.GetRenderingConfig()->BackClippingPlane = distance;
    if (!m_debugDisplay) return;
    m_debugDisplay->SetFarPlane(distance);
    if (m_glContext) SetUpGL();
}

void TrackingApp::SetHighQuality(bool on) {
    m_trackingContext.GetRenderingConfig()->HighQuality = on;
    // The input keeps the full frame, and the display its size, from now on; the view takes the window's size at its next drawing.
    if (m_fullTracker) RebuildInput();
}

// ---- Section comments ----

namespace {

constexpr const char* kNoSectionToComment = "No section to comment";

// Maps a kind number to its section, or to null when the numbers fit nothing. Kinds 3 to 7, 9, 22
// and 23 are sections that exist once and ignore target and keyframe. Kinds 10 to 21 belong to a
// target, and of these 14 to 16 also need a keyframe.
zecConfigSection* commentedSection(const zecTrackingContext& context, int32_t kind, int32_t target,
                                   int32_t keyframe) {
    switch (kind) {
        // The video section is not part of the tracking context; it comes from the video module,
        // and always for index 0.
        case 3: return getVideoCaptureConfig(0);
        case 4: return context.GetSubImageConfig();
        case 5: return context.GetPreProcessingConfig();
        case 6: return context.GetRenderingConfig();
        case 7: return context.GetGlobalConfig();
        case 9: return context.GetMultiTargetConfig();
        case 22: return context.GetFilteringConfig();
        case 23: return context.GetNetworkConfig();
        default: break;
    }
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    // The order of the tests matters: the kind and the target must be known to be good before the
    // target's section is dereferenced below. Numbers without a section, such as 8, end here with
    // null.
    if (kind < 10 || kind > 21 || target < 0 || target >= targets.GetTargetCount()) return nullptr;
    const zecTargetConfig& section = *targets.GetTarget(target);
    const zecKeyframeManagerConfig& keyframes = *section.GetKeyframeManagerConfig();
    // The keyframe index is tested only for the kinds that use it, so a caller asking for kind 11
    // may pass any keyframe.
    const bool keyframeKind = kind >= 14 && kind <= 16;
    if (keyframeKind && (keyframe < 0 || keyframe >= keyframes.GetKeyframeCount())) return nullptr;
    switch (kind) {
        // The section was reached through a const reference, while the caller needs it writable to
        // set its comment. The cast undoes only that local const.
        case 10: return const_cast<zecTargetConfig*>(&section);
        case 11: return section.GetTargetTrackingConfig();
        case 12: return section.GetAutoInitializationConfig();
        case 13: return section.GetFaceTrackingConfig();
        case 14: return keyframes.GetKeyframeConfig(keyframe);
        case 15: return keyframes.GetKeyframeConfig(keyframe)->GetPlanarDetectorConfig();
        case 16: return keyframes.GetKeyframeConfig(keyframe)->GetKfPointingDetectionConfig();
        case 17: return section.GetInitializationConfig();
        case 18: return section.GetInterestPointsConfig();
        case 19: return section.GetCorrelationConfig();
        case 20: return section.GetMinimizationConfig();
        // Only kind 21 can arrive here, because the range test above has let through 10 to 21 and
        // the cases cover 10 to 20.
        default: return section.GetMoveDetectorConfig();
    }
}

}  // namespace

// An unknown section gives a fixed sentence and not an empty string, so an existing section with
// no comment can be told from a missing one.
std::string TrackingApp::GetSectionComment(int32_t kind, int32_t target, int32_t keyframe) const {
    zecConfigSection* section = commentedSection(m_trackingContext, kind, target, keyframe);
    return section ? section->comment() : std::string(kNoSectionToComment);
}

// Writes into the configuration in memory only. Numbers that name no section are ignored without a
// message.
void TrackingApp::SetSectionComment(int32_t kind, const std::string& text, int32_t target, int32_t keyframe) {
    if (zecConfigSection* section = commentedSection(m_trackingContext, kind, target, keyframe))
        section->comment() = text;
}

// ---- Readers of configuration files ----

namespace {

// The file's target, or null when the file cannot be opened or has no such target.
const zecTargetConfig* fileTarget(zecTrackingContext& context, const std::wstring& path, int32_t target) {
    // The returned pointer leads into the caller's context, so that context must stay alive for as
    // long as the pointer is used. The readers below therefore declare it first and return copies.
    if (!context.OpenConfigFile(path, false)) return nullptr;
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    return target >= 0 && target < targets.GetTargetCount() ? targets.GetTarget(target) : nullptr;
}

}  // namespace

// Reads the file into a context of its own, so the configuration in use and its live objects are
// not touched. A file that cannot be opened counts as having 0 targets.
int32_t TrackingApp::ReadTargetCount(const std::wstring& path) {
    zecTrackingContext context;
    return context.OpenConfigFile(path, false) ? context.GetMultiTargetConfig()->GetTargetCount() : 0;
}

int32_t TrackingApp::ReadKeyframeCount(const std::wstring& path, int32_t target) {
    zecTrackingContext context;
    const zecTargetConfig* section = fileTarget(context, path, target);
    return section ? section->GetKeyframeManagerConfig()->GetKeyframeCount() : 0;
}

std::string TrackingApp::ReadTargetName(const std::wstring& path, int32_t target) {
    zecTrackingContext context;
    const zecTargetConfig* section = fileTarget(context, path, target);
    return section ? section->TargetName : std::string();
}

// The name is returned by value, since the definition it is read from disappears with the local
// context. A bad file, target or keyframe gives an empty name.
std::wstring TrackingApp::ReadKeyframeName(const std::wstring& path, int32_t target, int32_t keyframe) {
    zecTrackingContext context;
    const zecTargetConfig* section = fileTarget(context, path, target);
    if (section == nullptr || keyframe < 0 || keyframe >= section->GetKeyframeManagerConfig()->GetKeyframeCount())
        return std::wstring();
    return section->GetKeyframeManagerConfig()->GetKeyframe(keyframe)->Name;
}

// Opens the file with true where the other readers pass false, and does its own range tests
// instead of using fileTarget, because a file that cannot be opened is reported here. A bad index
// or a keyframe without an image gives an empty matrix with no message.
cv::Mat TrackingApp::ReadKeyframeImage(const std::wstring& path, int32_t target, int32_t keyframe) {
    zecTrackingContext context;
    if (!context.OpenConfigFile(path, true)) {
        ZE_LOG_ERROR(trackerText("ERR_IMAGE_NOT_LOADED"), wideToUtf8(path).c_str());
        return cv::Mat();
    }
    const zecMultiTargetConfig& targets = *context.GetMultiTargetConfig();
    if (target < 0 || target >= targets.GetTargetCount()) return cv::Mat();
    const zecKeyframeManagerConfig& keyframes = *targets.GetTarget(target)->GetKeyframeManagerConfig();
    if (keyframe < 0 || keyframe >= keyframes.GetKeyframeCount()) return cv::Mat();
    const cv::Mat& grey = keyframes.GetKeyframe(keyframe)->GetImage();
    if (grey.empty()) return cv::Mat();
    cv::Mat colour;
    // Callers always get three channels in BGR order. One grey channel is repeated three times; an
    // image with more channels is treated as BGRA and loses its alpha. The conversion writes to a
    // new matrix, so the result does not depend on the local context.
    cv::cvtColor(grey, colour, grey.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return colour;
}

// Writes the model of the target's first object in the full tracker; other objects of the same
// target are not looked at.
void TrackingApp::SaveModel3D(const std::wstring& path, int32_t target) const {
    FILE* file = std::fopen(wideToUtf8(path).c_str(), "wb");
    if (file == nullptr) {
        ZE_LOG_ERROR("> [TrackingApp::SaveModel3D] Error while saving file : %s", wideToUtf8(path).c_str());
        return;
    }
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    if (object != nullptr && object->GetModel() != nullptr) object->GetModel()->save(file);
    std::fclose(file);
}

// Compares a camera read from the file with the one in use. An empty path compares with the values
// that reset() sets, so it asks whether the camera still has its defaults. A calibration file that
// cannot be found or read counts as changed.
bool TrackingApp::IsCameraConfigurationUnchanged(const std::wstring& configPath) const {
    zecCameraBaseConfig read;
    read.reset();
    if (!configPath.empty()) {
        std::wstring file;
        if (!GetConfigCalibrationFile(configPath, file) || !read.loadFromFile(file)) return false;
    }
    const zecConfigManager* manager = configManager();
    const auto* camera = manager ? dynamic_cast<const zecCameraBaseConfig*>(manager->findSection("CAMERABASE")) : nullptr;
    // With no configuration manager, or no camera section in it, there is nothing that could
    // differ, and the answer is unchanged.
    return camera == nullptr || read.isEqual(*camera);
}

// Unchanged only if video, camera and tracking all are. The tests stop at the first difference, so
// the later files are then not read.
bool TrackingApp::IsFileConfigurationUnchanged(const std::wstring& configPath) const {
    return IsVideoConfigurationUnchanged(configPath) && IsCameraConfigurationUnchanged(configPath) &&
           IsConfigurationUnchanged(configPath);
}

// Resets the context only; no tracker or object is told about it here.
void TrackingApp::ResetConfiguration() { m_trackingContext.Reset(); }

// ---- Output mode ----

int32_t TrackingApp::GetOutputMode() const {
    const zecDOZ_NetworkSettings& network = NetworkSettings();
    if (network.SendUDP) return 1;
    return network.UseThreadMilliseconds ? 2 : 0;
}

// Writes both flags each time, so at most one is set afterwards. A number other than 1 and 2
// clears both, and GetOutputMode then answers 0.
void TrackingApp::SetOutputMode(int32_t mode) {
    zecDOZ_NetworkSettings& network = NetworkSettings();
    network.SendUDP = mode == 1;
    network.UseThreadMilliseconds = mode == 2;
    if (m_fullTracker) {
        // The old output is released before the new one is created from the changed flags, so the
        // two do not exist side by side. Without a full tracker only the flags are kept.
        m_outputManager.reset();
        CreateOutput();
    }
}

}  // namespace ZE
