#pragma once
// The video input of the tracker's input graph: waits for the next frame of the
// video capture that the tracking context names and publishes its holder
// (output 0, a pointer to the capture's zesImage, or null) and a pointer to the
// repeat flag (output 1, set when one field of an interlaced frame is handed out
// a second time). No pixels are copied here: the holder belongs to the capture,
// which keeps a polled frame from its pushes until the next poll gives it back.

#include <atomic>
#include <cstdint>

#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

struct zesImage;
class zecTrackingContext;

// The process-wide tracker host mode: 1 when the tracker owns its capture
// (starts, stops and releases it, and steps video files by frame number); any
// other value when the capture belongs to the host.
void setTrackerHostMode(int32_t mode);
int32_t trackerHostMode();

class zecDOZ_VideoCapture : public zecModule {
public:
    zecDOZ_VideoCapture();
    // Releases a capture that the tracker owns.
    ~zecDOZ_VideoCapture() override;

    // Takes the capture of the context's index (a fatal error, raised, when no
    // capture has it) and the PREPROCESSING FrameSkip and VideoLoop.
    void Init(const zecTrackingContext& context);
    // Waits for a new frame; ends without one when aborted or at the end of a
    // file that does not loop.
    void Process() override;

    void PauseCapture();
    void ResumeCapture();
    // Moves a paused file on by n frames: one frame read, the module stopped again.
    void StepFrames(int32_t n);
    // Ends a wait from any thread; stays set until resumed or stepped.
    void AbortFrameWait() { m_abort.store(true); }

    const zesImage* GetFrame() const { return m_frame; }
    int32_t GetCaptureIndex() const { return m_captureIndex; }
    int32_t GetCaptureWidth() const { return m_captureWidth; }
    int32_t GetCaptureHeight() const { return m_captureHeight; }
    bool IsSharedCapture() const { return m_sharedCapture; }
    bool IsAborted() const { return m_abort.load(); }
    int64_t GetLastFrameNumber() const { return m_lastFrameNumber; }
    // Milliseconds the last Process spent reading frames of a file the tracker
    // owns inside the capture (their decoding); 0 for live and shared captures.
    double GetLastReadMilliseconds() const { return m_readMilliseconds; }

private:
    enum class Poll { Frame, Repeat, Nothing };
    // The newest frame of a live or shared capture.
    Poll pollCurrentFrame();
    // The next frame of a file the tracker owns; false at the end of a file that does not loop.
    bool readNextFileFrame(bool& isNew);
    bool isFileCapture() const;
    void publish();
    // Gives the polled frame back to its capture.
    void releaseHeldFrame();

    const zesImage* m_frame = nullptr;
    const zesImage* m_held = nullptr;  // the frame held from the capture's pushes
    int32_t m_captureIndex = -1;
    int64_t m_lastFrameNumber = -1;
    double m_readMilliseconds = 0.0;
    bool m_sharedCapture = false;
    std::atomic<bool> m_abort{false};
    bool m_repeatFlag = false;
    int32_t m_captureWidth = 0;
    int32_t m_captureHeight = 0;
    int32_t m_skipRepeats = 0;
    bool m_loopVideo = true;
    bool m_repeatDone = false;
};

}  // namespace ZE
