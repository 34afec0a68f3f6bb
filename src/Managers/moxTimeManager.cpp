/*
 * Samples the tick counter and the seconds clock once per update, then lets the master capture's
 * frame stamp replace the scene time. The stored times change only in update and reset, so readers
 * within one frame see the same values. The deltas come last, from the times saved when update
 * began.
 */
#include "src/Managers/moxTimeManager.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoModule.h"
#include "src/moxKeywords.h"

namespace MOX {

moxcTimeManager::moxcTimeManager(moxcContext* context, moxcScene* scene)
    : moxcBaseManager(context),
      m_scene(scene),
      m_realTimeCode(ZE::currentTick()),
      m_realTime(ZE::secondsSinceInit()) {}

const std::string& moxcTimeManager::getClassName() const { return KW_TIME_MANAGER; }

void moxcTimeManager::update() {
    const double previousTime = m_time;
    const double previousRealTime = m_realTime;
    ++m_frameNumber;

    m_realTimeCode = ZE::currentTick();
    m_realTime = ZE::secondsSinceStart();
    m_time = m_realTime;
    m_timeCode = m_realTimeCode;

    // The captures step before the master is read, so the stamp taken below belongs to this frame.
    ZE::updateVideoCaptures(m_realTimeCode);
    ZE::updateFrame(false);

    if (m_masterCaptureId != kNoMasterVideo) {
        if (!ZE::getVideoCapture(m_masterCaptureId)) {
            // A vanished master holds the scene time at 0: coming from 5.0 the delta of -5.0 is
            // clamped to 0, then kept while the time stays 0.
            m_timeCode = 0;
            m_time = 0.0;
        } else {
            const ZE::zesImage* frame = ZE::getVideoCaptureFrame(m_masterCaptureId, -1);
            // Until the master has a numbered frame, the scene time remains the real time set
            // above.
            if (frame && frame->frameNumber >= 0) {
                m_timeCode = frame->time;
                m_time = ZE::ticksToSeconds(frame->time);
            }
        }
    }

    // A previous time of exactly 0 (fresh or reset clock) keeps the last step.
    if (previousTime != 0.0) m_deltaTime = m_time - previousTime;
    if (m_deltaTime < 0.0) m_deltaTime = 0.0;
    if (previousRealTime != 0.0) m_realDeltaTime = m_realTime - previousRealTime;
    if (m_realDeltaTime < 0.0) m_realDeltaTime = 0.0;
}

void moxcTimeManager::reset() {
    m_time = 0.0;
    m_timeCode = 0;
    ZE::restartClock();
    m_realTime = ZE::secondsSinceInit();
    m_realTimeCode = ZE::currentTick();
    m_deltaTime = 0.0;
    m_realDeltaTime = 0.0;
    m_frameNumber = 0;
}

int moxcTimeManager::setMasterVideo(int captureIndex) {
    if (ZE::getVideoCapture(captureIndex)) {
        m_masterCaptureId = captureIndex;
        return 0;
    }
    m_masterCaptureId = kNoMasterVideo;
    return ZE::ZE_BAD_INDEX;
}

}  // namespace MOX
