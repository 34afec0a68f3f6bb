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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Tracker/DOZ/Common/zeDOZApplication.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "Tracker/Output/zeDOZ_GraphOutputManager.h"

namespace ZE {

class ObjectTrackingManager;
class TrackerLiteManager;
class pymObjectTrackingLite;
class zeDOZ_ObjectTracking;
class zecDOZ_CommandReceiver;
class zecDOZ_GraphInputManager;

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
    // A target of the full tracker uses the GPU: detection or pointing detection
    // with their UseGpu key. Back-projection always runs on the CPU.
    bool IsGpuUsed() const;

    bool IsFailed() const { return m_failed; }
    bool IsTrackingRunning() const { return !m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool IsStepByStep() const { return m_stepByStep; }
    void SetStepByStep(bool on) { m_stepByStep = on; }
    // The next ProcessFrame processes a frame (false: steps only count statistics).
    bool WillRunNextFrame() const { return m_runNextFrame; }
    void ReleaseNextFrame() { m_runNextFrame = true; }
    bool IsTrackingEnabled() const { return m_trackingEnabled; }
    void SetTrackingEnabled(bool on) { m_trackingEnabled = on; }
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
    // The application runs without a debug display: always null here.
    void* GetDebugDisplay() const { return nullptr; }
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
    // The full path of a file that a command names: a relative name lies in
    // the tracker's data folder; false, logged, for one outside it.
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
    // Readers give the inverse pose (position then angles), no matrix applied.
    void SetInverseOutput(bool inverse) { m_inverseOutput = inverse; }

    // Every object of the target back to searching; switched off when on is false.
    void ActivateTargetTracking(bool on, int32_t target);
    // The same for every position taken as a target, with its detectors.
    void ActivateAllTargets(bool on);
    bool AreAllTargetsActive() const { return m_allTargetsActive; }
    void SetDetectorActive(bool on, int32_t target, int32_t detector);
    void SetAllDetectorsActive(bool on, int32_t target);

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
    // 1 or 4 into the output graph's copy until the next rebuild.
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

    int32_t GetMultiTargetCount() const;
    // Before the input is replaced: one more reference on a capture the tracker
    // owns, which the old input releases and the new one takes over.
    void KeepOwnedCapture();
    void CreateTracker();
    void InitClock();
    // Deletes the output graph, runs the change on the full tracker, rebuilds
    // the output side.
    template <class Change>
    void RebuildTrackerOutputs(Change change);
    // The per-frame hand-over of the objects' results to the output graph.
    void PushResults();
    void CaptureFrame();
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
    bool m_ownsMeasurementStatistics = false;
    bool m_statisticsAllowed = true;
    int32_t m_captureWidth = 0, m_captureHeight = 0;
    int32_t m_processingWidth = 0, m_processingHeight = 0;
    bool m_trackingEnabled = false;
    int64_t m_frameTime = 0;
    bool m_failed = false;
    bool m_paused = false;
    bool m_runNextFrame = true;
    bool m_stepByStep = false;
    bool m_inputReady = false;
    bool m_allTargetsActive = false;
    bool m_rawPoseOutput = false;
    bool m_inverseOutput = false;
    bool m_subImageDragging = false;
    int32_t m_subImageDragX = 0, m_subImageDragY = 0;
    zesInitArguments m_initialArguments;
};

}  // namespace ZE
