/*
 * Runs a tracker application on its own thread and hands its target results to the main thread.
 * configure() stores the capture, path and camera model, then start() launches threadBody(), whose
 * firstStep() builds the tracker and whose loop calls step(). Each step runs the queued actions,
 * processes a frame and records every available result into the per-target histories, which
 * updateResults() later reads at a requested time. Where a path needs both the tracker lock and
 * the result lock, it takes the tracker lock first; keep that order. stop() has to join the thread
 * before histories or tracker are deleted.
 */
#include "src/ScriptPlugins/moxDOZTracking.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/DOZ/Common/zeDOZ_MessageManager.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxScene.h"
#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// The tracker hosted by the player.
constexpr int32_t kPlayerHostMode = 2;
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
// The tracker's text warning that its GPU use may clash with the player's.
constexpr int kGpuWarning = 135;
// Added to the first scene angle: the tracker's half turn about x, as the scripts expect it.
constexpr double kHalfTurn = 3.1416;
// What the instance reads of a target's output record.
constexpr size_t kRecordTime = 6, kRecordKeyframe = 9, kRecordPointedArea = 12, kRecordTracked = 14;

// Each instance's thread has a name of its own in the thread registry.
std::string nextThreadName() {
    // Shared by all instances, so a restart also takes a new number; the first thread is
    // "trackingThread0".
    static std::atomic<unsigned> serial{0};
    return "trackingThread" + std::to_string(serial++);
}

// A given camera decides alone: if it has no model the result is null and configure() uses the
// defaults, without trying the scene's camera.
const ZE::zecCameraBaseConfig* cameraModelOf(moxcCamera* camera) {
    if (camera != nullptr) return camera->getCameraModel();
    moxcContext* context = getContext();
    moxcScene* scene = context != nullptr ? context->getCurrentScene() : nullptr;
    moxcCamera* current = scene != nullptr ? scene->getCurrentCamera() : nullptr;
    return current != nullptr ? current->getCameraModel() : nullptr;
}

}  // namespace

moxcDOZTracking::moxcDOZTracking() = default;

// The thread works on the members through a raw pointer, so it has to be joined before they are
// destroyed.
moxcDOZTracking::~moxcDOZTracking() { shutdown(); }

int moxcDOZTracking::configure(int captureIndex, const std::wstring& configurationPath, moxcCamera* camera) {
    m_configurationPath = configurationPath;
    m_captureIndex = captureIndex;
    // Checked here so that a closed capture fails before a thread is started; firstStep() looks it
    // up again because it runs later, on the other thread.
    if (ZE::getVideoCaptureConfig(captureIndex) == nullptr) return ZE::ZE_FAILED;
    const ZE::zecCameraBaseConfig* model = cameraModelOf(camera);
    const ZE::zecCameraBaseConfig defaults;
    m_camera.assignCameraModel((model != nullptr ? *model : defaults).parameters());
    // The shared section gets the same model before start(), so it is in place when firstStep()
    // initializes the tracker. The cast is unchecked: the section of this name must be a
    // zecCameraBaseConfig.
    if (auto* section = static_cast<ZE::zecCameraBaseConfig*>(ZE::configManager()->findSection("CAMERABASE"))) {
        section->assignCameraModel(m_camera.parameters());
    }
    return start();
}

int moxcDOZTracking::start() {
    m_run = false;
    m_started = false;
    m_firstStepFailed = false;
    // Keeps the new thread idling in its loop after the first step until start() has seen the
    // outcome and clears the request.
    m_pauseRequest = true;
    if (const int result = m_thread.start(nextThreadName(), &moxcDOZTracking::threadBody, this)) {
        m_pauseRequest = false;
        return result;
    }
    // The thread sets one of the two when its first step ends.
    while (!m_started && !m_firstStepFailed) ZE::sleepMilliseconds(1);
    m_pauseRequest = false;
    if (m_started) return 0;
    // After a failed first step the thread body has returned without setting m_run, so stop()
    // would do nothing and the join has to happen here.
    m_thread.join();
    return ZE::ZE_FAILED;
}

// Returns 0 even when the first step fails; start() learns the outcome from the two flags, not
// from this value.
int moxcDOZTracking::threadBody(void* self) {
    moxcDOZTracking& instance = *static_cast<moxcDOZTracking*>(self);
    if (instance.firstStep() != 0) {
        instance.m_firstStepFailed = true;
        return 0;
    }
    // Set before m_started: start() may return as soon as that flag is up, and a stop() that still
    // found m_run false would return without joining.
    instance.m_run = true;
    instance.m_started = true;
    while (instance.m_run) {
        if (instance.m_pauseRequest) {
            // The acknowledgement stop() waits for; it is given between steps, when this thread
            // does not hold the tracker lock.
            instance.m_paused = true;
            ZE::sleepMilliseconds(10);
            continue;
        }
        instance.m_paused = false;
        instance.step();
        // The tracker lock is free during this sleep, which gives a waiting main thread a chance
        // to take it.
        ZE::sleepMilliseconds(1);
    }
    instance.m_paused = false;
    return 0;
}

