#pragma once
// The WMV video service (driver kind 7, "Video WMV") and its sender: a recorder
// that writes the frames it is given into a Windows Media file (ASF container,
// wmv2 video). Frames are converted on the producer's thread into a bounded
// queue; the writer thread writes them. A writer that falls behind drops
// frames, and the drops are logged with their count. With "record audio" and a
// sound renderer, the writer thread also writes the finished blocks of the
// renderer's recording mix as the file's WMA sound, which the sender starts and
// stops with the recording. The writer thread shares the file and the queue
// with the sender: a thread that close leaves running keeps them, writes what
// is queued and finishes the file when it ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Coeur/System/zeThread.h"
#include "Coeur/Video/zeVideoSender.h"
#include "Coeur/Video/zeVideoService.h"

namespace ZE {

class zecAudioCapture;

// One of the 15 named system profiles: its video bit rate, and the picture
// size it records when the sender names none (0 x 0 for a sender's own size).
struct zesWMVProfile {
    const char* name;
    int64_t bitRate;
    int width;
    int height;
};

// The profile of that name; an unknown name gives WMProfile_V80_384Video.
const zesWMVProfile& findWMVProfile(const std::string& name);

// The video stream of a profile file (Windows Media's XML profile, UTF-16 with
// its byte-order mark or UTF-8): the bit rate of its video `streamconfig` and the
// picture size of its `bitmapinfoheader`. False with the error text when the file
// cannot be read or holds no video stream.
bool readWMVProfileFile(const std::wstring& path, zesWMVProfile& profile, std::string& error);

class zecVideoServiceWMV : public zecVideoService {
public:
    zecVideoServiceWMV();
    zecVideoCapture* createCapture() override;
    zecVideoSender* createSender() override;
    bool supportsCapture() const override { return false; }
    void resolveDevice(zecVideoCaptureConfig* config) override;
};

zecVideoService* createVideoServiceWMV();

class zecVideoSenderWMV : public zecVideoSender, private zecThreadUtil {
public:
    // Frames the queue holds before the producer drops them.
    static constexpr int32_t kQueuedFrames = 8;

    zecVideoSenderWMV();
    ~zecVideoSenderWMV() override;

    // Opens the file; a failure is logged and thrown as its text (std::string).
    bool open(const zecVideoSenderConfig* config) override;
    bool openAlternate(const zecVideoSenderConfig* config) override;
    void start(int32_t startFrame) override;
    void stop() override;
    void close() override;
    void pushFrame(zesImage* frame) override;
    bool isFrameDue(double offsetSeconds) override;

    // Frames queued and not written yet.
    int32_t pendingFrames() const;
    // Frames dropped since the open (kept after close).
    int64_t droppedFrames() const;
    // The recording mix whose blocks are recorded; null without sound.
    zecAudioCapture* audioSource() const;

private:
    // The open file and its queue, shared with the writer thread.
    struct zesOutput;

    void run() override;
    [[noreturn]] void failOpen(const std::string& text);

    // Held by pushFrame, which runs on the producer's thread, and by start, stop and
    // close while they change what it reads.
    zecMutex m_pushLock;
    std::shared_ptr<zesOutput> m_output;
    std::shared_ptr<zesOutput> m_threadOutput;  // handed to the thread when it is resumed
    int64_t m_dropped = 0;  // of the last output closed
    cv::Mat m_resized;  // the producer's picture at the recorded size
    int32_t m_bytesPerPixel = 3;
    double m_framePeriod = 0.04;
    double m_lastDue = 0.0;
    // Sample times: ticks of the first frame and of the time spent stopped.
    std::atomic<bool> m_started{false};
    bool m_firstKnown = false;
    int64_t m_firstTime = 0;
    std::atomic<int64_t> m_pausedTotal{0};
    int64_t m_pauseStart = 0;
    bool m_threadStarted = false;
};

}  // namespace ZE
