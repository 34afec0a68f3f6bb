// What hosts and commands do on the running tracker: checks of the indexes and
// files that commands name, targets and their objects, poses, detectors.

#include <cstdio>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Common/zeNoIndex.h"
#include "Tracker/DOZ/Common/zeTrackerDataFolder.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

namespace ZE {

// Validates the indexes and file names that a command gives, then reads or changes the tracking
// context and whichever trackers exist: the full one, the light one or neither. The checks log an
// error that names the command and return false, and the setters that use them then change
// nothing. Adding, removing or moving a target alters the configuration first and the trackers
// afterwards, so that both number the targets alike. Such changes go through
// RebuildTrackerOutputs, which drops the output manager beforehand and creates the output again at
// the end. Many getters answer 0 or null when no tracker or object fits.
int32_t TrackingApp::GetMultiTargetCount() const { return m_trackingContext.GetMultiTargetConfig()->GetTargetCount(); }

// The count comes from the configuration, not from a tracker, so the check also works while no
// tracker exists. With 3 targets, 0 to 2 pass, while -1 and 3 are logged and refused.
bool TrackingApp::CheckTarget(int32_t target, const char* command) const {
    const int32_t count = GetMultiTargetCount();
    if (target >= 0 && target < count) return true;
    ZE_LOG_ERROR("Tracker command %s: there is no target %d (%d targets); the command is ignored", command, target,
                 count);
    return false;
}

// A position runs over the objects of the tracker, whereas a target index runs over the
// configuration. The two differ as soon as a target has several instances, so neither check can
// stand in for the other.
bool TrackingApp::CheckObject(int32_t position, const char* command) const {
    const int32_t count = GetObjectCount();
    if (position >= 0 && position < count) return true;
    ZE_LOG_ERROR("Tracker command %s: there is no object %d (%d objects); the command is ignored", command, position,
                 count);
    return false;
}

// The target is checked first because the keyframe count is asked for that target. A bad target is
// reported by CheckTarget alone, so one call logs at most one message.
bool TrackingApp::CheckKeyframe(int32_t target, int32_t keyframe, const char* command) const {
    if (!CheckTarget(target, command)) return false;
    const int32_t count = GetKeyframeCount(target);
    if (keyframe >= 0 && keyframe < count) return true;
    ZE_LOG_ERROR("Tracker command %s: target %d has no keyframe %d (%d keyframes); the command is ignored", command,
                 target, keyframe, count);
    return false;
}

// A target that is valid in the configuration can still fail here, for example when only the light
// tracker exists, because FirstObjectOf looks in the full tracker alone.
bool TrackingApp::CheckFullTrackerObject(int32_t target, const char* command) const {
    if (!CheckTarget(target, command)) return false;
    if (FirstObjectOf(target) != nullptr) return true;
    ZE_LOG_ERROR("Tracker command %s: target %d has no object in the full tracker; the command is ignored", command,
                 target);
    return false;
}

// Turns a UTF-8 name from a command into a full path and accepts it only inside the data folders.
// The output path is already overwritten when that last test fails, so callers must go by the
// return value and not by the content of path.
bool TrackingApp::ResolveDataPath(const std::string& name, std::wstring& path, const char* command) const {
    const std::vector<std::wstring> folders = m_trackingContext.GetDataFolders();
    const std::wstring wide = utf8ToWide(name);
    // An empty folder list has to be caught here, since front() on an empty vector is undefined.
    if (name.empty() || folders.empty()) {
        ZE_LOG_ERROR("Tracker command %s: no file name, or no data folder to put \"%s\" in", command, name.c_str());
        return false;
    }
    // A relative name goes into the first data folder: with D:/data/ in front, a.ini becomes
    // D:/data/a.ini. The two strings are joined as they stand, without a separator in between.
    path = isAbsolutePath(wide) ? wide : folders.front() + wide;
    // The test covers joined paths as well as absolute ones, because a relative name with .. in it
    // can also lead out of the first folder.
    if (isPathInsideFolders(path, folders)) return true;
    ZE_LOG_ERROR("Tracker command %s: the file %s lies outside the tracker's data folders; the command is ignored",
                 command, name.c_str());
    return false;
}

void TrackingApp::Pause(int32_t milliseconds) {
    // Zero and negative times return at once. Without the test the cast would turn -1 into
    // 4294967295 ms, a sleep of more than 49 days.
    if (milliseconds > 0) sleepMilliseconds(static_cast<uint32_t>(milliseconds));
}

// Null stands for a missing full tracker as well as for a target without an object there, so
// callers need just one test.
zeDOZ_ObjectTracking* TrackingApp::FirstObjectOf(int32_t target) const {
    return m_fullTracker ? m_fullTracker->FindObject(target) : nullptr;
}

pymObjectTrackingLite* TrackingApp::FirstLightObjectOf(int32_t target) const {
    return m_liteTracker ? m_liteTracker->FindObject(target) : nullptr;
}

// A negative target selects the objects of all targets. The pointers belong to the light tracker
// and should not be kept across calls that rebuild or remove its objects.
std::vector<pymObjectTrackingLite*> TrackingApp::LightObjectsOf(int32_t target) const {
    std::vector<pymObjectTrackingLite*> objects;
    if (!m_liteTracker) return objects;
    for (int32_t n = 0; n < m_liteTracker->GetObjectCount(); ++n)
        if (target < 0 || m_liteTracker->GetObjectTarget(n) == target) objects.push_back(m_liteTracker->GetObjectResult(n));
    return objects;
}

// Without a tracker the answer is 0, which makes CheckObject refuse every position.
// SetObjectPosition relies on this, as it uses a tracker without testing for one.
int32_t TrackingApp::GetObjectCount() const {
    if (m_fullTracker) return m_fullTracker->GetObjectCount();
    return m_liteTracker ? m_liteTracker->GetObjectCount() : 0;
}

// The range is tested here for the full tracker only; the light tracker receives the position as
// it is. Without any tracker the answer is 0 and not kNoIndex, so a result of 0 does not prove
// that an object exists.
int32_t TrackingApp::GetObjectTargetIndex(int32_t position) const {
    if (m_liteTracker) return m_liteTracker->GetObjectTarget(position);
    if (!m_fullTracker) return 0;
    if (position < 0 || position >= m_fullTracker->GetObjectCount()) return kNoIndex;
    return m_fullTracker->GetObjectTarget(position);
}

// The light tracker is asked first. A missing tracker or object gives 0, the same value as an
// object whose own state is 0.
int32_t TrackingApp::GetObjectState(int32_t position) const {
    if (m_liteTracker) {
        const pymObjectTrackingLite* object = m_liteTracker->GetObjectResult(position);
        return object ? object->GetState() : 0;
    }
    const zeDOZ_ObjectTracking* object = m_fullTracker ? m_fullTracker->GetObject(position) : nullptr;
    return object ? object->GetState() : 0;
}

bool TrackingApp::IsLightTrackerUsed() const { return m_trackingContext.GetMultiTargetConfig()->UseTrackingLite; }

// This is the total of instances, not the number of configured targets, so it must not serve as
// the upper bound of a target index. GetMultiTargetCount is the bound for that.
int32_t TrackingApp::GetTargetCount() const { return m_trackingContext.GetMultiTargetConfig()->GetTotalInstances(); }

// The range is tested here instead of with CheckTarget, so a query for an unknown target gives 0
// without an error in the log.
int32_t TrackingApp::GetTargetInstances(int32_t target) const {
    if (target < 0 || target >= GetMultiTargetCount()) return 0;
    return m_trackingContext.GetMultiTargetConfig()->GetTargetInstances(target);
}

// Runs a change on the full tracker while no output manager exists, so that none is at work while
// objects are replaced or reordered. Without a full tracker the change is skipped, but the output
// is still created again.
template <class Change>
void TrackingApp::RebuildTrackerOutputs(Change change) {
    m_outputManager.reset();
    if (m_fullTracker) change(*m_fullTracker);
    CreateOutput();
}

// Both arguments are checked before the configuration is touched, so a refused command leaves
// configuration and trackers in step. The bounds are inclusive: 1 and kMaxInstances are both
// accepted.
void TrackingApp::SetTargetInstances(int32_t target, int32_t count) {
    if (!CheckTarget(target, "SetNbInstances")) return;
    if (count < 1 || count > zecMultiTargetConfig::kMaxInstances) {
        ZE_LOG_ERROR("Tracker command SetNbInstances: %d instances lie outside 1 to %d; the command is ignored", count,
                     zecMultiTargetConfig::kMaxInstances);
        return;
    }
    m_trackingContext.GetMultiTargetConfig()->SetTargetInstances(target, count);
    // The light tracker takes the new count for this one target, and the output manager stays in
    // place. The return skips the rebuild below.
    if (m_liteTracker) {
        m_liteTracker->SetInstanceCount(m_trackingContext, target, count);
        return;
    }
    // The full tracker has no call for a single target here: it is initialised as a whole from the
    // changed configuration.
    RebuildTrackerOutputs([this](ObjectTrackingManager& tracker) { tracker.Initialize(m_trackingContext); });
}

// The entry leaves the configuration first, because both trackers are handed the context and must
// find it without the target.
void TrackingApp::RemoveTarget(int32_t target) {
    if (!CheckTarget(target, "RemoveObject")) return;
    m_trackingContext.GetMultiTargetConfig()->RemoveTarget(target);
    if (m_liteTracker) m_liteTracker->RemoveTarget(m_trackingContext, target);
    RebuildTrackerOutputs(
        [this, target](ObjectTrackingManager& tracker) { tracker.RemoveTarget(m_trackingContext, target); });
}

// Adds one target of another configuration file to the running configuration and returns its new
// index, or kNoIndex on failure. The file is read into a context of its own, so an unreadable file
// or a wrong target number leaves the running configuration untouched.
int32_t TrackingApp::LoadTarget(const std::wstring& configPath, int32_t targetInFile) {
    zecTrackingContext other;
    if (!other.OpenConfigFile(configPath, true)) {
        ZE_LOG_ERROR(trackerText("ERR_CONFIG_FILE"), wideToUtf8(configPath).c_str());
        return kNoIndex;
    }
    const int32_t count = other.GetMultiTargetConfig()->GetTargetCount();
    if (targetInFile < 0 || targetInFile >= count) {
        ZE_LOG_ERROR("Tracker command LoadObject: %s has no target %d (%d targets)", wideToUtf8(configPath).c_str(),
                     targetInFile, count);
        return kNoIndex;
    }
    // The source context ends with this function, so its target cannot be handed over directly and
    // a copy on the heap is added instead.
    auto* copy = new zecTargetConfig();
    copy->Assign(*other.GetMultiTargetConfig()->GetTarget(targetInFile));
    const int32_t index = m_trackingContext.AddTarget(copy);
    // On refusal the copy still belongs to this function and is deleted. After success the context
    // holds it, and deleting it here would leave a dangling pointer.
    if (index < 0) {
        delete copy;
        ZE_LOG_ERROR("Tracker command LoadObject: target %d of %s cannot be added", targetInFile,
                     wideToUtf8(configPath).c_str());
        return kNoIndex;
    }
    // Both trackers are initialised again for all targets, not just for the new one.
    if (m_liteTracker) m_liteTracker->Initialize(m_trackingContext);
    RebuildTrackerOutputs([this](ObjectTrackingManager& tracker) { tracker.Initialize(m_trackingContext); });
    return index;
}

// The light tracker is initialised before the rebuild, so that CreateOutput runs when both
// trackers already match the context.
void TrackingApp::ReinitializeTrackers() {
    if (m_liteTracker) m_liteTracker->Initialize(m_trackingContext);
    RebuildTrackerOutputs([this](ObjectTrackingManager& tracker) { tracker.Initialize(m_trackingContext); });
}

// Works on the objects of one target and keeps the output manager, unlike ReinitializeTrackers,
// which renews everything.
void TrackingApp::ReinitializeTarget(int32_t target) {
    if (!CheckTarget(target, "ReinitializeTarget")) return;
    if (m_fullTracker) m_fullTracker->ReinitializeObjects(m_trackingContext, target);
    if (m_liteTracker) m_liteTracker->ReinitializeObjects(m_trackingContext, target);
}

// Detectors are switched in the full tracker only; without it the call returns with no message.
// The target is first converted to an object position, because GetDetectionManager is asked by
// position.
void TrackingApp::SetDetectorActive(bool on, int32_t target, int32_t detector) {
    if (!m_fullTracker || !CheckTarget(target, "ActivateAutoInitObjects")) return;
    zecObjectDetectionManager* manager = m_fullTracker->GetDetectionManager(m_fullTracker->GetObjectPosition(target));
    if (manager == nullptr) return;
    // The valid range depends on the target, as the count comes from its own manager; hence the
    // null test has to come before this one.
    if (detector < 0 || detector >= manager->GetObjectCount()) {
        ZE_LOG_ERROR("Tracker command ActivateAutoInitObjects: target %d has no detector %d (%d detectors)", target,
                     detector, manager->GetObjectCount());
        return;
    }
    if (on)
        manager->ActivateObject(detector);
    else
        manager->DesactivateObject(detector);
}

void TrackingApp::SetAllDetectorsActive(bool on, int32_t target) {
    if (!m_fullTracker || !CheckTarget(target, "ActivateAutoInitObject")) return;
    zecObjectDetectionManager* manager = m_fullTracker->GetDetectionManager(m_fullTracker->GetObjectPosition(target));
    if (manager == nullptr) return;
    if (on)
        manager->ActivateAllDetectors();
    else
        manager->DeactivateAllDetectors();
}

// Axis names are compared exactly, so "x" gives 0.0 just as an unknown axis or a target without a
// full tracker object does.
double TrackingApp::GetModelScale(const std::string& axis, int32_t target) const {
    const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    if (object == nullptr) return 0.0;
    if (axis == "X") return object->GetModelScaleX();
    if (axis == "Y") return object->GetModelScaleY();
    return 0.0;
}

bool TrackingApp::IsSubImageModeUsed() const { return m_trackingContext.GetSubImageConfig()->UseSubImageMode; }

// Sets the first object of the target in each tracker that has one; further instances keep their
// pose.
void TrackingApp::SetTargetPose(int32_t target, double x, double y, double z, double a1, double a2, double a3) {
    if (!CheckTarget(target, "setPose")) return;
    if (zeDOZ_ObjectTracking* object = FirstObjectOf(target)) object->GetPose().SetPoseFromAngles(x, y, z, a1, a2, a3);
    if (pymObjectTrackingLite* object = FirstLightObjectOf(target))
        object->GetPose().SetPoseFromAngles(x, y, z, a1, a2, a3);
}

// Takes two corners and passes on a corner with a size: (100, 50) and (300, 200) become a region
// at (100, 50) of 200 x 150. All light objects of the target get it. CheckTarget also keeps out
// negative targets, which LightObjectsOf would read as all targets.
void TrackingApp::SetFrameRoi(int32_t target, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!m_liteTracker || !CheckTarget(target, "setFrameRoi")) return;
    for (pymObjectTrackingLite* object : LightObjectsOf(target))
        object->SetDetectionRegion(x0, y0, x1 - x0, y1 - y0, m_processingWidth, m_processingHeight);
}

