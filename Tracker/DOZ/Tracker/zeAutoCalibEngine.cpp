/*
 * Estimates a camera's focal lengths on a background thread from point pairs gathered while
 * tracking. The tracking side asks IsReadyForDataSet whether a pose shows a new view, then passes
 * its points to AddDataSet, which wakes the thread. The thread calibrates, keeps or drops the set
 * and, once enough sets are kept, publishes a camera that ApplyToCamera approaches step by step.
 * The engine state is the handover between the two sides: the thread works on the buffers while it
 * is DATA_SET_READY, and the tracking side fills them while it is COLLECTING.
 */
#include "Tracker/DOZ/Tracker/zeAutoCalibEngine.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_FeaturePoint.h"

namespace ZE {

namespace {

// Sizes both the view-angle list and the first parameter block, which must agree because the list
// is indexed by data set.
constexpr int kInitialDataSets = 20;
// Views closer than this in both of their first two angles (radians) count as one.
constexpr double kSameViewAngle = 0.35;
// In the adaptative mode: kept data sets before the focal lengths are watched,
// the change (pixels) that counts as stable, and the stable sets that end an estimation.
constexpr int kAdaptativeFirstWatched = 7;
constexpr double kStableFocalChange = 5.0;
// The stable count must exceed this number, so the third stable set ends the estimation.
constexpr int kStableSetsToFinish = 2;
// Used in the NB_CALIBRATION_FIX mode when the configured number is zero or negative.
constexpr int kDefaultEstimations = 5;
constexpr int kDataSetsAddedPerEstimation = 5;

}  // namespace

// The intrinsics in this block are placeholders for the case without a guess; chooseIntrinsicGuess
// overwrites them when it can offer one. Start replaces the number of views with the configured
// number of samples.
zecAutoCalibEngine::zecAutoCalibEngine() : m_viewAngles(kInitialDataSets) {
    auto block = std::make_unique<zecIniProcess>();
    block->nbViews = kInitialDataSets;
    block->maxError = 10;
    block->maxFirstError = 50;
    block->fixPrincipalPoint = true;
    block->useIntrinsicGuess = false;
    block->focalX = block->focalY = 277.0f;
    block->principalX = 160.0f;
    block->principalY = 120.0f;
    block->zeroTangentDistortion = true;
    block->fixAspectRatio = false;
    block->subSamplingX = block->subSamplingY = 1;
    block->maxPointsPerView = kMaxPointsPerDataSet;
    SetParameterBlock(std::move(block));
}

// The thread works on this object through a raw pointer, so it has to be joined before the members
// go.
zecAutoCalibEngine::~zecAutoCalibEngine() { Stop(); }

// A running thread is stopped first because it reads the fields set here. The buffers are sized
// before the new thread starts; a sample count of zero or less, or a failed allocation, returns
// false with no thread.
bool zecAutoCalibEngine::Start(const zesAutoCalibrationKeys& keys, const zesCameraBaseParameters& camera) {
    Stop();
    if (!SetCameraParameters(camera)) cameraParameters = zesCameraBaseParameters();
    m_focalStep = keys.StepToAdjustFocal;
    m_minimumPoints = keys.NumberOfCorrelations;
    m_framesToWait = keys.TimeBetweenTwoEstimations;
    m_mode = keys.Mode;
    m_estimationsAllowed = keys.NumberOfEstimations;
    if (m_mode == zesAutoCalibrationKeys::NB_CALIBRATION_FIX && m_estimationsAllowed <= 0)
        m_estimationsAllowed = kDefaultEstimations;
    m_estimationsDone = 0;
    m_engineState.store(COLLECTING, std::memory_order_release);
    collecting = false;
    if (!resizeDataSets(keys.NumberOfSamples)) return false;

    // The event and the running state must be in place before the thread starts, as its loop uses
    // both at once.
    m_wake.create();
    m_threadState.store(THREAD_RUNNING, std::memory_order_release);
    m_thread = std::make_unique<zecThread>();
    if (m_thread->start("CalibAuto", &zecAutoCalibEngine::threadRoutine, this) != 0) {
        m_thread.reset();
        m_threadState.store(THREAD_STOPPED, std::memory_order_release);
        return false;
    }
    m_thread->setPriority(keys.Priority);
    if (keys.CPU >= 0) m_thread->setProcessor(keys.CPU);
    return true;
}

// Refused while a thread exists, since resizing would replace arrays it may be reading.
bool zecAutoCalibEngine::SetNumberOfDataSets(int count) {
    if (m_thread) return false;
    return resizeDataSets(count);
}

// Runs on the caller's side before the thread exists, and on the thread itself after a finished
// estimation. Any allocation failure ends with empty arrays, and an empty pointCounts is what
// makes IsReadyForDataSet and AddDataSet refuse. Success or failure, collection restarts from the
// first set.
bool zecAutoCalibEngine::resizeDataSets(int count) {
    if (count <= 0) return false;
    const bool wasCollecting = collecting;
    collecting = false;
    bool allocated = false;
    try {
        parameters->nbViews = count;
        m_viewAngles.assign(static_cast<size_t>(count), {});
        allocated = AllocateBuffers();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!allocated) {
        pointCounts.clear();
        imagePoints.clear();
        objectPoints.clear();
    }
    collecting = wasCollecting;
    acceptedViews = 0;
    m_stableCount = 0;
    m_framesWaited = 0;
    return allocated;
}

void zecAutoCalibEngine::Stop() {
    if (!m_thread) return;
    // The request is stored before the signal so that the woken thread finds it. The join then
    // waits for a calibration in progress to end.
    m_threadState.store(THREAD_STOP_REQUESTED, std::memory_order_release);
    m_wake.signal();
    m_thread->join();
    m_thread.reset();
    ZE_LOG_INFO("Auto Calib Thread Stopped.\n");
}

// After a finished estimation acceptedViews can still equal the number of views; the next set then
// belongs in slot 0. AddDataSet performs the actual reset.
int zecAutoCalibEngine::fillingIndex() const { return acceptedViews >= parameters->nbViews ? 0 : acceptedViews; }

// Makes IsReadyForDataSet count the waiting frames again before it looks at another view.
void zecAutoCalibEngine::resetCycle() {
    m_stableCount = 0;
    collecting = false;
    m_framesWaited = 0;
}

bool zecAutoCalibEngine::IsReadyForDataSet(const pymProjectivePose& pose, int32_t frameWidth, int32_t frameHeight) {
    if (GetEngineState() != COLLECTING) return false;
    // Once the allowed estimations are done the engine stays FINISHED until Start is called again.
    if (m_mode == zesAutoCalibrationKeys::NB_CALIBRATION_FIX && m_estimationsDone >= m_estimationsAllowed) {
        collecting = false;
        m_engineState.store(FINISHED, std::memory_order_release);
        return false;
    }
    if (pointCounts.empty()) return false;
    // Counts calls, one per refused frame: with m_framesToWait = 3, three calls return false and
    // the fourth goes on to the view test.
    if (!collecting && m_framesWaited < m_framesToWait) {
        ++m_framesWaited;
        return false;
    }
    collecting = true;
    double translation[3], angles[3];
    pose.GetPoseAsAngles(translation, angles);
    const int filling = fillingIndex();
    for (int i = 0; i < filling; ++i) {
        const std::array<double, 3>& taken = m_viewAngles[size_t(i)];
        // Both angles must be close for a view to be refused. A taken view (0.1, 0.5) and a new
        // one (0.3, 0.9) differ by 0.2 and 0.4, so the new one passes. The third angle is not
        // compared.
        if (std::fabs(taken[0] - angles[0]) < kSameViewAngle && std::fabs(taken[1] - angles[1]) < kSameViewAngle)
            return false;
    }
    // Stored before the points are known to suffice. If the set is later refused, the slot is
    // simply overwritten, because the comparison stops below the filling index.
    m_viewAngles[size_t(filling)] = {angles[0], angles[1], angles[2]};
    m_frameWidth = frameWidth;
    m_frameHeight = frameHeight;
    return true;
}

// The sets lie packed without gaps: with counts 40, 35 and 50, set 2 begins at 75. The counts of
// earlier sets must therefore not change once a later set is written.
size_t zecAutoCalibEngine::dataSetOffset(int dataSet) const {
    size_t offset = 0;
    for (int i = 0; i < dataSet; ++i) offset += size_t(pointCounts[size_t(i)]);
    return offset;
}

bool zecAutoCalibEngine::AddDataSet(const zecDOZ_FeaturePointList& points) {
    if (GetEngineState() != COLLECTING || pointCounts.empty()) return false;
    if (acceptedViews >= parameters->nbViews) acceptedViews = 0;
    const int filling = acceptedViews;
    int& count = pointCounts[size_t(filling)];
    count = 0;
    const size_t offset = dataSetOffset(filling);
    for (int32_t i = 0; i < points.Count() && count < kMaxPointsPerDataSet; ++i) {
        const zecDOZ_FeaturePoint& point = points[i];
        // The pointer is tested as well as the flag because the next line dereferences it.
        if (!point.keyframeInlier || !point.keyframeMatch) continue;
        const zecDOZ_FeaturePoint& model = *point.keyframeMatch;
        imagePoints[offset + size_t(count)] = cv::Point2f(float(point.x), float(point.y));
        objectPoints[offset + size_t(count)] = cv::Point3f(float(model.X), float(model.Y), float(model.Z));
        ++count;
    }
    // The state stays COLLECTING, so the next attempt fills the same slot from its beginning.
    if (count < m_minimumPoints) return false;
    // From this store on the arrays belong to the thread. It comes before the signal so that the
    // thread, once awake, sees the new state.
    m_engineState.store(DATA_SET_READY, std::memory_order_release);
    m_wake.signal();
    return true;
}

// Meant to be called repeatedly: with a step of 5, a focal length of 500 reaches 512 through 505
// and 510 in three calls. The principal point is not touched, and collecting resumes only when
// both focal lengths have arrived.
void zecAutoCalibEngine::ApplyToCamera(zesCameraBaseParameters& camera) {
    if (GetEngineState() != RESULT_READY) return;
    zesScaledCameraParameters result(cameraParameters);
    result.ScaleToSize(camera.width, camera.height);
    // Each focal length moves by at most a step; one within a step lands on the result.
    auto moveTowards = [this](double& focal, double target) {
        const double difference = focal - target;
        if (std::fabs(difference) <= m_focalStep) {
            focal = target;
            return true;
        }
        focal += difference > 0.0 ? -m_focalStep : m_focalStep;
        return false;
    };
    // Both moves are made before their results are combined; calling them inside the && would
    // leave fy unmoved while fx is still on its way.
    const bool fxThere = moveTowards(camera.fx, result.current.fx);
    const bool fyThere = moveTowards(camera.fy, result.current.fy);
    if (fxThere && fyThere) {
        ZE_LOG_WARNING("update cam over with");
        m_engineState.store(COLLECTING, std::memory_order_release);
    }
}

int zecAutoCalibEngine::threadRoutine(void* engine) { return static_cast<zecAutoCalibEngine*>(engine)->runLoop(); }

int zecAutoCalibEngine::runLoop() {
    ZE_LOG_WARNING("Auto Calib Thread Started.\n");
    while (m_threadState.load(std::memory_order_acquire) != THREAD_STOP_REQUESTED) {
        if (GetEngineState() != DATA_SET_READY) {
            // A wake-up may mean a new data set or a stop request, so both states are tested again
            // after it.
            m_wake.wait(ZE_INFINITE);
            continue;
        }
        // The next state is stored only after all the work on the buffers, which hands them back
        // to the tracking side.
        m_engineState.store(processDataSet(), std::memory_order_release);
    }
    m_threadState.store(THREAD_STOPPED, std::memory_order_release);
    return 0;
}

// A guess is offered only when some model point lies off the plane z = 0 and the current camera
// has positive focal lengths and size. The points examined include the set being processed, hence
// acceptedViews + 1.
void zecAutoCalibEngine::chooseIntrinsicGuess() {
    zecIniProcess& p = *parameters;
    p.useIntrinsicGuess = false;
    bool offThePlane = false;
    const size_t points = dataSetOffset(acceptedViews + 1);
    for (size_t i = 0; i < points && !offThePlane; ++i) offThePlane = objectPoints[i].z != 0.0f;
    const zesCameraBaseParameters& current = cameraParameters;
    if (!offThePlane || current.fx <= 0.0 || current.fy <= 0.0 || current.width <= 0 || current.height <= 0) return;
    zesScaledCameraParameters guess(current);
    // The guess must match the frames the points were taken from, whose size may differ from the
    // camera's.
    guess.ScaleToSize(m_frameWidth, m_frameHeight);
    p.useIntrinsicGuess = true;
    p.focalX = float(guess.current.fx);
    p.focalY = float(guess.current.fy);
    p.principalX = float(guess.current.px + captureConfig.left);
    p.principalY = float(guess.current.py + captureConfig.top);
}

double zecAutoCalibEngine::dataSetError(int dataSet) const {
    const size_t offset = dataSetOffset(dataSet);
    return ComputeReprojectionError(pointCounts[size_t(dataSet)], &imagePoints[offset], &objectPoints[offset],
                                    &rotations[9 * size_t(dataSet)], &translations[3 * size_t(dataSet)], cameraMatrix,
                                    distortion);
}

zecAutoCalibEngine::EngineState zecAutoCalibEngine::processDataSet() {
    chooseIntrinsicGuess();
    if (!Calibrate(m_frameWidth, m_frameHeight)) return COLLECTING;
    const zecIniProcess& p = *parameters;
    const int filling = acceptedViews;
    viewError = dataSetError(filling);
    const double limit = filling == 0 ? p.maxFirstError : p.maxError;
    // Written as a negation so that an error that is not a number is rejected too. The first set
    // has its own limit, 50 against 10 in the default block.
    if (!(viewError < limit)) {
        pointCounts[size_t(filling)] = 0;
        return COLLECTING;
    }
    double sum = 0.0;
    // Earlier sets are measured again with the new calibration, so a set that fits well itself is
    // still dropped when it spoils the average.
    for (int i = 0; i <= filling; ++i) sum += dataSetError(i);
    globalError = sum / (filling + 1);
    if (!(globalError <= p.maxError)) {
        pointCounts[size_t(filling)] = 0;
        return COLLECTING;
    }
    std::printf("Result %d is kept\n", acceptedViews);
    ++acceptedViews;

    const double fx = cameraMatrix[0], fy = cameraMatrix[4];
    // Watching begins with the eighth kept set, compared with the seventh. Stable sets need not be
    // consecutive, and the tenth is the earliest that can end the estimation.
    if (m_mode == zesAutoCalibrationKeys::ADAPTATIVE && acceptedViews > kAdaptativeFirstWatched) {
        if (std::fabs(fx - m_previousFx) <= kStableFocalChange && std::fabs(fy - m_previousFy) <= kStableFocalChange)
            ++m_stableCount;
        if (m_stableCount > kStableSetsToFinish) {
            m_stableCount = 0;
            ZE_LOG_WARNING("calib done before end at data set %d", acceptedViews);
            // Makes the completeness test below succeed as if every set had been gathered.
            acceptedViews = p.nbViews;
        }
    }
    m_previousFx = fx;
    m_previousFy = fy;
    if (acceptedViews != p.nbViews) return COLLECTING;

    previousCameraParameters = cameraParameters;
    cameraParameters = CalibratedCamera(m_frameWidth, m_frameHeight);
    if (m_mode == zesAutoCalibrationKeys::NB_CALIBRATION_FIX) {
        // Each further estimation uses more views, for example 20, then 25, then 30. The resize
        // also sets acceptedViews back to 0.
        resizeDataSets(p.nbViews + kDataSetsAddedPerEstimation);
        ++m_estimationsDone;
    }
    std::printf("A: %f %f\n", cameraParameters.fx, cameraParameters.fy);
    // With identical focal lengths there is nothing for ApplyToCamera to move, so the engine goes
    // straight back to collecting after a new wait.
    if (cameraParameters.fx != previousCameraParameters.fx || cameraParameters.fy != previousCameraParameters.fy)
        return RESULT_READY;
    resetCycle();
    return COLLECTING;
}

}  // namespace ZE
