/*
 * Records a render target's picture as video at a fixed frame rate. After an update of the target,
 * takeFrame asks the clock how many frames are due, reads the back buffer into one reused buffer
 * and pushes that picture to the sender once for each due frame. The sender index marks the
 * recorder as open from start until stop, while m_running says separately whether pictures are
 * being taken. Pausing and stopping reset the clock, so the next picture taken begins a new time
 * line.
 */
#include "src/Objects/moxRenderTargetRecorder.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoSender.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const int32_t kPixelFormatRGB24 = 3;
// 1920 x 1080 x 3 = 6,220,800 bytes, so a size clamped by setImageSize fits without a new
// allocation.
const size_t kFrameBufferBytes = size_t(moxcRenderTargetRecorder::kMaxWidth) * moxcRenderTargetRecorder::kMaxHeight * 3;

}  // namespace

// The interval is raised to at least 1 because due divides by it.
moxcRecordFrameClock::moxcRecordFrameClock(int64_t interval) : m_interval(std::max<int64_t>(interval, 1)) {}

int moxcRecordFrameClock::due(int64_t now, int64_t& firstSlot, int64_t& lost) {
    lost = 0;
    // Division truncates toward zero: a step back of less than one interval gives 0 and is
    // ignored, a longer one is negative and restarts the clock.
    const int64_t slots = m_lastSlot == kNone ? -1 : (now - m_lastSlot) / m_interval;
    if (slots == 0) return 0;
    // The first picture, or time going back: the clock starts at this picture.
    if (slots < 0) {
        firstSlot = m_lastSlot = now;
        return 1;
    }
    // With an interval of 10 and the last slot at 100, a picture at 135 gives 3 frames stamped
    // 110, 120 and 130. One at 205 covers 10 slots: 8 frames stamped 130 to 200, and 2 lost.
    const int frames = static_cast<int>(std::min<int64_t>(slots, kMaxCatchUp));
    lost = slots - frames;
    // Advances by whole intervals, not to now, so the remainder counts toward the next frame and
    // small delays do not add up.
    m_lastSlot += slots * m_interval;
    firstSlot = m_lastSlot - (frames - 1) * m_interval;
    return frames;
}

moxcRenderTargetRecorder::moxcRenderTargetRecorder(moxcRenderTarget* owner, int64_t frameInterval)
    : m_owner(owner),
      m_senderIndex(ZE::ZE_NO_VIDEO_SENDER),
      m_frameBuffer(kFrameBufferBytes),
      m_clock(frameInterval) {
    m_frame.format = kPixelFormatRGB24;
}

moxcRenderTargetRecorder::~moxcRenderTargetRecorder() { stop(); }

void moxcRenderTargetRecorder::setImageSize(int width, int height) {
    width = std::clamp(width, 0, kMaxWidth);
    height = std::clamp(height, 0, kMaxHeight);
    if (width == m_frame.width() && height == m_frame.height() && m_frame.pixels() != nullptr) return;
    // This cv::Mat only points into m_frameBuffer, with rows packed at width x 3 bytes, so the
    // vector must not be reallocated while the frame is in use.
    m_frame.adopt(cv::Mat(height, width, CV_8UC3, m_frameBuffer.data()));
}

int moxcRenderTargetRecorder::start() {
    if (m_senderIndex != ZE::ZE_NO_VIDEO_SENDER) return ZE::ZE_FAILED;
    int index = ZE::ZE_NO_VIDEO_SENDER;
    try {
        index = ZE::openVideoSender(m_config);
    } catch (const std::string& text) {
        ZE_LOG_ERROR("%s", text.c_str());
        return ZE::ZE_FAILED;
    }
    if (index < 0) return ZE::ZE_FAILED;
    // Stored only after a successful open, so a failed start leaves the recorder ready for another
    // try.
    m_senderIndex = index;
    ZE::startVideoSender(index);
    m_running = true;
    return 0;
}

void moxcRenderTargetRecorder::pause() {
    if (m_senderIndex == ZE::ZE_NO_VIDEO_SENDER) return;
    m_running = false;
    ZE::stopVideoSender(m_senderIndex);
    // The time paused is no time recorded: the clock starts again at the resume.
    m_clock.reset();
}

void moxcRenderTargetRecorder::resume() {
    if (m_senderIndex == ZE::ZE_NO_VIDEO_SENDER) return;
    ZE::startVideoSender(m_senderIndex);
    m_running = true;
}

// May be called repeatedly: once the index is cleared, a later call, such as the destructor's,
// releases nothing.
void moxcRenderTargetRecorder::stop() {
    m_running = false;
    if (m_senderIndex != ZE::ZE_NO_VIDEO_SENDER) {
        ZE::stopVideoSender(m_senderIndex);
        ZE::releaseVideoSender(m_senderIndex);
    }
    m_senderIndex = ZE::ZE_NO_VIDEO_SENDER;
    m_clock.reset();
}

void moxcRenderTargetRecorder::takeFrame() {
    if (m_senderIndex == ZE::ZE_NO_VIDEO_SENDER || !m_running) return;
    int64_t slot = 0, lost = 0;
    const int frames = m_clock.due(ZE::currentTick(), slot, lost);
    if (lost > 0) {
        ZE_LOG_WARNING("Warning : video record : %lld frames lost, the picture came late",
                       static_cast<long long>(lost));
    }
    // Leaving here spares the costly back buffer read on updates that fall between two frames.
    if (frames == 0) return;
    try {
        unsigned int width = 0, height = 0, depth = 0;
        m_owner->getMetrics(width, height, depth);
        // The cap is applied while the values are still unsigned. A larger target is not scaled:
        // its top-left part is recorded.
        setImageSize(static_cast<int>(std::min<unsigned int>(width, kMaxWidth)),
                     static_cast<int>(std::min<unsigned int>(height, kMaxHeight)));
        ZE::zecVideoSender* sender = ZE::getVideoSender(m_senderIndex);
        if (sender == nullptr) return fail("the video sender is gone");
        if (m_owner->copyToMemoryBGR(m_frame.width(), m_frame.height(), m_frame.pixels()) != 0)
            return fail("the picture cannot be read");
        for (int i = 0; i < frames; ++i, slot += m_clock.interval()) {
            m_frame.time = slot;
            m_frame.frameNumber = m_framesTaken++;
            sender->pushFrame(&m_frame);
        }
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (const std::string& text) {
        fail(text.c_str());
    }
}

// Only the taking of frames ends here; the sender stays open until stop releases it.
void moxcRenderTargetRecorder::fail(const char* reason) {
    ZE_LOG_ERROR("%s: %s", moxPoolText("ERR_VIDEORECORDFAILED"), reason);
    m_running = false;
}

}  // namespace MOX
