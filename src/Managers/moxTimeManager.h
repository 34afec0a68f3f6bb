#pragma once

// A scene's clock: the real time from the process-wide time base and the scene
// time, which is the real time unless a video capture is the master clock (then
// it is the capture time stamp of that capture's current frame). The scene calls
// update once per frame while it plays, and reset when it starts playing.

#include <cstdint>
#include <string>

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcScene;

class moxcTimeManager : public moxcBaseManager {
public:
    moxcTimeManager(moxcContext* context, moxcScene* scene);
    ~moxcTimeManager() override = default;
    const std::string& getClassName() const override;  // "TIME MANAGER"

    // One frame: reads the clocks, steps the video captures and the frame
    // counter, takes the master capture's time stamp, updates the deltas.
    void update();
    // Times and counters back to 0 and the time base's clock restarted; the
    // master capture stays selected.
    void reset();

    // getMasterVideo while no capture is the master clock.
    static constexpr int kNoMasterVideo = -1;
    // 0, or ZE_BAD_INDEX (and no master) when no capture has that index.
    int setMasterVideo(int captureIndex);
    int getMasterVideo() const { return m_masterCaptureId; }

    int64_t getTimeCode() const { return m_timeCode; }
    int64_t getRealTimeCode() const { return m_realTimeCode; }
    double getRealTime() const { return m_realTime; }
    double getTime() const { return m_time; }
    double getDeltaTime() const { return m_deltaTime; }
    double getRealDeltaTime() const { return m_realDeltaTime; }
    int64_t getFrameNumber() const { return m_frameNumber; }
    moxcScene* getScene() const { return m_scene; }

private:
    moxcScene* m_scene;
    int m_masterCaptureId = kNoMasterVideo;
    int64_t m_timeCode = 0;
    int64_t m_realTimeCode = 0;
    double m_realTime = 0.0;
    double m_time = 0.0;
    double m_deltaTime = 0.0;
    double m_realDeltaTime = 0.0;
    int64_t m_frameNumber = 0;
};

}  // namespace MOX
