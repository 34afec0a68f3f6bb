/*
 * Runs a tracker from its configuration to the results of each frame. Initialize loads the
 * configuration and builds the full or the light tracker, then the input, then the output; that
 * order matters because the input sizes the tracker's frames and the output is built from the
 * tracker's objects. ProcessFrame then captures or copies a picture, updates the tracker, pushes
 * the results and executes a waiting command. The sub-image, the output graph and the command
 * receiver belong to the full tracker only. Errors caught on the way set m_failed, and from then
 * on ProcessFrame returns without working.
 */
#include "Tracker/App/TrackingApp.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Error/zeFatalError.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Platform/zePlatformGLSurface.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Common/zeException.h"
#include "Tracker/DOZ/Common/zeStatistics.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Display/zeDOZ_DebugDisplay.h"
#include "Tracker/DOZ/Display/zeDOZ_Trackball.h"
#include "Tracker/DOZ/Minimizer/zePolynomialRoots.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderContext.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GraphInputManager.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

namespace ZE {

namespace {

// Statistics of the frame step: every timer closes its sample, the measurements advance.
void nextStatisticsFrame() {
    zecChronoStatistics* chronos = getChronoStatistics();
    if (chronos != nullptr) chronos->NextFrame();
    if (zecMeasurementStatistics* measures = getMeasurementStatistics()) measures->NextFrame();
}

}  // namespace

// The chrono statistics and the cycle meter are counted references, taken here and given back in
// the destructor.
TrackingApp::TrackingApp() : m_trackball(std::make_unique<zecDOZ_Trackball>()) {
    TrackingApp::RegisterCommands();
    acquireChronoStatistics();
    AddCaptureCycleMeterReference();
}

// Input, output, receiver and trackers go first, while the statistics still exist. The measurement
// statistics are destroyed only if m_ownsMeasurementStatistics says they are this object's.
TrackingApp::~TrackingApp() {
    m_inputManager.reset();
    m_outputManager.reset();
    m_commandReceiver.reset();
    m_fullTracker.reset();
    m_liteTracker.reset();
    if (m_ownsMeasurementStatistics) destroyMeasurementStatistics();
    releaseChronoStatistics();
    ReleaseCaptureCycleMeterReference();
}

bool TrackingApp::Initialize(const std::wstring& configPath, int32_t captureIndex, bool useCapture, int32_t width,
                             int32_t height) {
    // Kept before anything can fail, so the arguments are on record even after a failed start.
    m_initialArguments = {captureIndex, useCapture, width, height};
    try {
        if (!LoadConfiguration(configPath, captureIndex, useCapture, width, height)) {
            m_failed = true;
            return false;
        }
    } catch (const zesFatalErrorRaised& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_INIT_EXIT"), error.message.c_str());
        m_failed = true;
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_INIT_EXIT"), error.what());
        m_failed = true;
    }
    return !m_failed;
}

bool TrackingApp::LoadConfiguration(const std::wstring& configPath, int32_t captureIndex, bool useCapture,
                                    int32_t width, int32_t height) {
    m_runNextFrame = true;
    const std::wstring path = configPath.empty() ? std::wstring(L"tracker.xml") : configPath;
    const bool optionalFile = trackerHostMode() == 3;
    // In host mode 3 an empty path opens nothing, and a given path is tried but may fail. In the
    // other modes an empty path means tracker.xml, and a file that does not open ends the loading.
    if (!(optionalFile && configPath.empty()) && !m_trackingContext.OpenConfigFile(path, true) && !optionalFile) {
        ZE_LOG_ERROR(trackerText("ERR_CONFIG_FILE"), wideToUtf8(path).c_str());
        return false;
    }
    // Must be set before InitClock, which looks up the capture configuration by this index, and
    // before CreateInput, where KeepOwnedCapture compares it with the old capture's.
    m_trackingContext.captureIndex = captureIndex;
    InitClock();
    ApplyGlobalSettings();
    CreateTracker();
    CreateInput(useCapture, width, height);
    CreateOutput();
    m_failed = false;
    m_paused = false;
    return true;
}

// A time base that is already running is kept, so loading another configuration does not change
// its period.
void TrackingApp::InitClock() {
    if (isTimeBaseInitialized()) return;
    const zecVideoCaptureConfig* capture = getVideoCaptureConfig(m_trackingContext.captureIndex);
    if (capture == nullptr || capture->rate <= 0.0f)
        throw zecException("ERROR : on clock initialization : videocapture configuration not valid");
    // The period is the inverse of the capture rate, 0.04 for a rate of 25. The check above keeps
    // a zero rate from reaching the division.
    initTimeBase(m_trackingContext.GetPreProcessingConfig()->ClockAccuracy, 1.0 / capture->rate);
}

void TrackingApp::ApplyGlobalSettings() {
    const zesGlobalKeys& global = *m_trackingContext.GetGlobalConfig();
    m_trackingEnabled = global.DoTrackingInit;
    m_stepByStep = global.StepByStep;
    const uint32_t seed = global.UseFollowingRandomSeed;
    // A non-zero seed makes the sequence of std::rand repeatable; zero takes the time, so runs
    // differ.
    std::srand(seed != 0 ? seed : static_cast<uint32_t>(std::time(nullptr)));
    setQuarticInUnitInterval(global.UseZESolver);

    const zesProcessKeys& process = *m_trackingContext.GetProcessConfig();
    // A negative processor (the default) leaves the thread where it may run.
    if (process.cpu >= 0) setCurrentThreadAffinityMask(uint64_t(1) << (process.cpu & 31));
    // Zero leaves the priority as it is. Other values are clamped, so a class of 7 becomes 3 and a
    // thread priority of -5 becomes -3.
    if (process.priority_class != 0) setProcessPriority(std::clamp(process.priority_class, 0, 3));
    if (process.priority != 0) setCurrentThreadPriority(std::clamp(process.priority, -3, 3));

    // Statistics that already exist keep their settings, so these keys count only for the first
    // set-up.
    if (m_statisticsAllowed && getMeasurementStatistics() == nullptr && global.GlobalStatistics) {
        setUpMeasurementStatistics(m_ownsMeasurementStatistics, true, global.AdvancedStatistics, false, L"S");
        if (zecChronoStatistics* chronos = getChronoStatistics()) chronos->SetUp(global.GlobalPerformances, false);
    }
}

// Leaves exactly one of the two trackers set; the other methods tell the mode by which pointer is
// null. The output manager goes first because it was built with the full tracker's sub-image.
void TrackingApp::CreateTracker() {
    m_outputManager.reset();
    m_fullTracker.reset();
    m_liteTracker.reset();
    if (IsLightTrackerUsed()) {
        m_liteTracker = std::make_unique<TrackerLiteManager>();
        m_liteTracker->Initialize(m_trackingContext);
        return;
    }
    m_fullTracker = std::make_unique<ObjectTrackingManager>();
    m_fullTracker->Initialize(m_trackingContext);
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) {
        // One object that needs the GPU is enough to acquire this thread's context, so the loop
        // stops there. Failing to get one only logs a warning.
        if (m_fullTracker->GetObject(n)->UsesGPUforBackProjection()) {
            if (!zecKfRenderContext::ForThisThread().Acquire())
                ZE_LOG_WARNING(
                    "Tracker: the configuration asks for back-projection on the GPU (TARGET_TRACKING "
                    "UseGPUforBackProjection), but no OpenGL context can be had; it back-projects on the CPU");
            break;
        }
    }
}