namespace {

// The translation is set in any case, the rotation only on request. Identity has to come before
// the half turn about X, which would otherwise be added to the current rotation.
void placeObject(pymProjectivePose& pose, double x, double y, double z, bool resetRotation) {
    if (resetRotation) {
        pose.SetRotationIdentity();
        pose.AddAngleX(3.141592653589793);
    }
    pose.SetTranslation(x, y, z);
}

// With a trailing separator, as the detection managers are given it.
std::wstring asFolder(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
    return folder;
}

}  // namespace

// Addresses a single object by position, so one instance can be placed without moving the others
// of its target.
void TrackingApp::SetObjectPosition(int32_t position, double x, double y, double z, bool resetRotation) {
    if (!CheckObject(position, "setPosition")) return;
    pymProjectivePose& pose = m_liteTracker ? m_liteTracker->GetObjectResult(position)->GetPose()
                                            : m_fullTracker->GetObject(position)->GetPose();
    placeObject(pose, x, y, z, resetRotation);
}

// Like SetTargetPose this reaches the first object in each tracker, but the present rotation is
// kept unless resetRotation is set.
void TrackingApp::SetTargetPosition(int32_t target, double x, double y, double z, bool resetRotation) {
    if (!CheckTarget(target, "SetTargetPosition")) return;
    if (zeDOZ_ObjectTracking* object = FirstObjectOf(target)) placeObject(object->GetPose(), x, y, z, resetRotation);
    if (pymObjectTrackingLite* object = FirstLightObjectOf(target))
        placeObject(object->GetPose(), x, y, z, resetRotation);
}