// Builds the tracker only if there is none, so a start after stop() reuses the old one while a
// start after shutdown() makes a new one. The histories and results are rebuilt each time it
// succeeds.
int moxcDOZTracking::firstStep() {
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    if (!m_tracker) {
        m_tracker = std::make_unique<ZE::TrackingApp>();
        // Records are created on demand: if target 2 is asked for first, records 0, 1 and 2 are
        // appended and the third one's address is returned.
        m_tracker->SetPluginRecordSource([this](int32_t target) {
            while (m_outputRecords.size() <= size_t(target)) m_outputRecords.emplace_back();
            return m_outputRecords[size_t(target)].data();
        });
    }
    const ZE::zecVideoCaptureConfig* capture = ZE::getVideoCaptureConfig(m_captureIndex);
    if (capture == nullptr) return ZE::ZE_FAILED;  // closed since the configuration
    // The capture's delay sets the history length, with a floor of 20: a delay of 30 gives 31
    // entries, a delay of 5 gives 20.
    const int capacity = std::max(capture->delay + 1, moxcDOZTargetHistory::kDefaultCapacity);
    m_tracker->SetStatisticsAllowed(false);
    ZE::setTrackerHostMode(kPlayerHostMode);
    if (!m_tracker->Initialize(m_configurationPath, m_captureIndex, true, kDefaultWidth, kDefaultHeight))
        return ZE::ZE_FAILED;
    m_tracker->SetUpPaths(0);
    m_targetCount = m_tracker->GetTargetCount();
    // Histories and results are replaced under one lock because updateResults() walks them with
    // the same index, so their sizes must agree.
    std::lock_guard<std::mutex> resultLock(m_resultLock);
    m_histories.clear();
    for (int target = 0; target < m_targetCount; ++target) {
        m_histories.push_back(std::make_unique<moxcDOZTargetHistory>(capacity));
    }
    m_results.assign(size_t(m_targetCount), zesDOZResult());
    m_trackerPaused = !m_tracker->IsTrackingRunning();
    std::string warning;
    if (m_tracker->IsGpuUsed() && ZE::MessageManager::GetText(warning, kGpuWarning)) ZE_LOG_WARNING("%s", warning.c_str());
    return 0;
}

void moxcDOZTracking::queue(TrackerAction action) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(std::move(action));
}

// The swap keeps the queue lock short: actions run without it, in the order they were posted, and
// whatever is posted meanwhile waits for the next step. The caller holds the tracker lock.
void moxcDOZTracking::runQueued() {
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_running.swap(m_queue);
    }
    for (TrackerAction& action : m_running) action(*m_tracker);
    m_running.clear();
}

void moxcDOZTracking::step() {
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    // Runs before the pause test, so a queued command can resume a paused tracker; after the test
    // it would never be reached.
    runQueued();
    m_trackerPaused = !m_tracker->IsTrackingRunning();
    if (m_trackerPaused) return;
    m_tracker->ProcessFrame(nullptr, nullptr);
    recordResults(false);
}

// Under the tracker's lock (the main thread changes online targets under it).
void moxcDOZTracking::recordResults(bool atCurrentTime) {
    // A light tracker takes precedence; the full tracker's records are read only when there is
    // none.
    if (m_tracker->GetLightTracker() != nullptr) {
        recordLightTrackerResults(atCurrentTime);
        return;
    }
    const ZE::ObjectTrackingManager* tracker = m_tracker->GetFullTracker();
    const ZE::zeDOZ_SubImage* subImage =
        tracker != nullptr && m_tracker->IsSubImageModeUsed() ? &tracker->GetSubImage() : nullptr;
    std::vector<int32_t> areas;
    std::array<double, kOutputRecordSize> output{};
    std::lock_guard<std::mutex> resultLock(m_resultLock);
    m_status = m_tracker->IsTrackingRunning() ? 1 : 0;
    m_rate = ZE::getTrackingRate();
    const int objects = tracker != nullptr ? tracker->GetObjectCount() : 0;
    // Both bounds matter: the histories number m_targetCount, fixed at the first step, while the
    // tracker may hold fewer objects. With 4 targets and 3 objects, target 3 records nothing.
    for (int target = 0; target < m_targetCount && target < objects; ++target) {
        // Without a record to read, the target's history stays as it was and the next target is
        // tried.
        if (!m_tracker->ReadPluginRecord(target, output.data())) continue;
        const ZE::zeDOZ_ObjectTracking& object = *tracker->GetObject(target);
        const ZE::zeDOZ_PointingDetectionManager* pointing = object.GetPointingDetection();
        areas.clear();
        if (pointing != nullptr) pointing->GetActiveAreas([&](int32_t area, const std::string&) { areas.push_back(area); });
        zesDOZFullTrackerRecord record;
        record.time = output[kRecordTime];
        record.status = output[kRecordTracked];
        record.keyframeIndex = output[kRecordKeyframe];
        record.pointedAreaIndex = output[kRecordPointedArea];
        record.pose = &object.GetOutputPose();
        // Points at the list reused for each target, so it is valid only until the next pass
        // clears it.
        record.activeAreas = pointing != nullptr ? &areas : nullptr;
        m_histories[size_t(target)]->recordFullTrackerResult(subImage, record, atCurrentTime);
    }
}

