#pragma once
// One tracking instance: a tracker application fed on a thread of its own
// ("trackingThread", in the core thread registry), steered by text commands
// from the main thread, its targets' results recorded after every step in one
// pose history per target and turned into result records on the main thread.
//
// Main-thread calls never wait for a frame: commands and pose changes go into
// a queue that the tracking thread empties before each frame, and the caller's
// image is processed only while the tracker is paused (the thread then waits
// for no frame). The tracker lock is held by the tracking thread around its
// calls into the tracker and by the main thread only while the tracker is
// paused; the result lock guards the histories, status and rate. The two are
// never held together.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/System/zeThread.h"
#include "src/ScriptPlugins/moxDOZResult.h"
#include "src/ScriptPlugins/moxDOZTargetHistory.h"

namespace ZE {
class TrackingApp;
class pymObjectTrackingLite;
}

namespace MOX {

class moxcCamera;

class moxcDOZTracking {
public:
    static constexpr int kBadNumber = -8;

    moxcDOZTracking();
    // Shuts the instance down.
    ~moxcDOZTracking();
    moxcDOZTracking(const moxcDOZTracking&) = delete;
    moxcDOZTracking& operator=(const moxcDOZTracking&) = delete;

    // Takes the capture (an open one, else -1) and the camera model (the
    // camera's, else the current scene's current camera's, else the defaults)
    // and starts: 0 once the tracker runs, ZE_FAILED when it cannot be built.
    int configure(int captureIndex, const std::wstring& configurationPath, moxcCamera* camera);
    int start();
    // Stops and joins the thread; 0.
    int stop();
    // Stops, then deletes the histories and the tracker; 0.
    int shutdown();

    void postCommand(const std::string& text);
    int activateTarget(int target, bool on);
    void pauseTracking();
    void runTracking();
    void activateAllTargets(bool on);
    int registerOnlineTarget(int target);
    int unregisterOnlineTarget(int target);
    // Scene axes; angles in radians.
    int setTargetPosition(int target, const double position[3]);
    int setTargetPose(int target, const double position[3], const double angles[3]);
    void setTimeOffset(double seconds);
    // The scenario's "resources/msgPoolDOZ.xml" (beside the scenario file)
    // over the tracker's message texts; false when there is none to load.
    static bool loadMessagePool(const std::wstring& scenarioPath);

    // Each target's result at frameTime + time offset (ticks); publishes status and rate. 0.
    int updateResults(int64_t frameTime);
    // An 8-bit image of 1 or 3 channels with pixels, processed while the tracker
    // is paused; 0, or ZE_FAILED (also when the image library refuses it).
    int processGivenImage(const cv::Mat& image);

    int publishedStatus() const { return m_publishedStatus; }
    double publishedRate() const { return m_publishedRate; }
    int targetCount() const { return m_targetCount; }
    bool validTarget(int target) const { return target >= 0 && target < m_targetCount; }
    // In the tracker's axes.
    const zesDOZResult& result(int target) const { return m_results[size_t(target)]; }
    // Target 0's history; null before the first step.
    moxcDOZTargetHistory* firstHistory() const { return m_histories.empty() ? nullptr : m_histories[0].get(); }
    const ZE::zecThread& thread() const { return m_thread; }
    // As the tracking thread last saw it.
    bool trackerPaused() const { return m_trackerPaused; }
    // Calls `read` with the tracker under the lock the tracking thread steps and
    // commands it with (queued commands run while it is paused too); false, not
    // called, before the first step.
    bool readTracker(const std::function<void(const ZE::TrackingApp&)>& read) const;

private:
    using TrackerAction = std::function<void(ZE::TrackingApp&)>;

    static int threadBody(void* self);
    int firstStep();
    void step();
    void queue(TrackerAction action);
    void runQueued();
    void recordResults(bool atCurrentTime);
    void recordLightTrackerResults(bool atCurrentTime);
    // The light tracker's object at that list position; null with the full tracker.
    ZE::pymObjectTrackingLite* lightObject(int target) const;

    int m_captureIndex = -1;
    std::wstring m_configurationPath;
    ZE::zecThread m_thread;
    std::mutex m_queueLock;
    mutable std::mutex m_trackerLock;
    std::mutex m_resultLock;
    // One output record per target that the tracker's output graph writes
    // (the deque keeps them in place as targets are added); they outlive the tracker.
    static constexpr size_t kOutputRecordSize = 26;
    std::deque<std::array<double, kOutputRecordSize>> m_outputRecords;
    std::unique_ptr<ZE::TrackingApp> m_tracker;
    int m_status = -1;
    int m_publishedStatus = -1;
    double m_rate = 0.0;
    double m_publishedRate = 0.0;
    ZE::zecCameraBaseConfig m_camera;
    int m_targetCount = -1;
    std::vector<std::unique_ptr<moxcDOZTargetHistory>> m_histories;
    std::vector<zesDOZResult> m_results;
    std::vector<TrackerAction> m_queue;
    std::vector<TrackerAction> m_running;  // the queue's entries being run, tracking thread only
    // Written by the thread: running after the first step, failed when it failed.
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_firstStepFailed{false};
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_pauseRequest{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_trackerPaused{false};
    int64_t m_timeOffset = 0;
};

}  // namespace MOX