// The six values describe the inverse of the pose to be stored. The two trackers are served
// independently: a missing full tracker object ends the call only after the light one has been
// set.
void TrackingApp::SetTargetInversePose(int32_t target, double x, double y, double z, double a1, double a2,
                                       double a3) {
    if (!CheckTarget(target, "SetTargetInversePose")) return;
    if (pymObjectTrackingLite* light = FirstLightObjectOf(target)) light->GetPose().SetFromInversePose({x, y, z, a1, a2, a3});
    zeDOZ_ObjectTracking* object = FirstObjectOf(target);
    if (object == nullptr) return;
    object->GetPose().SetFromInversePose({x, y, z, a1, a2, a3});
}

void TrackingApp::SetUpPaths(int32_t mode) {
    (void)mode;  // the recognition managers have one way of loading
    if (m_liteTracker) {
        // A recogniser made before the base folder changed is made again from there.
        for (int32_t target = 0; target < m_liteTracker->GetTargetCount() && target < GetMultiTargetCount();
             ++target) {
            // The first object stands for the whole target: if its recogniser was made with
            // another prefix than the context now gives, the target is reinitialised. Objects
            // without a recogniser have nothing to reload.
            const pymObjectTrackingLite* object = m_liteTracker->FindObject(target);
            if (object != nullptr && object->GetRecognitionManager() != nullptr &&
                object->GetRecognitionPrefix() != pymObjectTrackingLite::RecognitionPrefix(m_trackingContext, target))
                m_liteTracker->ReinitializeObjects(m_trackingContext, target);
        }
    }
    if (!m_fullTracker) return;
    // Both sides of the comparison below pass through asFolder, so a difference in the trailing
    // separator alone does not cause a costly reload.
    const std::wstring folder = asFolder(m_trackingContext.GetPathManager()->getPath("ZEPATH_BASEPATH"));
    for (int32_t target = 0; target < GetMultiTargetCount(); ++target) {
        const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
        const zecObjectDetectionManager* manager = object ? object->GetDetectionManager() : nullptr;
        // A manager without objects is skipped, as it has no models that depend on the folder.
        if (manager != nullptr && manager->GetObjectCount() > 0 && asFolder(manager->GetModelFolder()) != folder)
            m_fullTracker->ReinitializeObjects(m_trackingContext, target);
    }
}