// Must run while the old input manager still exists, since the capture is found through it. Only
// an unshared capture whose index the new configuration uses again is retained; without an input
// manager nothing happens.
void TrackingApp::KeepOwnedCapture() {
    const zecDOZ_VideoCapture* capture = m_inputManager ? m_inputManager->GetCaptureModule() : nullptr;
    if (capture != nullptr && !capture->IsSharedCapture() &&
        capture->GetCaptureIndex() == m_trackingContext.captureIndex)
        retainVideoCapture(capture->GetCaptureIndex());
}

// The width and height arguments count only without capture; with it, both the capture and the
// processing size come from the input manager.
void TrackingApp::CreateInput(bool useCapture, int32_t width, int32_t height) {
    if (!useCapture) {
        m_processingWidth = width;
        m_processingHeight = height;
    } else {
        KeepOwnedCapture();
        // The assignment destroys the old input manager before Init opens the new one, which is
        // why the capture is retained on the line above.
        m_inputManager = std::make_unique<zecDOZ_GraphInputManager>();
        m_inputManager->Init(m_trackingContext);
        m_captureWidth = m_inputManager->GetCaptureWidth();
        m_captureHeight = m_inputManager->GetCaptureHeight();
        m_processingWidth = m_inputManager->GetProcessingWidth();
        m_processingHeight = m_inputManager->GetProcessingHeight();
        m_inputReady = true;
        if (m_fullTracker && m_fullTracker->GetSubImage().m_active)
            m_fullTracker->GetSubImage().SetImageSize(m_captureWidth, m_captureHeight);
        // The tracker's frames are sized from these numbers below, so a zero in any of them is
        // raised as a fatal error.
        if (m_captureWidth == 0 || m_captureHeight == 0 || m_processingWidth == 0 || m_processingHeight == 0)
            ZE_FATAL(true, "CRITICAL ERROR KELVRA", "%s", trackerText("ERR_VIDEO_INIT_EXIT"));
        CreateDebugDisplay();
    }
    // The tracker's frames take exactly what the input hands over.
    const zesImage* frame = m_fullTracker ? m_fullTracker->GetCurrentFrame() : nullptr;
    if (frame != nullptr && m_processingWidth > 0 && m_processingHeight > 0 &&
        (frame->image.cols != m_processingWidth || frame->image.rows != m_processingHeight))
        m_fullTracker->ResizeFrames(m_processingWidth, m_processingHeight);
    // A light tracker without frames of its own is skipped: NextLightFrame creates them at the
    // processing size when they are first needed, and CopyImage can do without them.
    if (m_liteTracker && m_liteTracker->OwnsFrames() && m_processingWidth > 0 && m_processingHeight > 0 &&
        m_liteTracker->GetCurrentFrame().size() != cv::Size(m_processingWidth, m_processingHeight))
        m_liteTracker->ResizeFrames(m_processingWidth, m_processingHeight);
}