void moxcDOZTracking::recordLightTrackerResults(bool atCurrentTime) {
    const ZE::TrackerLiteManager& tracker = *m_tracker->GetLightTracker();
    // One time serves all targets of the step: the present for a caller's image, else the frame's
    // own time.
    const int64_t time =
        atCurrentTime ? ZE::secondsToTicks(ZE::secondsSinceStart()) : m_tracker->GetFrameTime();
    std::lock_guard<std::mutex> resultLock(m_resultLock);
    m_status = m_tracker->IsTrackingRunning() ? 1 : 0;
    m_rate = ZE::getTrackingRate();
    for (int target = 0; target < m_targetCount && target < tracker.GetObjectCount(); ++target) {
        const ZE::pymObjectTrackingLite& object = *tracker.GetObjectResult(target);
        zesDOZLightTrackerRecord record;
        record.state = object.GetState();
        record.modelIndex = object.GetModelIndex();
        record.pose = &object.GetPose();
        m_histories[size_t(target)]->recordLightTrackerResult(record, time);
    }
}

int moxcDOZTracking::stop() {
    if (!m_run) return 0;
    m_pauseRequest = true;
    // Called without the tracker lock, which the thread holds for the whole of step(). It is
    // repeated below because the thread may enter another frame wait before it sees the pause
    // request.
    m_tracker->AbortFrameWait();
    while (!m_paused) {
        m_tracker->AbortFrameWait();
        ZE::sleepMilliseconds(1);
    }
    m_run = false;
    m_thread.join();
    return 0;
}

int moxcDOZTracking::shutdown() {
    stop();
    m_histories.clear();
    // stop() leaves the request set, so it is cleared here for the next start.
    m_pauseRequest = false;
    m_paused = false;
    m_tracker.reset();
    return 0;
}

void moxcDOZTracking::postCommand(const std::string& text) {
    queue([text](ZE::TrackingApp& tracker) { tracker.ExecuteCommand(text); });
}

int moxcDOZTracking::activateTarget(int target, bool on) {
    if (!validTarget(target)) return kBadNumber;
    char text[64];
    // Target 2 switched on gives "ActivateObjectTracking;true;2". The 0 returned means the command
    // was queued, not that it has run.
    std::snprintf(text, sizeof text, "ActivateObjectTracking;%s;%d", on ? "true" : "false", target);
    postCommand(text);
    return 0;
}

void moxcDOZTracking::pauseTracking() { postCommand("PauseTracking; true"); }

void moxcDOZTracking::runTracking() { postCommand("PauseTracking; false"); }

void moxcDOZTracking::activateAllTargets(bool on) {
    postCommand(on ? "ActivateAllTracking;true" : "ActivateAllTracking;false");
}

// Online targets are the light tracker's: with the full tracker only the number is checked.
int moxcDOZTracking::unregisterOnlineTarget(int target) {
    if (!validTarget(target)) return kBadNumber;
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    if (ZE::pymObjectTrackingLite* object = lightObject(target)) object->Reset(true);
    return 0;
}

int moxcDOZTracking::registerOnlineTarget(int target) {
    // This call takes and releases the tracker lock itself; the mutex is not recursive, so the
    // lock below must come after it. A step may run in between.
    if (unregisterOnlineTarget(target) != 0) return kBadNumber;
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    if (ZE::pymObjectTrackingLite* object = lightObject(target)) object->SetKeyframeFromCurrentFrame(nullptr);
    return 0;
}