// Tells whether some target asks for the GPU and a context can be had. Acquire is reached only if
// asked is true, so a setup without GPU use never tries to get one. Call it on the tracking
// thread, because the context belongs to the calling thread.
bool TrackingApp::IsGpuUsed() const {
    if (!m_fullTracker) return false;
    bool asked = false;
    // The loop stops at the smaller of both counts, since each index is used on the tracker and on
    // the configuration.
    for (int32_t target = 0; target < m_fullTracker->GetTargetCount() && target < GetMultiTargetCount(); ++target) {
        const zeDOZ_ObjectTracking* object = FirstObjectOf(target);
        if (object == nullptr) continue;
        const zecTargetConfig& section = *m_trackingContext.GetMultiTargetConfig()->GetTarget(target);
        asked = asked || object->UsesGPUforBackProjection() ||
                (object->GetDetectionManager() != nullptr && section.GetAutoInitializationConfig()->UseGpu) ||
                (object->GetPointingDetection() != nullptr && section.GetPointingDetectionConfig()->UseGpu);
    }
    // Without an offscreen OpenGL context on this (the tracking) thread all of it runs on the CPU.
    return asked && zecKfRenderContext::ForThisThread().Acquire();
}

// Reads the file into a separate context, so the choice of tracker can be made before anything
// running is changed. A file that cannot be opened counts as not light.
bool TrackingApp::IsLightTrackerConfiguration(const std::wstring& configPath) {
    zecTrackingContext other;
    return other.OpenConfigFile(configPath, false) && other.GetMultiTargetConfig()->UseTrackingLite;
}

