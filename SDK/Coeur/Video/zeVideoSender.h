#pragma once
// The receiver of the frames of a capture or of a render target, writing them
// somewhere (a video file). Implementations hand frames to a writer thread,
// typically through a zecVideoFrameQueue, which drops frames when the writer
// falls behind.

#include <atomic>
#include <cstdint>
#include <memory>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeMutex.h"
#include "Coeur/Video/zeVideoSenderConfig.h"

namespace ZE {

class zecVideoSender {
public:
    // The configuration takes the section defaults.
    zecVideoSender();
    zecVideoSender(const zecVideoSender&) = delete;
    zecVideoSender& operator=(const zecVideoSender&) = delete;

    // Virtual operations in slot order.
    virtual ~zecVideoSender();
    // Copies the configuration into the sender's own; true (false for null).
    // Implementations call it first, then open their output.
    virtual bool open(const zecVideoSenderConfig* config);
    // The open used when VIDEO_SENDER_TYPE is not 0; false in the base.
    virtual bool openAlternate(const zecVideoSenderConfig* config);
    // Starts recording (-1: from now); nothing in the base.
    virtual void start(int32_t startFrame);
    virtual void stop();
    // Ends the output and frees its resources; the manager calls it before deleting.
    virtual void close();
    // False in the base; nothing calls it.
    virtual bool query();
    // One frame, on the capture's streaming thread or the rendering thread; must
    // not block on the writer. Nothing in the base.
    virtual void pushFrame(zesImage* frame);
    virtual zecVideoSenderConfig* getConfig();
    // Whether a frame should be pushed now, the offset added to the current time; true in the base.
    virtual bool isFrameDue(double offsetSeconds);

protected:
    zesImage m_frames[2];
    int32_t m_counter = 0;
    zecMutex m_lock;
    std::atomic<bool> m_recording{false};
    int32_t m_frameBytes = 0;
    std::unique_ptr<zecVideoSenderConfig> m_config;
};

}  // namespace ZE