// Call with the tracker lock held. The null test matters because shutdown() leaves m_targetCount
// unchanged, so a valid number can meet a deleted tracker.
ZE::pymObjectTrackingLite* moxcDOZTracking::lightObject(int target) const {
    const ZE::TrackerLiteManager* tracker = m_tracker ? m_tracker->GetLightTracker() : nullptr;
    return tracker != nullptr ? tracker->GetObjectResult(target) : nullptr;
}

int moxcDOZTracking::setTargetPosition(int target, const double position[3]) {
    if (!validTarget(target)) return kBadNumber;
    // Scene to tracker axes: (1, 2, 3) becomes (1, -2, -3). The values are copied into the action,
    // so the caller's array may go before it runs.
    const double x = position[0], y = -position[1], z = -position[2];
    queue([=](ZE::TrackingApp& tracker) { tracker.SetTargetPosition(target, x, y, z, true); });
    return 0;
}

int moxcDOZTracking::setTargetPose(int target, const double position[3], const double angles[3]) {
    if (!validTarget(target)) return kBadNumber;
    const double x = position[0], y = -position[1], z = -position[2];
    // Negating y and z is a half turn about x, so the first angle gets the same turn: 0 becomes
    // 3.1416.
    const double a1 = angles[0] + kHalfTurn, a2 = angles[1], a3 = angles[2];
    queue([=](ZE::TrackingApp& tracker) { tracker.SetTargetPose(target, x, y, z, a1, a2, a3); });
    return 0;
}

bool moxcDOZTracking::loadMessagePool(const std::wstring& scenarioPath) {
    std::wstring folder;
    ZE::zecStringPool* pool = ZE::trackerMessagePool();
    if (pool == nullptr || !ZE::getFolderFromPath(scenarioPath, folder)) return false;
    ZE::ensureTrailingSeparator(folder);
    const std::wstring file = folder + L"resources/msgPoolDOZ.xml";
    // load() reports success as 0, which becomes true here; a missing file is not attempted.
    return ZE::isFile(file) && pool->load(file, true) == 0;
}

void moxcDOZTracking::setTimeOffset(double seconds) { m_timeOffset = ZE::secondsToTicks(seconds); }

int moxcDOZTracking::updateResults(int64_t frameTime) {
    std::lock_guard<std::mutex> lock(m_resultLock);
    // A negative offset asks for an earlier pose: frame time 1000 with offset -200 reads the
    // histories at 800.
    const int64_t time = frameTime + m_timeOffset;
    for (size_t target = 0; target < m_histories.size(); ++target) m_histories[target]->resultAt(time, m_results[target]);
    // Copied under the same lock as the results, so the published status and rate change only
    // here, together with them.
    m_publishedStatus = m_status;
    m_publishedRate = m_rate;
    return 0;
}

int moxcDOZTracking::processGivenImage(const cv::Mat& image) {
    // Tested before locking so that a caller is turned away at once while the tracker runs,
    // instead of waiting for its frame. The test is repeated under the lock because a queued
    // command may have resumed tracking in between.
    if (!m_tracker || !m_trackerPaused) return ZE::ZE_FAILED;
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        return ZE::ZE_FAILED;
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    if (!m_trackerPaused) return ZE::ZE_FAILED;
    cv::Mat grey;
    const bool converted = callOpenCV([&] {
        cv::Mat sized;
        cv::resize(image, sized, cv::Size(m_tracker->GetProcessingWidth(), m_tracker->GetProcessingHeight()), 0, 0,
                   cv::INTER_LINEAR);
        if (sized.channels() == 3) {
            cv::cvtColor(sized, grey, cv::COLOR_RGB2GRAY);
        } else {
            grey = sized;
        }
        // Only the data pointer is handed on, without a row stride, so the rows must follow each
        // other without gaps.
        if (!grey.isContinuous()) grey = grey.clone();
    });
    if (!converted) return ZE::ZE_FAILED;
    m_tracker->ProcessFrame(grey.data, nullptr);
    {
        // Locked in a block of its own, because recordResults() takes the same non-recursive
        // mutex. Emptying the rings leaves this image's record as the only source of status,
        // keyframe and areas.
        std::lock_guard<std::mutex> resultLock(m_resultLock);
        for (auto& history : m_histories) history->resetRing();
    }
    recordResults(true);
    return 0;
}

// The callback runs with the non-recursive tracker lock held, so it must not call methods that
// take it, such as registerOnlineTarget().
bool moxcDOZTracking::readTracker(const std::function<void(const ZE::TrackingApp&)>& read) const {
    std::lock_guard<std::mutex> trackerLock(m_trackerLock);
    if (!m_tracker) return false;
    read(*m_tracker);
    return true;
}

}  // namespace MOX