// Both neighbours must exist. With 3 targets, 0 and 1 can move down; 2 is refused because there is
// no target 3. Configuration and trackers swap the same pair, which keeps an index pointing at the
// same target in all of them.
void TrackingApp::MoveTargetDown(int32_t target) {
    if (!CheckTarget(target, "MoveTargetDown") || !CheckTarget(target + 1, "MoveTargetDown")) return;
    m_trackingContext.GetMultiTargetConfig()->SwapTargets(target, target + 1);
    if (m_liteTracker) m_liteTracker->MoveTargetDown(target);
    RebuildTrackerOutputs([target](ObjectTrackingManager& tracker) { tracker.MoveTargetDown(target); });
}

// Target 0 is refused through its missing neighbour, so the logged message names target -1.
void TrackingApp::MoveTargetUp(int32_t target) {
    if (!CheckTarget(target, "MoveTargetUp") || !CheckTarget(target - 1, "MoveTargetUp")) return;
    m_trackingContext.GetMultiTargetConfig()->SwapTargets(target, target - 1);
    if (m_liteTracker) m_liteTracker->MoveTargetUp(target);
    RebuildTrackerOutputs([target](ObjectTrackingManager& tracker) { tracker.MoveTargetUp(target); });
}

int32_t TrackingApp::GetMaxTargetsToTrack() const { return m_trackingContext.GetMultiTargetConfig()->nbMaxTargetToTrack; }