// Sizes m_results to one slot per target, which PushResults relies on. With the light tracker, or
// with no objects, it stays empty and there is no output manager.
void TrackingApp::CreateOutput() {
    m_outputManager.reset();
    m_results.clear();
    m_pluginRecords.clear();
    if (m_fullTracker && m_fullTracker->GetObjectCount() > 0) {
        // Records are appended in target order, so the index in m_pluginRecords is the target
        // number that ReadPluginRecord takes. Without a record source the list stays empty.
        for (int32_t target = 0; m_pluginRecordSource && target < GetMultiTargetCount(); ++target)
            m_pluginRecords.push_back(m_pluginRecordSource(target));
        m_outputManager = std::make_unique<zecDOZ_GraphOutputManager>();
        m_outputManager->Build(m_trackingContext, m_pluginRecords, m_fullTracker->GetSubImage());
        m_results.resize(static_cast<size_t>(m_outputManager->GetTargetCount()));
    }
    // The old receiver is gone before a new one starts, so the two never listen at the same time.
    m_commandReceiver.reset();
    // The light tracker runs with neither output graph nor command receiver.
    if (!m_fullTracker) return;
    const zecDOZ_NetworkSettings& network = m_trackingContext.GetNetworkConfig()->settings;
    if (network.UseCommandReceiver) {
        m_commandReceiver = std::make_unique<zecDOZ_CommandReceiver>();
        m_commandReceiver->Start(network);
    }
}

