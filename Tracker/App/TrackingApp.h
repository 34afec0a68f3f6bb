#pragma once
// The tracker application: its configuration, the input side (capture and
// pre-processing), one of the two trackers (the full tracker, or the light
// tracker chosen by MULTI_TARGET UseTrackingLite), the output graph that sends
// the full tracker's poses and the UDP command receiver, stepped frame by frame by a host on one thread and
// steered between steps by text commands ("name;field;field").
//
// Every index that a command names (target, object, keyframe, host slot) is
// checked before use; a bad one is a logged error and the command does
// nothing. Files that commands name are read and written only inside the
// tracker's data folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/App/TrackingAppTargetKeys.h"
#include "Tracker/DOZ/Common/zeDOZApplication.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/Output/zeDOZ_GraphOutputManager.h"

namespace ZE {

class ObjectTrackingManager;
class TrackerLiteManager;
class pymObjectTrackingLite;
class pymProjectivePose;
class zeDOZ_ObjectTracking;
class zecDOZ_CommandReceiver;
class zecDOZ_GraphInputManager;
class zecDOZ_DebugDisplay;
class zecDOZ_Trackball;
namespace zePlatform {
class zecGLContext;
class zecGLSurface;
}  // namespace zePlatform

class TrackingApp : public zecDOZApplication {
public:
    TrackingApp();
    ~TrackingApp() override;

    // ---- Life cycle ----

    // Loads the configuration (an empty path means "tracker.xml") and builds
    // every part; false, and the application failed, when it cannot. Without
    // capture the frames come through ProcessFrame at width x height.
    bool Initialize(const std::wstring& configPath, int32_t captureIndex, bool useCapture, int32_t width,
                    int32_t height);
    // The body of Initialize; a failure of a part is thrown to the caller.
    bool LoadConfiguration(const std::wstring& configPath, int32_t captureIndex, bool useCapture, int32_t width,
                           int32_t height);
    // One frame step. Both null: the frame comes from the capture input; else a
    // grey block of the processing size, or an 8-bit image of the tracker's
    // frame geometry. 0; -1 when the step failed (the application is then failed).
    int ProcessFrame(const uint8_t* greyBuffer, const cv::Mat* image);
    // Ends a frame wait of the capture at once; callable from another thread.
    void AbortFrameWait();
    // Hands the base data folder (ZEPATH_BASEPATH) to every detection manager:
    // one that loaded its detectors from another folder loads them again from
    // this one. The mode is the host's (0 for the player).
    void SetUpPaths(int32_t mode);
    // A target of the full tracker uses the GPU: back-projection with its
    // UseGPUforBackProjection key, detection or pointing detection with their
    // UseGpu key; and the tracking thread has the offscreen OpenGL context for it.
    bool IsGpuUsed() const;

