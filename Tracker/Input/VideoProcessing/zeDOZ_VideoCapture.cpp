/*
 * Finds the next usable frame of one video capture and hands out pointers to it and to a repeat
 * flag as module outputs. Init picks the capture and must come before Process, which loops over
 * one of two paths: a file the tracker owns is read by frame number, anything else is polled for
 * its current frame, which stays held until the next poll. The last accepted frame number decides
 * what counts as new. An atomic abort flag, set by a pause or from another thread, ends the wait.
 */
#include "Tracker/Input/VideoProcessing/zeDOZ_VideoCapture.h"

#include "Coeur/Error/zeFatalError.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Tracker/DOZ/Common/zeCaptureCycleMeter.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Config/zeTrackingContext.h"

namespace ZE {

namespace {

// Init turns this into m_sharedCapture, so a change made later does not reach a module already
// initialised.
int32_t g_hostMode = 0;

// A repeated frame is looked for again after this long.
constexpr uint32_t kRepeatWaitMs = 10;
// A capture that has no usable frame yet is asked again after this long, so
// that the wait does not spin.
constexpr uint32_t kEmptyWaitMs = 1;

bool hasPixels(const zesImage* frame) { return frame != nullptr && !frame->image.empty(); }

}  // namespace

void setTrackerHostMode(int32_t mode) { g_hostMode = mode; }
int32_t trackerHostMode() { return g_hostMode; }

zecDOZ_VideoCapture::zecDOZ_VideoCapture() {
    AllocateOutputs(2);
    SetOutputValue(0, static_cast<void*>(nullptr));
    SetOutputValue(1, static_cast<void*>(nullptr));
    AllocateInputs(0);
}

zecDOZ_VideoCapture::~zecDOZ_VideoCapture() {
    // The held frame goes back first, while its capture still exists.
    releaseHeldFrame();
    if (m_captureIndex != -1 && !m_sharedCapture) releaseVideoCapture(m_captureIndex);
}

void zecDOZ_VideoCapture::Init(const zecTrackingContext& context) {
    // Init may run again: the held frame and an owned capture belong to the old index, so both are
    // given back before it is overwritten.
    releaseHeldFrame();
    m_frame = nullptr;
    if (m_captureIndex != -1 && !m_sharedCapture) releaseVideoCapture(m_captureIndex);
    m_captureIndex = -1;
    const zecPreProcessingConfig* preProcessing = context.GetPreProcessingConfig();
    // Values above 1 count as 1; pollCurrentFrame just tests for zero.
    m_skipRepeats = preProcessing->FrameSkip > 1 ? 1 : preProcessing->FrameSkip;
    m_loopVideo = preProcessing->VideoLoop;
    const zecVideoCaptureConfig* config = getVideoCaptureConfig(context.captureIndex);
    if (config == nullptr) {
        ZE_FATAL(true, "CRITICAL ERROR KELVRA", "%s", trackerText("ERR_VIDEO_INIT_EXIT"));
        return;
    }
    m_captureIndex = context.captureIndex;
    m_sharedCapture = trackerHostMode() != 1;
    m_captureWidth = config->width;
    m_captureHeight = config->height;
}

bool zecDOZ_VideoCapture::isFileCapture() const {
    const zecVideoCaptureConfig* config = getVideoCaptureConfig(m_captureIndex);
    return config != nullptr && !config->file.empty();
}

bool zecDOZ_VideoCapture::readNextFileFrame(bool& isNew) {
    const zecVideoCaptureConfig* config = getVideoCaptureConfig(m_captureIndex);
    const int64_t count = config->frameCount;
    // With 100 frames the last is 99: after 98 the test 98 > 98 fails and 99 is read; after 99 the
    // file has ended.
    if (m_lastFrameNumber > count - 2) {
        if (!m_loopVideo) return false;
        m_lastFrameNumber = -1;  // the next frame read is the first
    }
    updateFrame(false);
    updateVideoCaptures(currentTick());
    const int64_t position = m_lastFrameNumber + (count > 1 ? 1 : 0);
    const double start = secondsSinceStart();
    m_frame = getVideoCaptureFrame(m_captureIndex, position);
    m_readMilliseconds += 1000.0 * (secondsSinceStart() - start);
    // The result is true even without a usable frame; Process then waits and asks for the same
    // position again, since m_lastFrameNumber has not moved on.
    isNew = hasPixels(m_frame) && m_frame->frameNumber >= 0;
    return true;
}

zecDOZ_VideoCapture::Poll zecDOZ_VideoCapture::pollCurrentFrame() {
    // The new frame is held before the previous one is given back, which may be the same holder.
    m_frame = holdVideoCaptureCurrentFrame(m_captureIndex);
    releaseHeldFrame();
    m_held = m_frame;
    Poll result = Poll::Nothing;
    if (hasPixels(m_frame) && m_frame->fieldKind != 0) {
        const bool field = m_frame->fieldKind == 1 || m_frame->fieldKind == 2;
        // A different number is new even when it is lower, as after a jump back. With repeats not
        // skipped, field frame 7 gives Frame, then Frame with the flag set, then Nothing; a full
        // frame 7 gives Frame, then Repeat.
        if (m_frame->frameNumber != m_lastFrameNumber) {
            result = Poll::Frame;
            m_repeatDone = false;
        } else if (!field || m_skipRepeats != 0) {
            result = Poll::Repeat;
        } else if (!m_repeatDone) {
            // The same field once more, to be read with its other rows.
            result = Poll::Frame;
            m_repeatFlag = true;
            m_repeatDone = true;
        }
    }
    rewindVideoCaptureGroup(m_captureIndex);
    return result;
}

void zecDOZ_VideoCapture::Process() {
    m_repeatFlag = false;
    m_readMilliseconds = 0.0;
    // A pause sets the flag in the loop below; for a shared capture it is taken afresh here, so
    // that a run after the pause can wait again.
    if (m_sharedCapture) m_abort.store(isVideoCapturePaused(m_captureIndex));
    const bool steppedFile = !m_sharedCapture && isFileCapture();
    bool found = false;
    while (!m_abort.load()) {
        bool isNew = false;
        uint32_t waitMs = 0;
        if (steppedFile) {
            if (!readNextFileFrame(isNew)) {
                m_frame = nullptr;
                publish();
                return;
            }
        } else {
            const Poll poll = pollCurrentFrame();
            isNew = poll == Poll::Frame;
            if (poll == Poll::Repeat) waitMs = kRepeatWaitMs;
            if (poll == Poll::Nothing) waitMs = kEmptyWaitMs;
        }
        // A pause of the host's capture ends the wait; so does an abort meanwhile.
        if (m_sharedCapture && isVideoCapturePaused(m_captureIndex)) m_abort.store(true);
        if (!isNew) {
            if (waitMs == 0) waitMs = kEmptyWaitMs;
            sleepMilliseconds(waitMs);
            continue;
        }
        if (m_abort.load()) break;
        found = true;
        break;
    }
    if (!found) {
        // A shared capture's frame is given back and null published; with an owned capture m_frame
        // stays as it was and is published again.
        if (m_sharedCapture) {
            m_frame = nullptr;
            releaseHeldFrame();
        }
        publish();
        return;
    }
    // Set once a frame is accepted, so a new frame dropped by an abort still counts as new in the
    // next run.
    m_lastFrameNumber = m_frame->frameNumber;
    MarkCapturedFrame();
    publish();
}

void zecDOZ_VideoCapture::publish() {
    SetOutputValue(0, const_cast<void*>(static_cast<const void*>(m_frame)));
    SetOutputValue(1, static_cast<void*>(&m_repeatFlag));
}

void zecDOZ_VideoCapture::releaseHeldFrame() {
    releaseVideoCaptureFrame(m_captureIndex, m_held);
    // Cleared so that the same frame is not given back twice.
    m_held = nullptr;
}

void zecDOZ_VideoCapture::PauseCapture() {
    m_abort.store(true);
    if (!m_sharedCapture) stopVideoCapture(m_captureIndex);
}

void zecDOZ_VideoCapture::ResumeCapture() {
    if (!m_sharedCapture) startVideoCapture(m_captureIndex, -1);
    m_abort.store(false);
}

void zecDOZ_VideoCapture::StepFrames(int32_t n) {
    // Process reads the frame after m_lastFrameNumber, hence the minus one: from 10, n = 5 gives
    // 14 and frame 15 is read; n = -1 gives 8 and frame 9 is read.
    m_lastFrameNumber += static_cast<int64_t>(n) - 1;
    startVideoCapture(m_captureIndex, -1);
    m_abort.store(false);
    Process();
    m_abort.store(true);
    stopVideoCapture(m_captureIndex);
}

}  // namespace ZE