// Returns false and leaves the record untouched when there is no output, the target is out of
// range or the target has no plugin record.
bool TrackingApp::ReadPluginRecord(int32_t target, double* record) const {
    if (!m_outputManager || target < 0 || target >= int32_t(m_pluginRecords.size()) ||
        m_pluginRecords[size_t(target)] == nullptr)
        return false;
    m_outputManager->ReadRecord(m_pluginRecords[size_t(target)], record);
    return true;
}

// Without a buffer or an image the frame comes from the capture; if both are given, the grey
// buffer wins. A result of 0 does not prove that a frame was tracked, since it is also returned
// once m_failed is set or while a step is awaited. Only a caught exception gives ZE_FAILED.
int TrackingApp::ProcessFrame(const uint8_t* greyBuffer, const cv::Mat* image) {
    if (m_failed) return 0;
    try {
        nextStatisticsFrame();
        startChrono(ZE_CHRONO_GLOBAL_IDLE);
        if (m_runNextFrame) {
            if (greyBuffer == nullptr && image == nullptr) {
                CaptureFrame();
                if (m_failed) return 0;
            } else {
                startChrono(ZE_CHRONO_PREPARE_CAPTURED_FRAME);
                if (greyBuffer != nullptr) {
                    // Wraps the caller's memory without copying it. The rows must follow each
                    // other without padding, so a 640 x 480 frame takes 307200 bytes. The cast
                    // only satisfies the constructor; the buffer is read, not written.
                    const cv::Mat block(m_processingHeight, m_processingWidth, CV_8UC1,
                                        const_cast<uint8_t*>(greyBuffer));
                    if (m_liteTracker) {
                        block.copyTo(NextLightFrame());
                    } else {
                        // The swap comes before the copy, because the buffer to fill is the one
                        // that is current afterwards.
                        m_fullTracker->SwapFrames();
                        block.copyTo(m_fullTracker->GetCurrentFrame()->image);
                    }
                } else if (!CopyImage(*image)) {
                    m_failed = true;
                    stopChrono(ZE_CHRONO_PREPARE_CAPTURED_FRAME);
                    return 0;
                }
            }
            // Closes the timer for both routes: CaptureFrame starts it too and leaves it running
            // when it succeeds.
            stopChrono(ZE_CHRONO_PREPARE_CAPTURED_FRAME);
            if (m_trackingEnabled) {
                if (m_liteTracker) {
                    const auto start = std::chrono::steady_clock::now();
                    m_liteTracker->Update();
                    m_lightTrackingMilliseconds =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                } else
                    m_fullTracker->Update(1, -1);
            }
            // Results go out even while tracking is disabled, with the state the objects have at
            // that point.
            PushResults();
            // At most one command is taken per processed frame, and only after the push, so it
            // cannot change the results of this frame.
            if (m_commandReceiver && m_commandReceiver->PopCommand(m_receivedCommand))
                ExecuteCommand(m_receivedCommand);
            // In step mode one frame uses up the permission. Later calls skip the whole block
            // until m_runNextFrame is set again, as LoadConfiguration does.
            if (m_stepByStep) m_runNextFrame = false;
        }
        stopChrono(ZE_CHRONO_GLOBAL_IDLE);
    } catch (const zesFatalErrorRaised& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_PROCESS_EXIT"), error.message.c_str());
        m_failed = true;
        return ZE_FAILED;
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("%s: %s", trackerText("ERR_PROCESS_EXIT"), error.what());
        m_failed = true;
        return ZE_FAILED;
    }
    return 0;
}