    bool IsFailed() const { return m_failed; }
    // Sleeps the calling thread.
    static void Pause(int32_t milliseconds);
    bool IsTrackingRunning() const { return !m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool IsStepByStep() const { return m_stepByStep; }
    void SetStepByStep(bool on) { m_stepByStep = on; }
    // The next ProcessFrame processes a frame (false: steps only count statistics).
    bool WillRunNextFrame() const { return m_runNextFrame; }
    void ReleaseNextFrame() { m_runNextFrame = true; }
    bool IsTrackingEnabled() const { return m_trackingEnabled; }
    void SetTrackingEnabled(bool on) { m_trackingEnabled = on; }
    int32_t GetSelectedPointsObject() const { return m_selectedPointsObject; }
    int32_t GetSelectedKeyframeObject() const { return m_selectedKeyframeObject; }
    // A host clears it to keep the statistics off whatever the configuration says.
    void SetStatisticsAllowed(bool allowed) { m_statisticsAllowed = allowed; }
    int64_t GetFrameTime() const { return m_frameTime; }

    zecTrackingContext& GetTrackingContext() { return m_trackingContext; }
    const zecTrackingContext& GetTrackingContext() const { return m_trackingContext; }
    ObjectTrackingManager* GetFullTracker() const { return m_fullTracker.get(); }
    TrackerLiteManager* GetLightTracker() const { return m_liteTracker.get(); }
    // The light objects of the target (of every target when negative), in list
    // order; none without the light tracker.
    std::vector<pymObjectTrackingLite*> LightObjectsOf(int32_t target) const;
    zecDOZ_GraphInputManager* GetInputManager() const { return m_inputManager.get(); }
    zecDOZ_GraphOutputManager* GetOutputManager() const { return m_outputManager.get(); }
    zecDOZ_CommandReceiver* GetCommandReceiver() const { return m_commandReceiver.get(); }
    // The debug display, made with capture input; null without it.
    zecDOZ_DebugDisplay* GetDebugDisplay() const { return m_debugDisplay.get(); }
    // The display's view record: the trackball and the inverse-output flag.
    zecDOZ_Trackball* GetTrackball() const { return m_trackball.get(); }
    int32_t GetCaptureWidth() const { return m_captureWidth; }
    int32_t GetCaptureHeight() const { return m_captureHeight; }
    int32_t GetProcessingWidth() const { return m_processingWidth; }
    int32_t GetProcessingHeight() const { return m_processingHeight; }
    bool IsInputReady() const { return m_inputReady; }

    // Builds the input anew; without capture only the processing size is kept.
    void CreateInput(bool useCapture, int32_t width, int32_t height);
    // Output graph (with at least one tracked object) and command receiver
    // (when enabled) built anew from the configuration.
    void CreateOutput();
    // The host's output record of a target (26 doubles that outlive the output
    // graph), or null for none: asked for every target each time the graph is
    // built, so set it before Initialize.
    using PluginRecordSource = std::function<double*(int32_t target)>;
    void SetPluginRecordSource(PluginRecordSource source) { m_pluginRecordSource = std::move(source); }
    // A copy of the record the output graph last wrote for the target; false
    // without output graph or record.
    bool ReadPluginRecord(int32_t target, double* record) const;
    // Applies GLOBAL and PROCESS: tracking switch, step by step, random seed,
    // solver, thread placement and priorities, statistics.
    void ApplyGlobalSettings();

    // ---- Commands ----

    void RegisterCommands() override;
    // A command whose operation throws leaves the tracker half rebuilt: the
    // error is logged and the application is failed; nothing reaches the caller.
    void ExecuteCommand(const std::string& command) override;

    // The reason of a command's refusal is logged: true when the target index
    // names a TARGET of MULTI_TARGET, the list position an object of the tracker.
    bool CheckTarget(int32_t target, const char* command) const;
    bool CheckObject(int32_t position, const char* command) const;
    // The keyframe index names a KEYFRAME of the target (the target is checked first).
    bool CheckKeyframe(int32_t target, int32_t keyframe, const char* command) const;
    // The full tracker exists and has an object of the target.
    bool CheckFullTrackerObject(int32_t target, const char* command) const;
    // The full path of a file that a command names: a relative name lies in the
    // configuration's folder; the file must lie inside one of the tracker's data
    // folders (the configuration's folder, the folders of its PATH section, the
    // tracker's data folder of the process); false, logged, for one outside them.
    bool ResolveDataPath(const std::string& name, std::wstring& path, const char* command) const;

    // ---- Targets and objects ----

    // The file opens and its MULTI_TARGET asks for the light tracker.
    static bool IsLightTrackerConfiguration(const std::wstring& configPath);
    // Objects of the tracker (the list of NbrOfInstances objects per target).
    int32_t GetObjectCount() const;
    // Target index of the object at that position, -1 outside the list.
    int32_t GetObjectTargetIndex(int32_t position) const;
    // Tracking state of that object (0 off, 1 detection, 2 recovery, 3 tracked); 0 without one.
    int32_t GetObjectState(int32_t position) const;
    bool IsLightTrackerUsed() const;
    // The sum of NbrOfInstances over the targets.
    int32_t GetTargetCount() const;
    int32_t GetTargetInstances(int32_t target) const;
    void SetTargetInstances(int32_t target, int32_t count);
    void RemoveTarget(int32_t target);
    // The target of that number in another configuration file added to this
    // one: its new index, -1 when the file cannot be read or the target added.
    int32_t LoadTarget(const std::wstring& configPath, int32_t targetInFile);
    // A new target of that name with the default settings: its index, or -1.
    int32_t CreateTarget(const std::string& name);
    // Targets t and t + 1 (t - 1) exchanged, in the configuration and the tracker.
    void MoveTargetDown(int32_t target);
    void MoveTargetUp(int32_t target);
    int32_t GetMaxTargetsToTrack() const;
    bool IsExclusionImageUsed() const;
    // The tracker's exclusion mask made at the processing size, or destroyed.
    void SetExclusionImageUsed(bool on);
    void ReinitializeTrackers();
    void ReinitializeTarget(int32_t target);
    int32_t GetTargetType(int32_t target) const;
    // Stored only: the live objects take the type when next initialised.
    void SetTargetType(int32_t target, int32_t type);
    void SetPlaneSize(int32_t target, double width, double height);
    void SetModelScaleX(int32_t target, double scale);
    void SetModelScaleY(int32_t target, double scale);
    void SetModelScaleZ(int32_t target, double scale);
    // "X" or "Y"; 0 for any other axis or a target without an object.
    double GetModelScale(const std::string& axis, int32_t target) const;
    // PlaneWidth and PlaneHeight of the target; 0 for a bad index.
    double GetPlaneWidth(int32_t target) const;
    double GetPlaneHeight(int32_t target) const;
    // Full tracker: a copy of the target named "copy_" + its name (its keyframes
    // likewise) added with the current camera; the tracker built again. Its
    // index, or -1 when the context refuses it.
    int32_t DuplicateTarget(int32_t target);
    // The TARGET section back to its defaults with the camera model's camera; a
    // target that was found by detection is built again, any other the whole tracker.
    void ResetTargetConfiguration(int32_t target);
    // TARGET_TRACKING Model (a face target found by its point features also
    // names "<model>.txt" for them); the target's camera and model made again
    // and its objects built again. The path setter stores the key only.
    void SetTargetModel(int32_t target, const std::wstring& model);
    void SetTargetModelPath(int32_t target, const std::wstring& model);
    // AUTO_INITIALIZATION NbMaxModelPerGroup; 0 for a bad index; set only with the light tracker.
    int32_t GetMaxModelsPerGroup(int32_t target) const;
    void SetMaxModelsPerGroup(int32_t target, int32_t count);

    // ---- The tracker switch and its presets ----

    // The light tracker's settings of a target (a mesh target has its own), its
    // automatic-initialisation keyframes learnt at that level (0 to 4; others the finest).
    void ApplyLightTrackerPreset(int32_t target, int32_t level);
    void ApplyLightTrackerPresetToAll(int32_t level);
    // The full tracker's settings of every target.
    void ApplyFullTrackerPreset();
    // What a level stands for with the light tracker: 125 to 4000 for levels 0
    // to 5, the level itself for others; -1 without the light tracker or for a bad index.
    int32_t GetPresetLevelValue(int32_t target, int32_t level) const;
    // The full tracker (with its preset) in place of the light tracker, and the reverse.
    void UseFullTracker();
    void UseLightTracker();
    bool IsSubImageModeUsed() const;

    // Camera pose (translation and angles) of the target's first object.
    void SetTargetPose(int32_t target, double x, double y, double z, double a1, double a2, double a3);
    // Translation of the object at that position; with resetRotation its
    // rotation first becomes a half turn about the first axis.
    void SetObjectPosition(int32_t position, double x, double y, double z, bool resetRotation);
    // The same on the target's first object.
    void SetTargetPosition(int32_t target, double x, double y, double z, bool resetRotation);
    // The target's first object takes the pose whose inverse is (x, y, z, a1, a2, a3).
    void SetTargetInversePose(int32_t target, double x, double y, double z, double a1, double a2, double a3);

    // Output pose of the first object: "X", "Y", "Z", "Rx", "Ry", "Rz"; 0 for
    // another axis or without an object. The output matrices apply unless raw.
    double GetObjectPoseValue(const std::string& axis) const;
    // All six at once (x, y, z, rx, ry, rz); false, zeros, without an object.
    bool GetObjectPose(double pose[6]) const;
    // The target's first object: "X", "Y", "Z", "YAW", "PITCH", "ROLL".
    double GetTargetPoseValue(int32_t target, const std::string& axis) const;
    // Poses read without the output matrices.
    void SetRawPoseOutput(bool raw) { m_rawPoseOutput = raw; }
    // Readers give the inverse pose (position then angles), no matrix applied:
    // the inverse mode of the trackball, which also moves the camera about the target.
    void SetInverseOutput(bool inverse);
    bool IsInverseOutput() const;

    // Every object of the target back to searching; switched off when on is false.
    void ActivateTargetTracking(bool on, int32_t target);
    // The same for every position taken as a target, with its detectors.
    void ActivateAllTargets(bool on);
    bool AreAllTargetsActive() const { return m_allTargetsActive; }
    void SetDetectorActive(bool on, int32_t target, int32_t detector);
    void SetAllDetectorsActive(bool on, int32_t target);

    // ---- Keyframes ----

    // The target's current view becomes a keyframe of that name (a plain file
    // name: no folder, no "." or ".."): its index, or a negative code.
    int32_t AddKeyframe(int32_t target, const std::string& name, int32_t level);
    void RemoveKeyframe(int32_t target, int32_t keyframe);
    void SetKeyframeActive(bool active, int32_t target, int32_t keyframe);
    void SetAutoInitKeyframe(bool on, int32_t target, int32_t keyframe);
    // Mode 1 mirrors left to right, 2 upside down, 3 both; every mode appends "_flip" to the name.
    void FlipKeyframe(int32_t target, int32_t keyframe, int32_t mode);
    // The PLANAR_DETECTOR values of the light tracker's learning for that level (0 to 4).
    void ApplyLightKeyframePreset(int32_t target, int32_t keyframe, int32_t level);
    void RenameKeyframe(int32_t target, int32_t keyframe, const std::wstring& name);
    void SetTargetName(int32_t target, const std::string& name);
    // The keyframe exchanged with the next (previous) one; the objects rebuilt.
    void MoveKeyframeUp(int32_t target, int32_t keyframe);
    void MoveKeyframeDown(int32_t target, int32_t keyframe);
    // Keyframes of image files (".bmp" or ".jpg", any case) for a target of type
    // 0, found by detection: 1, or the first negative code of an addition.
    int32_t AddKeyframesFromFiles(int32_t target, const std::vector<std::wstring>& paths, int32_t level);
    // The same from pictures in memory named by file names: 1 or a negative code.
    int32_t AddKeyframesFromImages(int32_t target, const std::vector<std::wstring>& names,
                                   const std::vector<cv::Mat>& images, int32_t level);
    // An image file (for a target of type 0) or a keyframe of another
    // configuration file as a new keyframe, renamed with a counter while its
    // name is taken: its index; -1 when ten names are taken, -2 when the file
    // or the keyframe cannot be read or its camera does not fit.
    int32_t ImportKeyframe(int32_t target, int32_t sourceTarget, int32_t sourceKeyframe, const std::wstring& path,
                           int32_t level);
    // Full tracker: a copy of the keyframe turned a quarter turn (its picture
    // rotated clockwise, its camera and pose turned with it), named with
    // "_r_PI_2" appended: its index, or a negative code.
    int32_t AddRotatedKeyframe(int32_t target, int32_t keyframe);
    // Automatic-initialisation keyframe sets.
    void SetAllKeyframesAutoInit(int32_t target);
    void RelearnAllKeyframes(int32_t target);
    void ClearAutoInitKeyframes(int32_t target);
    void RemovePlanarAutoInitKeyframes(int32_t target);
    void RemoveKeyframesOfModelTargets();
    bool AllKeyframesAutoInit(int32_t target) const;
    bool HasNoPlanarAutoInitKeyframe(int32_t target) const;
    // Readers: 0, "error", false or empty for a bad index.
    int32_t GetKeyframeCount(int32_t target) const;
    int32_t GetAutoInitKeyframeCount(int32_t target) const;
    std::wstring GetKeyframeName(int32_t target, int32_t keyframe) const;
    bool GetKeyframeActive(int32_t target, int32_t keyframe) const;
    bool IsAutoInitKeyframe(int32_t target, int32_t keyframe) const;
    bool IsPointingKeyframe(int32_t target, int32_t keyframe) const;
    bool KeyframeCameraDiffers(int32_t target, int32_t keyframe) const;
    bool IsPlanarAutoInitKeyframe(int32_t target, int32_t keyframe) const;
    std::wstring GetAutoInitKeyframeObjectName(int32_t target, int32_t n) const;
    int32_t GetKeyframeTrackedPointNumber(int32_t target, int32_t keyframe) const;
    void SetKeyframeTrackedPointNumber(int32_t target, int32_t keyframe, int32_t number);
    std::string GetTargetName(int32_t target) const;
    std::wstring GetTargetModel(int32_t target) const;
    // 1.0 for a bad index.
    double GetTargetModelScaleX(int32_t target) const;
    double GetTargetModelScaleY(int32_t target) const;
    double GetTargetModelScaleZ(int32_t target) const;
    bool TargetNameExists(int32_t exceptTarget, const std::string& name) const;
    bool KeyframeNameExists(int32_t exceptTarget, int32_t exceptKeyframe, const std::wstring& name) const;
    bool IsFaceTarget(int32_t target) const;
    bool HasModelTarget() const;
    bool HasModelTargetWithKeyframes() const;
    // The target's first full-tracker object names a model file and its model came from it.
    bool HasModelFromFile(int32_t target) const;
    // The detection models of the index-th object of the target read from the
    // folder: the full tracker's classifiers, the light tracker's ferns groups
    // of the TargetName. False, an error logged for a bad index, when none was.
    bool LoadDetectorModels(const std::wstring& folder, int32_t target, int32_t index);
    // The keyframe or detector the object at that position follows; -1 without a tracker.
    int32_t GetCurrentKeyframeIndex(int32_t position) const;
    // Full tracker: the target's objects drop their online keyframes.
    void RemoveOnlineKeyframes(int32_t target);
    // Full tracker: the target's objects take their keyframes again from the configuration.
    void ReloadTargetKeyframes(int32_t target);
    // Exclusion contours of a keyframe (bad indexes: nothing, 0 or false).
    bool AddKeyframeExclusionContour(int32_t target, int32_t keyframe, const int32_t* points, int32_t count);
    void RemoveKeyframeExclusionContour(int32_t target, int32_t keyframe, int32_t index);
    int32_t GetKeyframeExclusionContourCount(int32_t target, int32_t keyframe) const;
    // At most `max` points of contour `index` into x and y; their number.
    int32_t GetKeyframeExclusionContour(int32_t target, int32_t keyframe, int32_t index, int32_t max, int32_t* x,
                                        int32_t* y) const;
    // (u, v) relative to the keyframe image, appended to the current contour.
    bool AddKeyframeExclusionPoint(int32_t target, int32_t keyframe, double u, double v);
    void CloseKeyframeExclusionContour(int32_t target, int32_t keyframe);
    void SetKeyframeUseExclusionAreas(int32_t target, int32_t keyframe, bool on);
    bool GetKeyframeUseExclusionAreas(int32_t target, int32_t keyframe) const;

    // ---- Pointing detection and zones ----

    // The pending zone rectangle, drawn in image-relative units.
    void SetZoneRectangle(bool set, double u, double v);
    void SetZoneRectangleCorner(double u, double v);
    bool IsZoneRectangleSet() const { return m_zoneRectangleSet; }
    void SetZonePoint(bool set, double u, double v);
    void SetPointingDetectionKeyframe(bool on, int32_t target, int32_t keyframe);
    // The pending rectangle as a new zone of the n-th pointing keyframe: 1, or
    // -1 when it is 0.008 of the image wide or high or less.
    int32_t AddZone(int32_t target, int32_t pointingKeyframe);
    void DeleteZone(int32_t target, int32_t pointingKeyframe, int32_t zone);
    int32_t GetPointingKeyframeCount(int32_t target) const;
    int32_t GetZoneCount(int32_t target, int32_t pointingKeyframe) const;
    // The area the index-th pointing detector of the target's first object
    // selected last; -1 when it selected none or does not exist.
    int32_t GetPointingDetectorState(int32_t target, int32_t index) const;
    // " " for a bad index.
    std::wstring GetPointingKeyframeName(int32_t target, int32_t pointingKeyframe) const;
    double GetZoneU(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    double GetZoneV(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    double GetZoneWidth(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    double GetZoneHeight(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    int32_t GetZoneCorrWinSizeLoc(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneCorrWinSizeLoc(int32_t target, int32_t pointingKeyframe, int32_t zone, int32_t value);
    int32_t GetZoneCorrWinSizeDec(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneCorrWinSizeDec(int32_t target, int32_t pointingKeyframe, int32_t zone, int32_t value);
    double GetZoneCorrThreshLoc(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneCorrThreshLoc(int32_t target, int32_t pointingKeyframe, int32_t zone, double value);
    double GetZoneCorrThreshDec(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneCorrThreshDec(int32_t target, int32_t pointingKeyframe, int32_t zone, double value);
    int32_t GetZoneSearchAreaSize(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneSearchAreaSize(int32_t target, int32_t pointingKeyframe, int32_t zone, int32_t value);
    int32_t GetZoneIpDist(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneIpDist(int32_t target, int32_t pointingKeyframe, int32_t zone, int32_t value);
    double GetZoneIpQuality(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneIpQuality(int32_t target, int32_t pointingKeyframe, int32_t zone, double value);
    double GetZoneDetectionThreshold(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    void SetZoneDetectionThreshold(int32_t target, int32_t pointingKeyframe, int32_t zone, double value);
    int32_t GetPtDetFilterBufferSize(int32_t target) const;
    void SetPtDetFilterBufferSize(int32_t target, int32_t value);
    int32_t GetPtDetFilterNbOfSameIdxMin(int32_t target) const;
    void SetPtDetFilterNbOfSameIdxMin(int32_t target, int32_t value);
    int32_t GetPtDetFilterNbOfSameIdxConsecutive(int32_t target) const;
    void SetPtDetFilterNbOfSameIdxConsecutive(int32_t target, int32_t value);
    int32_t GetPtDetFilterNbOfNegative(int32_t target) const;
    void SetPtDetFilterNbOfNegative(int32_t target, int32_t value);
    int32_t GetAreaSearchMode(int32_t target) const;
    void SetAreaSearchMode(int32_t target, int32_t mode);
    bool GetUseOptimizedCPU(int32_t target) const;
    void SetUseOptimizedCPU(bool value, int32_t target);
    bool GetPtDetDebugMode(int32_t target) const;
    void SetPtDetDebugMode(int32_t target, bool on);
    int32_t GetMaxMoveThreshold(int32_t target, int32_t pointingKeyframe) const;
    void SetMaxMoveThreshold(int32_t target, int32_t pointingKeyframe, int32_t value);
    // The zone of the target object's pointing manager holding (u, v) of the keyframe image; 0 for a bad target.
    int32_t FindZoneAt(double u, double v, int32_t target, int32_t pointingKeyframe) const;
    // Full tracker: the keyframe's pose becomes the object's current one.
    void SetKeyframePoseFromObject(int32_t target, int32_t keyframe);
    // While a zone point is set: the keyframe's translation moves by the mouse's move.
    void DragKeyframeTranslation(double u, double v, int32_t target, int32_t keyframe);

    // ---- Detection, faces, interest points, correlation, move detector ----

    void SetFaceScaleFactor(int32_t target, int32_t factor);
    int32_t GetFaceScaleFactor(int32_t target) const;
    void SetFaceImageRotate(int32_t target, int32_t rotation);
    int32_t GetFaceImageRotate(int32_t target) const;
    int32_t GetFaceAutoInitType(int32_t target) const;
    void SetFaceAutoInitType(int32_t target, int32_t type);
    int32_t GetFaceZAdjust(int32_t target) const;
    void SetFaceZAdjust(int32_t target, int32_t value);
    int32_t GetFaceNewInitDelay(int32_t target) const;
    void SetFaceNewInitDelay(int32_t target, int32_t frames);
    // The face files: head cascade, point features, right and left eye, mouth, nose.
    std::wstring GetHeadCascadeClassifier(int32_t target) const;
    void SetHeadCascadeClassifier(int32_t target, const std::wstring& file);
    std::wstring GetIndicePointFeature(int32_t target) const;
    void SetIndicePointFeature(int32_t target, const std::wstring& file);
    std::wstring GetEyeRCascadeClassifier(int32_t target) const;
    void SetEyeRCascadeClassifier(int32_t target, const std::wstring& file);
    std::wstring GetEyeLCascadeClassifier(int32_t target) const;
    void SetEyeLCascadeClassifier(int32_t target, const std::wstring& file);
    std::wstring GetMouthCascadeClassifier(int32_t target) const;
    void SetMouthCascadeClassifier(int32_t target, const std::wstring& file);
    std::wstring GetNoseCascadeClassifier(int32_t target) const;
    void SetNoseCascadeClassifier(int32_t target, const std::wstring& file);
    // The files the face search of the target needs are named (false for a bad index).
    bool FaceClassifiersSet(int32_t target) const;
    // InterestPointsMaxNumber of INTEREST_POINTS (full tracker or detector type
    // 2) or of FAST_FEATURE_POINTS; the initial number stays as it was.
    int32_t GetInterestPointsMaxNumber(int32_t target) const;
    void SetInterestPointsMaxNumber(int32_t target, int32_t number);
    // The maximum times InterestPointsInitMultiplier.
    int32_t GetInterestPointsInitMaxNumber(int32_t target) const;
    void SetInterestPointsInitMaxNumber(int32_t target, int32_t number);
    // Steps less one; the setter stores Steps := number.
    int32_t GetInterestPointsNbOfRegion(int32_t target) const;
    void SetInterestPointsNbOfRegion(int32_t target, int32_t number);
    double GetInterestPointsQuality(int32_t target) const;
    void SetInterestPointsQuality(int32_t target, double quality);
    double GetInterestPointsAlpha(int32_t target) const;
    void SetInterestPointsAlpha(int32_t target, double alpha);
    int32_t GetInterestPointsWindowSize(int32_t target) const;
    void SetInterestPointsWindowSize(int32_t target, int32_t size);
    int32_t GetInterestPointsDerivSize(int32_t target) const;
    void SetInterestPointsDerivSize(int32_t target, int32_t size);
    int32_t GetCorrelationMaxDisparityU(int32_t target) const;
    void SetCorrelationMaxDisparityU(int32_t target, int32_t pixels);
    int32_t GetCorrelationMaxDisparityV(int32_t target) const;
    void SetCorrelationMaxDisparityV(int32_t target, int32_t pixels);
    int32_t GetCorrelationWindowSize(int32_t target) const;
    void SetCorrelationWindowSize(int32_t target, int32_t size);
    double GetCorrelationThreshold(int32_t target) const;
    void SetCorrelationThreshold(int32_t target, double threshold);
    bool GetUseMoveDetector(int32_t target) const;
    void SetUseMoveDetector(int32_t target, bool on);
    int32_t GetMoveDetectorNbFrameInit(int32_t target) const;
    void SetMoveDetectorNbFrameInit(int32_t target, int32_t frames);
    // The four readers below answer 0 without the full tracker.
    int32_t GetMoveDetectorAreaPercentRequired(int32_t target) const;
    void SetMoveDetectorAreaPercentRequired(int32_t target, int32_t percent);
    int32_t GetMoveDetectorFixedPointRadius(int32_t target) const;
    void SetMoveDetectorFixedPointRadius(int32_t target, int32_t radius);
    int32_t GetMoveDetectorMinNbFixedPoint(int32_t target) const;
    void SetMoveDetectorMinNbFixedPoint(int32_t target, int32_t number);
    int32_t GetMoveDetectorMaxFeatures(int32_t target) const;
    void SetMoveDetectorMaxFeatures(int32_t target, int32_t number);
    // SearchMode of AUTO_INITIALIZATION by index: "DECLAR_ORDER" 0 ... "CALLBACK_BASED" 5.
    int32_t GetAutoInitSearchMode(int32_t target) const;
    void SetAutoInitSearchMode(int32_t target, int32_t mode);
    bool GetAutoInitUseGpu(int32_t target) const;
    void SetAutoInitUseGpu(int32_t target, bool on);
    int32_t GetNbrOfDetectionByFrame(int32_t target) const;
    void SetNbrOfDetectionByFrame(int32_t target, int32_t count);
    bool GetInitWithCurrentFrame(int32_t target) const;
    void SetInitWithCurrentFrame(int32_t target, bool on);
    bool GetUseCroppedSubWin(int32_t target) const;
    void SetUseCroppedSubWin(int32_t target, bool on);
    int32_t GetCroppedSubWinSize(int32_t target) const;
    void SetCroppedSubWinSize(int32_t target, int32_t size);

    // ---- Target parameters (getter and setter per key) ----

#define KELVRA_DECLARE_TARGET_KEY(Type, Name, Field, Change) \
    Type Get##Name(int32_t target) const;                    \
    void Set##Name(int32_t target, Type value);
    KELVRA_TARGET_KEYS(KELVRA_DECLARE_TARGET_KEY)
#undef KELVRA_DECLARE_TARGET_KEY
    int32_t GetFailureThresholdP(int32_t target) const;
    // The full tracker's objects go back to searching; the light objects take it too.
    void SetFailureThresholdP(int32_t target, int32_t value);
    double GetFaceCullAngle(int32_t target) const;
    // Only a value above 0.
    void SetFaceCullAngle(int32_t target, double degrees);
    int32_t GetIntegralPlanarReprojection(int32_t target) const;
    // At most 0 switches the exclusion image off, above 0 on.
    void SetIntegralPlanarReprojection(int32_t target, int32_t value);
    // OnlineKeyframesEnabled: on unless "FALSE"; mode 0 for "TRUE" and
    // "MODE_INLIERS", 1 for "MODE_ROTATION", -1 otherwise.
    bool GetOnlineKeyframesEnabled(int32_t target) const;
    void SetOnlineKeyframesEnabled(int32_t target, bool on);
    int32_t GetOnlineKeyframeMode(int32_t target) const;
    void SetOnlineKeyframeMode(int32_t target, int32_t mode);
    // Bits 0 and 1 of MINIMIZATION UseWeightOnCorrelations.
    bool GetWeightOnKeyframeCorrelations(int32_t target) const;
    void SetWeightOnKeyframeCorrelations(int32_t target, bool on);
    bool GetWeightOnPreviousCorrelations(int32_t target) const;
    void SetWeightOnPreviousCorrelations(int32_t target, bool on);
    void SetMaxTargetsToTrack(int32_t count);

    // AUTO_CALIBRATION values handed to the full tracker's calibration engine.
    void SetAutoCalibrationCPU(int32_t cpu);
    void SetAutoCalibrationPriority(int32_t priority);
    void SetAutoCalibrationCorrelations(int32_t count);
    void SetAutoCalibrationFocalStep(int32_t step);
    void SetAutoCalibrationSamples(int32_t count);
    void SetAutoCalibrationPeriod(int32_t period);
    void SetAutoCalibrationMode(int32_t mode);
    int32_t GetAutoCalibrationResultCount() const;
    double GetAutoCalibrationResultFx() const;
    double GetAutoCalibrationResultFy() const;

    // Debug display switches: without a display they do nothing and the readers answer false.
    void ShowTrackingRate(bool on);
    void ShowTrackingState(bool on);
    // The display shows only the object at the target's list position (-1: all).
    void SetDisplayedTarget(int32_t target);
    void SelectKeyframeDisplayTarget(int32_t target);
    // first: the points as small circles (mode B), else as circles of their search radius (mode A).
    void SelectFeatureDisplay(int32_t target, bool first);
    void ShowModels(bool on);
    void ShowModelHighlight(bool on);
    void ShowModelBox(bool on);
    void ShowUntrackedObjects(bool on);
    bool AreModelsShown() const;
    bool IsModelHighlightShown() const;
    bool IsModelBoxShown() const;
    bool AreUntrackedObjectsShown() const;
    bool IsOverlayShown() const;
    // The trackball's sensitivity (the view record always exists).
    void SetViewZoom(double factor);
    double GetViewZoom() const;
    // RENDERING FrontClippingPlane (BackClippingPlane) and the display's plane;
    // the readers answer the display's planes, 0.1 and 800 without one.
    void SetNearClippingPlane(double distance);
    void SetFarClippingPlane(double distance);
    double GetNearClippingPlane() const;
    double GetFarClippingPlane() const;
    // RENDERING HighQuality.
    void SetHighQuality(bool on);

    // The comment of one section chosen by kind; "No section to comment" for another kind or a bad index.
    std::string GetSectionComment(int32_t kind, int32_t target, int32_t keyframe) const;
    void SetSectionComment(int32_t kind, const std::string& text, int32_t target, int32_t keyframe);

    // Readers of a configuration file that is not loaded.
    static int32_t ReadTargetCount(const std::wstring& path);
    static int32_t ReadKeyframeCount(const std::wstring& path, int32_t target);
    static std::string ReadTargetName(const std::wstring& path, int32_t target);
    static std::wstring ReadKeyframeName(const std::wstring& path, int32_t target, int32_t keyframe);
    // An 8-bit 3-channel copy of the keyframe's grey image; empty (with an error) when it cannot be read.
    static cv::Mat ReadKeyframeImage(const std::wstring& path, int32_t target, int32_t keyframe);
    // The target's model written as a mesh file; an error logged when the file cannot be opened.
    void SaveModel3D(const std::wstring& path, int32_t target) const;
    bool IsCameraConfigurationUnchanged(const std::wstring& configPath) const;
    bool IsFileConfigurationUnchanged(const std::wstring& configPath) const;
    void ResetConfiguration();

    // ---- Debug display and window hooks ----

    // The surface handle is a zePlatform::zecGLSurface (an X window or a pbuffer).
    // 0, or -1 when no context can be made for it (nothing else changes).
    int CreateGLContext(SurfaceHandle surface) override;
    void DestroyGLContext() override;
    // With capture input: one frame step, the debug view, the buffers swapped.
    void Render(SurfaceHandle surface) override;
    // The shortcuts, with capture input and the keyboard enabled.
    void OnKey(int key) override;
    virtual void SetUpGL();
    virtual void RenderAreasView(SurfaceHandle surface, int32_t target, int32_t keyframe, int32_t selectedArea);
    virtual void RenderKeyframeView(SurfaceHandle surface, int32_t target, int32_t keyframe, int32_t ignored);
    // Render's frame step and debug view, and the two keyframe views, into the
    // context the caller made current (same readiness checks, no buffer swap).
    void StepFrame();
    void DrawDebugView();
    void DrawAreasView(int32_t target, int32_t keyframe, int32_t selectedArea);
    void DrawKeyframeView(int32_t target, int32_t keyframe);
    // The full frame with the sub-image window outlined (rows from the bottom); empty without sub-image.
    virtual cv::Mat GetDebugImage();
    virtual void Reshape(SurfaceHandle surface, int32_t width, int32_t height);
    // Mouse: window pixels, rows from the top; pose source -1 moves the object, another the display camera.
    virtual void OnMouseMove(int32_t x, int32_t y, bool held, int32_t target, int32_t poseSource);
    virtual void OnLeftButtonDown(int32_t x, int32_t y, int32_t target, int32_t ignored);
    virtual void OnRightButtonDown(int32_t x, int32_t y, int32_t target, int32_t ignored);
    virtual void OnMiddleButtonDown(int32_t x, int32_t y, int32_t target, int32_t ignored);
    virtual void OnLeftButtonUp(int32_t x, int32_t y, int32_t target);
    virtual void OnRightButtonUp(int32_t x, int32_t y, int32_t target);
    virtual void OnMiddleButtonUp(int32_t x, int32_t y, int32_t target);
    virtual void SetZoneDrawMode(bool on) { m_zoneDrawMode = on; }
    virtual void SetZoneEditMode(bool on) { m_zoneEditMode = on; }
    // The oldest event name into the buffer (20 characters); false when there is none.
    virtual bool GetNextEvent(char* buffer);

    enum { MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2 };
    enum { BUTTON_DOWN = 0, BUTTON_UP = 1 };
    int MouseButton(int button, int state, int32_t x, int32_t y, int32_t target, int32_t poseSource);
    int MouseDrag(int32_t x, int32_t y, int32_t target, int32_t poseSource);
    bool MakeContextCurrent(SurfaceHandle surface);
    void SetWindowSize(int32_t width, int32_t height);
    void ResizeDisplay(int32_t width, int32_t height);
    void SetViewSizes(int32_t imageWidth, int32_t imageHeight, int32_t windowWidth, int32_t windowHeight);
    int32_t GetDebugDisplayWidth() const;
    int32_t GetDebugDisplayHeight() const;
    int32_t GetWindowWidth() const { return m_windowWidth; }
    int32_t GetWindowHeight() const { return m_windowHeight; }
    bool IsKeyboardEnabled() const { return m_keyboardEnabled; }
    void SetKeyboardEnabled(bool on) { m_keyboardEnabled = on; }
    bool IsRenderSuppressed() const { return m_renderSuppressed; }
    void SetRenderSuppressed(bool on) { m_renderSuppressed = on; }
    bool IsCorrelationInfoShown() const { return m_showCorrelationInfo; }
    // The shortcut of that character code (the readiness checks left to the caller).
    void HandleKey(int key);
    // Initialised with capture 0 at 320 x 240 unless the input is ready; then
    // resized and "zeEventPose" posted. A configuration that fails is thrown.
    void InitializeForDisplay(const std::wstring& configPath);
    // A paused capture stepped by that many frames.
    void StepCapture(int32_t frames, int32_t ignored);
    // The keyframe's image (at the display's size) and camera pose in the display; false for a bad index.
    bool ShowKeyframe(int32_t target, int32_t keyframe);
    // The full tracker's keyframe information window for the target's first object; closing it.
    void ShowKeyframeInformation(int32_t target);
    void CloseKeyframeInformation();
    // Into the first free of three slots; the third is replaced when all are taken.
    void PostEvent(const char* name);

    // Point editing in the display (nothing without one); planar targets (type 0
    // or 2) edit in four-point mode with their model's vertices loaded.
    void SetPointEditing(bool on, int32_t target);
    void ReloadModelPoints(int32_t target);
    bool IsPointEditing() const;
    bool IsFourPointMode() const;
    void ClearPointPairs();
    void DeleteSelectedPointPair();
    void ResetPointSelection();
    bool IsDrawCorrelation() const;
    void SetDrawCorrelation(bool on);
    bool IsManualPose() const;
    void SetManualPose(bool on);
    void ToggleManualPose();

    // ---- Pose from picked points ----

    // The pose from the pairs picked in the debug display for the target; false
    // without a display, without pairs, or when the refinement fails.
    bool ComputePoseFromPickedPoints(int32_t target);
    // The same from given pairs: image points (x to the right, y counted from
    // the bottom of the processing image) and model points, at least four.
    bool ComputePoseFromPoints(int32_t target, const std::vector<cv::Point2d>& image,
                               const std::vector<cv::Point3d>& model);

    // ---- Camera, frame and input ----

    // The process-wide camera model (CAMERABASE).
    int32_t GetCameraWidth() const;
    int32_t GetCameraHeight() const;
    double GetPrincipalPointX() const;
    double GetPrincipalPointY() const;
    double GetFocalX() const;
    double GetFocalY() const;
    // A1, A2, P1, P2 for 0 to 3; -1 for another index.
    double GetDistortion(int32_t index) const;
    // The focal length (model pixels) that gives that field of view, in degrees.
    double FocalFromFovX(double degrees) const;
    double FocalFromFovY(double degrees) const;
    double GetFovX() const;
    double GetFovY() const;
    // FX (FY) of the camera model from a field of view in degrees; nothing rebuilt.
    void SetHorizontalFieldOfView(double degrees);
    void SetVerticalFieldOfView(double degrees);
    // The camera model scaled (size truncated); nothing rebuilt.
    void ScaleCameraModel(double sx, double sy);
    // As ScaleCameraModel, the focal lengths kept.
    void ScaleCameraImage(double sx, double sy);
    void ScaleFocalLengths(double sx, double sy);
    // The camera model for half the capture size, without distortion or
    // undistortion; the input rebuilt.
    void SetCameraModelToHalfCapture();
    // CAMERABASE back to its defaults.
    static void ResetCameraBase();
    // The processing size halved (negative direction) or doubled, with the
    // camera model; kept when the capture or an odd size does not allow it.
    void ScaleProcessingSize(double direction);
    // Processing size and focal length chosen from the capture size; with the
    // camera, the camera model at the capture size with that focal length.
    void AutoConfigureFromCapture(bool withCamera = true);
    // The input and the full tracker built again from the configuration.
    void RestartInput();
    // SUBIMAGE UseSubImageMode with everything it changes; false, refused, when
    // on and the processing size is not smaller than the capture in both directions.
    bool SetSubImageMode(bool on);
    int32_t GetSubImageX() const;
    int32_t GetSubImageY() const;
    // How far the window can move: the full size less the processing size.
    int32_t GetSubImageRangeX() const;
    int32_t GetSubImageRangeY() const;
    // SUBIMAGE's corner and the window's.
    void SetSubImageCorner(int32_t u, int32_t v);
    // Mouse dragging of the window: it moves against the mouse horizontally and
    // with it vertically, never onto a border of the full frame.
    void StartSubImageDrag(bool on, int32_t x, int32_t y);
    void DragSubImage(int32_t x, int32_t y);
    int32_t GetSubImageMaxConvergenceIter() const;
    void SetSubImageMaxConvergenceIter(int32_t iterations);
    int32_t GetSubImageScanningMode() const;
    void SetSubImageScanningMode(int32_t mode);

    // Focal lengths in processing-image pixels into the camera model (at its
    // own size) and into every object.
    void SetFocalLengths(double fx, double fy);
    // Light tracker: every object of the target searches only the rectangle
    // (x0, y0) to (x1, y1) of the processing frame.
    void SetFrameRoi(int32_t target, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Switches the sub-image window on or off with the target's object.
    void ActivateSubImage(bool on, int32_t target);
    // The capture paused and resumed at once: the frames queued meanwhile are dropped.
    void AbsorbDelay();
    void PauseCapture();
    void StartCapture();
    // Fixes the sub-image window at (u, v); SUBIMAGE stays.
    void SetSubImageStatic(int32_t u, int32_t v);
    // A new camera model and undistortion switch; applied (input rebuilt,
    // objects told) only when the model or the switch differs.
    void SetCameraModel(bool undistort, double px, double py, double fx, double fy, int32_t width, int32_t height,
                        double a1, double a2, double p1, double p2);
    // A new processing size; the current one or a non-positive one changes nothing.
    void SetProcessingSize(int32_t width, int32_t height);
    bool GetVideoLoop() const;
    void SetVideoLoop(bool loop);
    bool IsFrameSkipOne() const;
    void SetFrameSkip(bool skip);
    // The video input built again from the configuration (nothing without one).
    void RebuildInput();
    // Every target's camera made again from the camera model at the processing
    // size (with the sub-image mode's focal scaling), for the objects built next.
    void RecomputeTargetCameras();
    // PREPROCESSING ProcessingWidth and ProcessingHeight stored; the input rebuilt.
    void ResetProcessingSize(int32_t width, int32_t height);
    bool IsUndistortEnabled() const;
    // The input's flip code; -1 without input.
    int32_t GetFrameFlip() const;
    bool IsHighQualityRendering() const;
    // PROCESS cpu and priority; the setters apply the global settings again.
    int32_t GetProcessorIndex() const;
    void SetProcessorIndex(int32_t cpu);
    int32_t GetThreadPriority() const;
    void SetThreadPriority(int32_t priority);
    // AUTO_CALIBRATION: the setter starts or stops the tracker's calibration.
    bool IsAutoCalibrationUsed() const;
    void SetAutoCalibrationUsed(bool on);
    const zesAutoCalibrationKeys& GetAutoCalibrationSettings() const;

    // ---- Output and network ----

    // The output graph's format; -1 without it.
    int32_t GetNetworkOutputFormat() const;
    // The output graph's reference: 1 camera with respect to the object, 4 the
    // reverse; 0 without output graph. The setter takes 1 or 4 only.
    int32_t GetOutputReference() const;
    void SetOutputReference(int32_t reference);
    // Format 1 and 3 also set the first three rows of both output matrices.
    void SetNetworkOutputFormat(int32_t format);
    // "setMode": 1 (camera with respect to the object) or 4 into the output
    // graph's copy until the next rebuild; the configuration stays.
    void SetRunningOutputReference(int32_t mode);
    // 1 when NETWORK SendUDP is set, else 2 when UseThreadMilliseconds is, else 0.
    int32_t GetOutputMode() const;
    // SendUDP := mode is 1, UseThreadMilliseconds := mode is 2; the outputs rebuilt.
    void SetOutputMode(int32_t mode);
    // Milliseconds between 0 and 1000 (both excluded); others are refused.
    void SetOutputPeriod(double milliseconds);
    double GetOutputPeriod() const;
    void SetOutputPhase(double milliseconds);
    double GetOutputPhase() const;
    // Host slots 0 to 7; another slot is a logged refusal.
    void SetHost(int32_t slot, const std::string& host);
    void SetHostPort(int32_t slot, int32_t port);
    void SetHostAndPort(int32_t slot, const std::string& host, int32_t port);
    // Into the first free slot; nothing when all are taken.
    void AddHost(const std::string& host, int32_t port);
    void RemoveHost(int32_t slot);
    // Empty and -1 for a slot outside 0 to 7.
    std::string GetHost(int32_t slot) const;
    int32_t GetHostPort(int32_t slot) const;
    // Row-major 4 x 4 matrices; elements 0 to 15, another is a logged refusal.
    void SetOutputTransMatrix(const double* matrix4x4);
    void SetOutputRotMatrix(const double* matrix4x4);
    void SetOutputTransMatrixElement(int32_t element, double value);
    void SetOutputRotMatrixElement(int32_t element, double value);
    // 0 for an element outside 0 to 15.
    double GetOutputTransMatrixElement(int32_t element) const;
    double GetOutputRotMatrixElement(int32_t element) const;
    bool CheckHostSlot(int32_t slot, const char* command) const;
    bool CheckMatrixElement(int32_t element, const char* command) const;

    // ---- Configuration files ----

    // Every section of the file (the defaults for an empty path) equals the
    // application's; false when the file cannot be read.
    bool IsConfigurationUnchanged(const std::wstring& configPath) const;
    // The VIDEOCAP section the file names equals capture 0's (true without one).
    bool IsVideoConfigurationUnchanged(const std::wstring& configPath) const;
    // ZEMLTPATH_AUTOINIT := path, every path variable resolved again.
    void SetAutoInitPath(const std::wstring& path);
    zecPathManager* GetPathManager() const { return m_trackingContext.GetPathManager(); }
    std::string GetAboutText() const;
    std::string GetExtraText() const { return std::string(); }

    // Writes the whole configuration (with the keyframe images when asked);
    // false, with a warning, on an empty path or a failed write.
    bool SaveConfiguration(const std::wstring& path, bool keyframeImages);
    // The whole tracker built again from the file last loaded or saved; false,
    // and the application failed, when that fails.
    bool ReloadConfiguration();

private:
    zecDOZ_NetworkSettings& NetworkSettings();
    const zecDOZ_NetworkSettings& NetworkSettings() const;
    // The camera model scaled to the processing size handed to every object.
    void SendCameraToObjects();

    // The arguments of the last Initialize, which a reload uses again.
    struct zesInitArguments {
        int32_t captureIndex = 0;
        bool useCapture = true;
        int32_t width = 320, height = 240;
    };

    // What a changed key of a target makes the live objects do.
    enum class TargetChange {
        Settings,            // each full-tracker object reads the target's settings again
        SettingsAndReload,   // the same, then its keyframes are built again
        SettingsAndReset,    // the same, then the object goes back to searching
        Features,            // the feature detector is configured again
        MoveDetector,        // the move detector takes its parameters again, use flag kept
        MoveDetectorUse,     // the move detector with the key's use flag
        Reinitialize,        // the full tracker's objects of the target are built again
    };
    // The TARGET section, or null for a bad index.
    zecTargetConfig* TargetSection(int32_t target) const;
    // The section for a change: null, logged, for a bad index, and without the full tracker when it is needed.
    zecTargetConfig* EditedTarget(int32_t target, bool fullTrackerOnly, const char* operation) const;
    void ApplyTargetChange(int32_t target, TargetChange change);
    // The full tracker's objects of the target, in list order.
    std::vector<zeDOZ_ObjectTracking*> FullObjectsOf(int32_t target) const;
    // The objects of the target built again from the configuration, the keyframe
    // files not looked up again under the base folder meanwhile.
    void ReinitializeWithoutBasePath(int32_t target);
    // Every full-tracker object of the target makes its pointing manager again.
    void RefreshPointingDetection(int32_t target);
    zecKfPointingDetectionConfig* PointingSection(int32_t target, int32_t pointingKeyframe) const;
    zecPointingDetectionArea* Zone(int32_t target, int32_t pointingKeyframe, int32_t zone) const;
    // The zone record changed, then each live manager's zone changed and rebuilt.
    template <class Record, class Live>
    void ChangeZone(int32_t target, int32_t pointingKeyframe, int32_t zone, const char* operation, Record record,
                    Live live);
    // The target's POINTING_DETECTION changed, then the live manager configured again.
    template <class Change>
    void ChangePointing(int32_t target, const char* operation, Change change);
    // The keyframe definition made from the target's current view; false when there is none.
    bool CurrentViewDefinition(int32_t target, zecKeyframeDefinition& definition);
    int32_t GetMultiTargetCount() const;
    // Before the input is replaced: one more reference on a capture the tracker
    // owns, which the old input releases and the new one takes over.
    void KeepOwnedCapture();
    void CreateTracker();
    void InitClock();
    // The display (at the capture size with HighQuality, else the processing size) and a new trackball.
    void CreateDebugDisplay();
    // The frame, models and overlays; a failure is logged and fails the application.
    void RenderDebugView();
    // Full tracker: only the object at the position shows its keyframe list (none for -1).
    void ShowKeyframeListOf(int32_t position);
    // The view of a keyframe picture drawn by the caller into the display's frame.
    template <class Drawing>
    void DrawGuardedView(Drawing drawing);
    // The target's first object's pose (full tracker, else light tracker), or null.
    pymProjectivePose* FirstPoseOf(int32_t target);
    // Deletes the output graph, runs the change on the full tracker, rebuilds
    // the output side.
    template <class Change>
    void RebuildTrackerOutputs(Change change);
    // The per-frame hand-over of the objects' results to the output graph.
    void PushResults();
    void CaptureFrame();
    // The caller's image as the next frame: copied, or taken as it is by a
    // light tracker without frames of its own; false for another geometry.
    bool CopyImage(const cv::Mat& image);
    void PlaceSubImage();
    zeDOZ_ObjectTracking* FirstObjectOf(int32_t target) const;
    pymObjectTrackingLite* FirstLightObjectOf(int32_t target) const;
    // The light tracker's frame takes the next frame (created at the processing size when missing).
    cv::Mat& NextLightFrame();
    // Position then angles of the object as the output readers give them.
    void OutputPose(const zeDOZ_ObjectTracking& object, double pose[6]) const;
    // After a change of the processing or sub-image set-up: input, tracker and outputs anew.
    void RebuildForSubImage();

    zecTrackingContext m_trackingContext;
    std::unique_ptr<zecDOZ_GraphInputManager> m_inputManager;
    std::unique_ptr<zecDOZ_GraphOutputManager> m_outputManager;
    std::unique_ptr<zecDOZ_CommandReceiver> m_commandReceiver;
    std::unique_ptr<ObjectTrackingManager> m_fullTracker;
    std::unique_ptr<TrackerLiteManager> m_liteTracker;
    std::string m_receivedCommand;
    // One result per target, made when the outputs are built.
    std::vector<zesTargetOutputResult> m_results;
    PluginRecordSource m_pluginRecordSource;
    std::vector<double*> m_pluginRecords;  // per target, as handed to the output graph
    bool m_ownsMeasurementStatistics = false;
    bool m_statisticsAllowed = true;
    int32_t m_captureWidth = 0, m_captureHeight = 0;
    int32_t m_processingWidth = 0, m_processingHeight = 0;
    bool m_trackingEnabled = false;
    int64_t m_frameTime = 0;
    bool m_failed = false;
    std::atomic<bool> m_paused{false};  // set by the tracking thread's commands, read by the host's
    bool m_runNextFrame = true;
    bool m_stepByStep = false;
    bool m_inputReady = false;
    bool m_allTargetsActive = false;
    bool m_rawPoseOutput = false;
    std::unique_ptr<zecDOZ_DebugDisplay> m_debugDisplay;
    std::unique_ptr<zecDOZ_Trackball> m_trackball;
    std::unique_ptr<zePlatform::zecGLContext> m_glContext;
    cv::Mat m_viewFrame;  // the frame the debug view draws into
    double m_lightTrackingMilliseconds = 0.0;
    bool m_showCorrelationInfo = false;
    bool m_leftButtonDown = false, m_rightButtonDown = false, m_middleButtonDown = false;
    bool m_zoneDrawMode = false, m_zoneEditMode = false;
    bool m_keyboardEnabled = true;
    bool m_dragging = false;
    bool m_renderSuppressed = false;
    int32_t m_windowWidth = 0, m_windowHeight = 0;
    std::string m_events[3];
    bool m_subImageDragging = false;
    int32_t m_selectedPointsObject = -1, m_selectedKeyframeObject = -1;  // -1: none
    // The pending zone rectangle (u, v, width, height) and the zone point, image-relative.
    bool m_zoneRectangleSet = false;
    double m_zoneRectangle[4] = {0, 0, 0, 0};
    bool m_zonePointSet = false;
    double m_zonePointU = 0, m_zonePointV = 0;
    int32_t m_subImageDragX = 0, m_subImageDragY = 0;
    zesInitArguments m_initialArguments;
};

}  // namespace ZE
