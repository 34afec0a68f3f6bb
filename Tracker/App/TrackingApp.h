#pragma once
// The tracker application: its configuration, the input side (capture and
// pre-processing), the full tracker, the output graph that sends the poses and
// the UDP command receiver, stepped frame by frame by a host on one thread and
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

    // Every object of the target back to searching; switched off when on is false.
    void ActivateTargetTracking(bool on, int32_t target);
    // The same for every position taken as a target, with its detectors.
    void ActivateAllTargets(bool on);
    bool AreAllTargetsActive() const { return m_allTargetsActive; }
    void SetDetectorActive(bool on, int32_t target, int32_t detector);
    void SetAllDetectorsActive(bool on, int32_t target);

    // ---- Configuration files ----

    // Writes the whole configuration (with the keyframe images when asked);
    // false, with a warning, on an empty path or a failed write.
    bool SaveConfiguration(const std::wstring& path, bool keyframeImages);
    // The whole tracker built again from the file last loaded or saved; false,
    // and the application failed, when that fails.
    bool ReloadConfiguration();

private:
    // The arguments of the last Initialize, which a reload uses again.
    struct zesInitArguments {
        int32_t captureIndex = 0;
        bool useCapture = true;
        int32_t width = 320, height = 240;
    };

    int32_t GetMultiTargetCount() const;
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

    zecTrackingContext m_trackingContext;
    std::unique_ptr<zecDOZ_GraphInputManager> m_inputManager;
    std::unique_ptr<zecDOZ_GraphOutputManager> m_outputManager;
    std::unique_ptr<zecDOZ_CommandReceiver> m_commandReceiver;
    std::unique_ptr<ObjectTrackingManager> m_fullTracker;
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
    zesInitArguments m_initialArguments;
};

}  // namespace ZE