void TrackingApp::CaptureFrame() {
    if (!m_inputManager) {
        ZE_LOG_ERROR("Tracker: a frame from the capture was asked of a tracker built without capture input");
        m_failed = true;
        return;
    }
    startChrono(ZE_CHRONO_CAPTURE_FRAME);
    // The window is placed before Run, which is handed the sub-image. The light tracker has none
    // and passes null.
    if (m_fullTracker) PlaceSubImage();
    m_inputManager->Run(m_fullTracker ? &m_fullTracker->GetSubImage() : nullptr);
    m_frameTime = m_inputManager->GetFrameTime();
    const zecDOZ_VideoCapture* capture = m_inputManager->GetCaptureModule();
    // A frame time of -1 is a failure unless the wait was aborted on request. In that case the
    // method goes on, and m_failed stays as it is.
    if (m_frameTime == -1 && !(capture != nullptr && capture->IsAborted())) {
        m_failed = true;
        stopChrono(ZE_CHRONO_CAPTURE_FRAME);
        return;
    }
    stopChrono(ZE_CHRONO_CAPTURE_FRAME);
    startChrono(ZE_CHRONO_PREPARE_CAPTURED_FRAME);
    const zesImage* frame = m_inputManager->GetFrameToProcess();
    if (m_liteTracker) {
        cv::Mat& target = NextLightFrame();
        if (frame != nullptr) frame->image.copyTo(target);
        return;
    }
    // The buffers are swapped even when there is no frame to process; only the copy is left out.
    m_fullTracker->SwapFrames();
    if (frame != nullptr) frame->image.copyTo(m_fullTracker->GetCurrentFrame()->image);
}

// Creates the frames on first use and swaps on each call, so it must be called once per frame. The
// returned reference is the buffer to fill.
cv::Mat& TrackingApp::NextLightFrame() {
    if (!m_liteTracker->OwnsFrames()) m_liteTracker->CreateFrames(m_processingWidth, m_processingHeight);
    m_liteTracker->SwapFrames();
    return m_liteTracker->GetCurrentFrame();
}

bool TrackingApp::CopyImage(const cv::Mat& image) {
    // Compares depth, size and channel count and logs a mismatch, so the callers only have to
    // return false.
    const auto fits = [&image](int32_t width, int32_t height, int32_t channels) {
        if (image.depth() == CV_8U && image.cols == width && image.rows == height && image.channels() == channels)
            return true;
        ZE_LOG_ERROR("Tracker: a %d x %d image of %d channels cannot be the tracker's %d x %d frame of %d", image.cols,
                     image.rows, image.channels(), width, height, channels);
        return false;
    };
    // Without frames of its own the light tracker works on the caller's image itself.
    if (m_liteTracker && !m_liteTracker->OwnsFrames()) {
        if (!fits(m_processingWidth, m_processingHeight, 1)) return false;
        m_liteTracker->SetExternalFrame(image);
        return true;
    }
    if (m_fullTracker) m_fullTracker->SwapFrames();
    cv::Mat& frame = m_liteTracker ? NextLightFrame() : m_fullTracker->GetCurrentFrame()->image;
    // cv::Mat::copyTo reallocates a target of another size or type. The check makes sure that the
    // copy fills the tracker's own buffer and does not replace it.
    if (!fits(frame.cols, frame.rows, frame.channels())) return false;
    image.copyTo(frame);
    return true;
}

