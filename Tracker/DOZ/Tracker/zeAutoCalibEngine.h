#pragma once
// Focal auto-calibration while tracking. The tracker hands over, from clearly
// different view angles of a tracked target, the image positions of the frame's
// keyframe inliers with the model points of their matches; a thread of its own
// ("CalibAuto") calibrates over the data sets gathered so far, keeps or drops the
// newest by its reprojection errors, and once every data set of an estimation is
// kept and the focal lengths changed, the tracker moves its camera towards the
// result a few pixels per frame.
//
// The two threads share the engine without a lock; they hand over through the
// engine state. The tracker thread touches the data sets only while collecting
// and then marks a data set ready; the calibration thread works on them only
// while one is ready and ends with collecting or a result. The calls below
// refuse to work in any other state.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeThreadEvent.h"
#include "Tracker/DOZ/Config/zeTrackerSectionKeys.h"
#include "Tracker/DOZ/Tracker/zeProcessOpenCV.h"

namespace ZE {

class pymProjectivePose;
class zecDOZ_FeaturePointList;

class zecAutoCalibEngine : public zecProcessOpenCV {
public:
    enum EngineState { COLLECTING = 0, DATA_SET_READY = 1, RESULT_READY = 2, FINISHED = 3 };
    enum ThreadState { THREAD_RUNNING = 0, THREAD_STOP_REQUESTED = 1, THREAD_STOPPED = 2 };

    // Points a data set holds at most.
    static constexpr int kMaxPointsPerDataSet = 300;

    zecAutoCalibEngine();
    // Stops and joins the thread.
    ~zecAutoCalibEngine() override;

    // Stops a running thread, takes the settings and the camera (as current camera
    // when its model is OPENCV_0 or ZECAM_MODEL1, else all zero), begins a fresh
    // cycle and starts the thread. False, with no thread, when the data sets cannot
    // be allocated (no data set asked for, or no memory).
    bool Start(const zesAutoCalibrationKeys& keys, const zesCameraBaseParameters& camera);
    // Whether the target's current view should give the next data set, after the
    // waiting time of a cycle and only from view angles not taken yet in this
    // estimation. Keeps the frame size. False unless collecting.
    bool IsReadyForDataSet(const pymProjectivePose& pose, int32_t frameWidth, int32_t frameHeight);
    // Fills the next data set with the keyframe inliers that have a keyframe match
    // (at most kMaxPointsPerDataSet); true, and the set handed to the thread, when
    // it holds the minimum points. False unless collecting.
    bool AddDataSet(const zecDOZ_FeaturePointList& points);
    // With a result ready: moves the camera's focal lengths (at its own image size)
    // one step towards the result, or onto it within a step; collecting again once
    // both are there.
    void ApplyToCamera(zesCameraBaseParameters& camera);
    // Room for count data sets from the first on; refused while the thread runs
    // and for no data set.
    bool SetNumberOfDataSets(int count);
    // Asks the thread to end and joins it; logs "Auto Calib Thread Stopped.".
    void Stop();

    EngineState GetEngineState() const { return m_engineState.load(std::memory_order_acquire); }
    ThreadState GetThreadState() const { return m_threadState.load(std::memory_order_acquire); }
    int GetNumberOfDataSets() const { return parameters->nbViews; }
    int GetAcceptedDataSets() const { return acceptedViews; }
    float GetCalibratedFx() const { return cameraMatrix[0]; }
    float GetCalibratedFy() const { return cameraMatrix[4]; }

private:
    static int threadRoutine(void* engine);
    int runLoop();
    // One ready data set judged; the state the engine goes to.
    EngineState processDataSet();
    // The intrinsic guess for model points off the z = 0 plane, which calibrateCamera
    // cannot start from without one: the current camera at the frame size.
    void chooseIntrinsicGuess();
    bool resizeDataSets(int count);
    // The data set being filled: the accepted count, or 0 once an estimation is
    // complete and the next cycle overwrites the sets.
    int fillingIndex() const;
    size_t dataSetOffset(int dataSet) const;
    double dataSetError(int dataSet) const;
    void resetCycle();

    std::vector<std::array<double, 3>> m_viewAngles;
    int m_framesWaited = 0;
    int m_framesToWait = 20;
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    double m_focalStep = 5.0;
    double m_minimumPoints = 42.0;
    double m_previousFx = 0.0, m_previousFy = 0.0;
    int m_stableCount = 0;
    int m_mode = zesAutoCalibrationKeys::STANDARD;
    int m_estimationsDone = 0;
    int m_estimationsAllowed = 0;

    std::unique_ptr<zecThread> m_thread;
    zecThreadEvent m_wake;  // a data set ready or a stop asked
    std::atomic<ThreadState> m_threadState{THREAD_STOPPED};
    std::atomic<EngineState> m_engineState{COLLECTING};
};

}  // namespace ZE