bool TrackingApp::IsExclusionImageUsed() const { return m_trackingContext.GetMultiTargetConfig()->UseExclusionImage; }

// The setting is stored even without a tracker. The light tracker gets the flag itself and is
// called for both values, while the full tracker has separate calls for creating and destroying
// the mask.
void TrackingApp::SetExclusionImageUsed(bool on) {
    m_trackingContext.GetMultiTargetConfig()->UseExclusionImage = on;
    if (m_liteTracker) m_liteTracker->CreateExclusionMask(on, m_processingWidth, m_processingHeight);
    if (!m_fullTracker) return;
    if (on)
        m_fullTracker->CreateExclusionMask(m_processingWidth, m_processingHeight);
    else
        m_fullTracker->DestroyExclusionMask();
}

// ---- Configuration files ----

bool TrackingApp::IsConfigurationUnchanged(const std::wstring& configPath) const {
    zecTrackingContext other;
    // An empty path skips the loading, so the running configuration is compared with a newly
    // constructed one. A file that cannot be opened counts as changed.
    if (!configPath.empty() && !other.OpenConfigFile(configPath, true)) return false;
    return m_trackingContext.IsEqual(other);
}

// An empty path compares with default video settings. A configuration whose video file cannot be
// found or loaded counts as changed.
bool TrackingApp::IsVideoConfigurationUnchanged(const std::wstring& configPath) const {
    zecVideoCaptureConfig video;
    if (!configPath.empty()) {
        std::wstring file;
        if (!GetConfigVideoFile(configPath, file) || !video.loadFromFile(file)) return false;
    }
    const zecVideoCaptureConfig* capture = getVideoCaptureConfig(0);
    // Without a capture configuration there is nothing that could differ, so the answer is true.
    return capture == nullptr || capture->equals(video);
}

void TrackingApp::SetAutoInitPath(const std::wstring& path) {
    zecPathManager& paths = *m_trackingContext.GetPathManager();
    paths.setPath("ZEMLTPATH_AUTOINIT", path);
    // The paths are resolved after the new value is set, so that it takes part in the result.
    paths.resolvePaths();
}

std::string TrackingApp::GetAboutText() const {
    char text[256];
    // The size limit makes snprintf cut a longer text to 255 characters plus the terminator
    // instead of writing past the buffer.
    std::snprintf(text, sizeof text, "%s \r\nVersion %d.%d.%d \r\n%s", "Kelvra Tracker", 3, 10, 17107,
                  "Kelvra augmented-reality player");
    return text;
}

}  // namespace ZE