// Chooses the object that the next window follows: the first tracked one, else the first that is
// not off, else object 0. With nothing tracked and states off, searching, searching, the choice is
// object 1.
void TrackingApp::PlaceSubImage() {
    zeDOZ_SubImage& subImage = m_fullTracker->GetSubImage();
    if (!subImage.m_active) return;
    const int32_t count = m_fullTracker->GetObjectCount();
    // Without objects the window still advances, with neither tracking nor a region. Returning
    // here also keeps the index lookups below from running on no objects.
    if (count == 0) {
        subImage.NextWindow(false, false, 0, 0, 0, 0, 0, 0);
        return;
    }
    // A negative first index means that no object is tracked, and it is what lets the search below
    // start.
    int32_t chosen = m_fullTracker->GetTrackedObjectIndices()[0];
    for (int32_t n = 0; chosen < 0 && n < count; ++n)
        if (m_fullTracker->GetObject(n)->GetState() != zeDOZ_ObjectTracking::STATE_OFF) chosen = n;
    if (chosen < 0) chosen = 0;
    const zeDOZ_ObjectTracking& object = *m_fullTracker->GetObject(chosen);
    const int32_t* roi = object.GetRegionOfInterest();
    subImage.NextWindow(m_trackingEnabled, object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED,
                        object.GetMaxDisparityU(), object.GetMaxDisparityV(), roi[0], roi[1], roi[2], roi[3]);
}

// Gathers the objects into one result per target and hands the filled ones to the output manager.
// The slots are indexed by target while they are filled and packed together afterwards.
void TrackingApp::PushResults() {
    if (!m_outputManager || !m_fullTracker || m_fullTracker->GetObjectCount() == 0) return;
    // One result per target: its first tracked object, else its first object.
    const int32_t targets = static_cast<int32_t>(m_results.size());
    // Marks each slot as unfilled. It also clears what the packing of the previous frame left
    // behind.
    for (int32_t t = 0; t < targets; ++t) m_results[size_t(t)].targetIndex = -1;
    for (int32_t n = 0; n < m_fullTracker->GetObjectCount(); ++n) {
        const int32_t target = m_fullTracker->GetObjectTarget(n);
        if (target < 0 || target >= targets) continue;
        zesTargetOutputResult& result = m_results[size_t(target)];
        const zeDOZ_ObjectTracking& object = *m_fullTracker->GetObject(n);
        const bool tracked = object.GetState() == zeDOZ_ObjectTracking::STATE_TRACKED;
        // A filled slot is replaced only when it holds an untracked object and this one is
        // tracked. If a target's objects are lost, tracked, tracked, the first fills the slot, the
        // second replaces it and the third is skipped.
        if (result.targetIndex == target && (result.tracked || !tracked)) continue;
        result.targetIndex = target;
        result.tracked = tracked;
        const pymProjectivePose& pose = object.GetOutputPose();
        pose.GetRotationTranslation(result.rotation, result.translation);
        result.principalPoint[0] = pose.Cx();
        result.principalPoint[1] = pose.Cy();
        result.keyframe = object.GetCurrentKeyframeIndex();
        result.managerKeyframe = result.keyframe;
        result.pointedArea = object.GetPointedArea();
        result.pointingDetection = object.GetPointingDetection() != nullptr;
        result.modelScaleX = object.GetModelScaleX();
        result.modelScaleY = object.GetModelScaleY();
    }
    int32_t filled = 0;
    // Packs the filled results to the front. If targets 0 and 2 of three are filled, result 2
    // moves to slot 1 and filled ends at 2, so targetIndex and not the position names the target.
    // As filled never passes t, no unread slot is overwritten.
    for (int32_t t = 0; t < targets; ++t)
        if (m_results[size_t(t)].targetIndex >= 0) m_results[size_t(filled++)] = m_results[size_t(t)];
    // Only the count is reduced; m_results keeps its size, so that the next frame again has a slot
    // for each target.
    m_outputManager->PushResults(m_results.data(), filled, m_fullTracker->GetSubImage(), m_frameTime,
                                 static_cast<float>(getTrackingRate()));
}

// Does nothing without an input manager or a capture module. CaptureFrame asks the capture whether
// it was aborted and then does not count the missing frame as a failure.
void TrackingApp::AbortFrameWait() {
    if (m_inputManager && m_inputManager->GetCaptureModule()) m_inputManager->GetCaptureModule()->AbortFrameWait();
}

}  // namespace ZE
