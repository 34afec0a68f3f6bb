#pragma once

// The video recorder of a render target: the video-sender configuration of one
// recording, the sender opened for it, and the one frame buffer that the
// target's picture is read into, frame after frame, before it goes to the sender.

#include <cstdint>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoSenderConfig.h"

namespace MOX {

class moxcRenderTarget;

class moxcRenderTargetRecorder {
public:
    static constexpr int kMaxWidth = 1920;
    static constexpr int kMaxHeight = 1080;

    // frameInterval: the smallest time between two frames, in ticks (at least 1).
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

    // After each update of the target: hands the picture to the sender when a
    // frame is due. A failure is logged and stops the taking of frames.
    void takeFrame();
    int64_t framesTaken() const { return m_framesTaken; }

    // The picture size (made at configuration from the target's size, then at each frame).
    void setImageSize(int width, int height);
    int imageWidth() const { return m_frame.width(); }
    int imageHeight() const { return m_frame.height(); }

private:
    // True when a frame is due at `now`; moves the frame clock on.
    bool frameDue(int64_t now);
    // Logs the failure of a frame; no frame is taken until the next start or resume.
    void fail(const char* reason);

    moxcRenderTarget* m_owner;
    int m_senderIndex;
    std::vector<unsigned char> m_frameBuffer;  // kMaxWidth x kMaxHeight x 3 bytes, made once
    ZE::zesImage m_frame;  // RGB24 header over the frame buffer
    bool m_running = false;
    int64_t m_frameInterval;
    int64_t m_lastFrameTime = 0;
    int64_t m_framesTaken = 0;
    ZE::zecVideoSenderConfig m_config;
};

}  // namespace MOX
