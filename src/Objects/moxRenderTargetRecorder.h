#pragma once

// The video recorder of a render target: the video-sender configuration of one
// recording, the sender opened for it, and the one frame buffer that the
// target's picture is read into, frame after frame, before it goes to the sender.

#include <cstdint>
#include <climits>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoSenderConfig.h"

namespace MOX {

class moxcRenderTarget;

// The recorder's frame clock. Frames keep the configured rate: one per
// interval since the first, each stamped with its slot. A picture that comes
// late stands for the slots it missed, kMaxCatchUp at most (no more than a
// sender's queue takes at once): the older ones of a longer stall are lost.
class moxcRecordFrameClock {
public:
    static constexpr int kMaxCatchUp = 8;

    // interval: ticks between two frames (at least 1).
    explicit moxcRecordFrameClock(int64_t interval);
    // The frames due at `now` (0 or more), the first one's time, and the
    // slots lost before it; moves the clock on.
    int due(int64_t now, int64_t& firstSlot, int64_t& lost);
    // The next frame is the first again.
    void reset() { m_lastSlot = kNone; }
    int64_t interval() const { return m_interval; }

private:
    static constexpr int64_t kNone = INT64_MIN;
    int64_t m_interval;
    int64_t m_lastSlot = kNone;
};

class moxcRenderTargetRecorder {
public:
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;

    // frameInterval: ticks between two frames.
    moxcRenderTargetRecorder(moxcRenderTarget* owner, int64_t frameInterval);
    // Stops and releases the sender.
    ~moxcRenderTargetRecorder();
    moxcRenderTargetRecorder(const moxcRenderTargetRecorder&) = delete;
    moxcRenderTargetRecorder& operator=(const moxcRenderTargetRecorder&) = delete;

    // Filled by the target before the first start.
    ZE::zecVideoSenderConfig& config() { return m_config; }
    const ZE::zecVideoSenderConfig& config() const { return m_config; }

    // Opens a sender for the configuration and starts it. 0; ZE_FAILED when a
    // sender is open already, none opens, or its open throws (the text is logged).
    int start();
    // The sender stops (and keeps its file) until resume.
    void pause();
    void resume();
    // Stops and releases the sender; the next start opens a new one.
    void stop();
    bool isRunning() const { return m_running; }
    int senderIndex() const { return m_senderIndex; }

    // After each update of the target: hands the picture to the sender for
    // each frame due. A failure is logged and stops the taking of frames.
    void takeFrame();
    // Frames handed to the sender since the recorder was made.
    int64_t framesTaken() const { return m_framesTaken; }

    // The picture size (made at configuration from the target's size, then at each frame).
    void setImageSize(int width, int height);
    int imageWidth() const { return m_frame.width(); }
    int imageHeight() const { return m_frame.height(); }

private:
    // Logs the failure of a frame; no frame is taken until the next start or resume.
    void fail(const char* reason);

    moxcRenderTarget* m_owner;
    int m_senderIndex;
    std::vector<unsigned char> m_frameBuffer;  // kMaxWidth x kMaxHeight x 3 bytes, made once
    ZE::zesImage m_frame;  // RGB24 header over the frame buffer
    bool m_running = false;
    moxcRecordFrameClock m_clock;
    int64_t m_framesTaken = 0;
    ZE::zecVideoSenderConfig m_config;
};

}  // namespace MOX
