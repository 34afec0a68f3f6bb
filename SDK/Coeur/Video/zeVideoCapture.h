#pragma once
// The abstract video source with its frame queue. A capture owns a fixed ring of
// frame holders, each with pixels of its own allocated at open. The driver's
// streaming thread stamps every sample and copies it into a holder of the ready
// list (deliverSample); once per rendered frame the main thread selects the frame
// to show for a time less the configured delay (selectFrame), and older frames go
// back to the free list. In the frame-numbered mode (VIDEO_CAPTURE_HASBEEN) the
// holders are a ring addressed by frame number instead.
//
// Holders hold pictures top row first (row 0 is the top of the picture), as the
// drivers deliver them: with a default configuration every consumer shows them
// upright, and VIDEO_CAPTURE_INVERTED 0 flips them relative to that.
//
// Who may read what: the selected frame is in no list, so no push writes it
// while the main thread shows it; the blank frame is never written once open. A
// push writes only a holder that it took out of the lists, never the selected
// frame, the newest frame or a held frame: a reader that keeps the current frame
// while samples stream (the tracker) takes it with holdCurrentFrame and gives it
// back with releaseFrame, and meanwhile pushes take other free (or ready) holders.
// The selection's state is guarded by its own lock, so the tracker thread may
// select frames of a file while the main thread does.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeMutex.h"
#include "Coeur/System/zeProfiler.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"

namespace ZE {

class zecVideoSender;

// One record of the selection log.
struct zesCaptureDebugRecord {
    float requestSeconds;
    float frameSeconds;
    int32_t kind;  // 0 switch, 1 drop, 2 last frame kept, 3 nothing ready
};

// The process-wide table of capture groups (frame-numbered mode), by group 0..63.
struct zesCaptureGroupState {
    int32_t nbSync;  // open captures of the group
    int32_t synchronized;  // 0 or 1
    int32_t count;  // members counted
    int32_t first;  // first frame number of the group
};
constexpr int32_t ZE_CAPTURE_GROUP_COUNT = 64;

// Writes one sample into a holder's pixels: rowStep bytes per row, bytes in all.
// False when it could not write the sample (a frame that does not decode): the
// holder is given back and nothing is pushed.
typedef bool (*zeFrameWriter)(void* user, uint8_t* pixels, size_t rowStep, size_t bytes);

class zecVideoCapture {
public:
    zecVideoCapture();
    zecVideoCapture(const zecVideoCapture&) = delete;
    zecVideoCapture& operator=(const zecVideoCapture&) = delete;

    // Virtual operations in slot order.
    virtual ~zecVideoCapture();
    // Prepares the capture for a device: false, nothing changed, for a null
    // configuration or a negative device number. The capture's own copy has no
    // file name and a frame count of 0. Implementations call it first.
    virtual bool openDevice(const zecVideoCaptureConfig* config);
    // The same for a video file: false without a file name.
    virtual bool openFile(const zecVideoCaptureConfig* config);
    virtual void start(int32_t startFrame);
    virtual void stop();
    virtual void startRecording(const std::wstring& fileName);
    virtual void stopRecording();
    virtual void setRate(double factor);
    virtual bool rewindAtEnd();
    // Empties the queue and frees the holders; implementations call it after
    // tearing down their driver.
    virtual void close();
    virtual bool isPaused();
    virtual bool isAtEnd();
    // Frame-numbered: getBufferedFrame; clock mode: the selected frame, or the
    // blank frame when none is selected.
    virtual zesImage* getFrame(int64_t position);
    // Frame-numbered: getIndexedFrame; clock mode: getNewestFrame.
    virtual zesImage* getCurrentFrame();
    virtual zesTimingStatistics* resetStatistics();
    // The statistics text with the label and a status line; valid until the next call.
    virtual const char* describe(const char* label);
    // Null detaches; deliverSample hands every pushed frame to it. Returns once
    // no frame is being handed to the sender it replaces.
    virtual void setSender(zecVideoSender* sender);
    virtual zesImage* getBufferedFrame(int64_t position);
    virtual zesImage* getIndexedFrame();
    // The newest frame, or the blank frame when nothing was pushed yet.
    virtual zesImage* getNewestFrame();
    virtual float getFrameRate();
    // Null in the frame-numbered mode.
    virtual zesImage* getSelectedFrame();
    // Picks the frame to show at the time (ticks); null in the frame-numbered mode.
    virtual zesImage* selectFrame(int64_t time);

    // getCurrentFrame, kept (clock mode) from every push until as many
    // releaseFrame calls give it back as holds took it.
    zesImage* holdCurrentFrame();
    // Gives back a frame of holdCurrentFrame; null and frames of no holder do nothing.
    void releaseFrame(const zesImage* frame);

    // The video manager's reference count of the capture.
    int32_t referenceCount = 0;

    const zecVideoCaptureConfig& config() const { return m_config; }
    zecVideoCaptureConfig& config() { return m_config; }
    bool isFrameNumbered() const { return m_frameNumbered; }
    bool isCapturing() const { return m_capturing.load(); }
    int32_t holderCount() const { return static_cast<int32_t>(m_holders.size()); }
    int32_t readyCount() const;
    int32_t freeCount() const;
    const char* lastError() const { return m_lastError; }
    // The selection log (VIDEO_CAPTURE_DEBUG).
    const std::deque<zesCaptureDebugRecord>& debugRecords() const { return m_debugRecords; }
    void addDebugRecord(float requestSeconds, float frameSeconds, int32_t kind);
    // Writes the selection log to "log_driver%d_%.2d%.2d%.2d%.2d%.2d.txt" in the
    // current folder and clears it; only with VIDEO_CAPTURE_DEBUG.
    void dumpDebugData();

    int64_t periodsToTicks(float periods) const;
    int64_t ticksToPeriods(int64_t ticks) const;

    // The group table (frame-numbered mode), read under the group lock.
    static zesCaptureGroupState groupState(int32_t group);
    // g_first, g_count and g_synchronized of the group set to 0.
    static void resetGroup(int32_t group);

protected:
    // ---- For implementations, on their streaming thread ----

    // The whole per-sample sequence: counts the sample, marks the statistics,
    // then by mode: drop-rate sync frames are consumed; otherwise the sample is
    // numbered or stamped, pushed (copied into a holder) and handed to the
    // sender. pixels hold rows of width x bits-per-pixel / 8 bytes, top row
    // first. The holder of the (first) field, or null when the sample was
    // consumed or is larger than the holders.
    zesImage* deliverSample(int32_t width, int32_t height, int32_t pixelFormat, const uint8_t* pixels);
    // The same with the pixels written by the writer straight into the holder.
    // Sync frames of the drop-rate mode are recognised only from given pixels
    // (the overload above): here every sample is numbered and pushed, unless
    // the writer fails, which pushes nothing and gives null.
    zesImage* deliverSample(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user);

    // The steps deliverSample runs, for implementations that need them apart.
    void stampFrameTime();
    zesImage* pushFrame(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user);
    bool isSyncFrame(const uint8_t* pixels) const;
    void synchronizeDropRate();
    void joinGroup();
    void numberFrame();

    // The time of the next sample instead of stampFrameTime, for samples that
    // carry their own time (frames of a file pulled by position).
    void setSampleTime(int64_t captureTime) { m_captureTime = captureTime; }
    // Makes the holders and the blank frame anew for another picture size or
    // format (the size a device actually delivers); only while not streaming.
    // False when the pixels cannot be allocated.
    bool setFrameFormat(int32_t width, int32_t height, int32_t pixelFormat);
    // The capturing flag (set by start, cleared by stop).
    void setCapturing(bool capturing) { m_capturing.store(capturing); }
    void setLastError(const char* text);

    // Samples received since the implementation last (re)started; it counts and resets it.
    std::atomic<int32_t> m_sampleCount{0};
    // Number of the current sample, -1 before the first; deliverSample adds 1.
    int64_t m_frameCounter = -1;
    zesTimingStatistics m_statistics;
    // Kept for the implementations' start and rewind; the base reads none.
    bool m_rewind = false;
    int64_t m_startFrame = 0;
    int64_t m_startClock = 0;

private:
    // What popFront and indexOf answer when there is no such holder.
    static constexpr int32_t kNoHolder = -1;

    // A fixed queue of holder indices (no allocation once open).
    class HolderQueue {
    public:
        void reset(size_t capacity);
        bool empty() const { return m_count == 0; }
        size_t size() const { return m_count; }
        void pushBack(int32_t holder);
        int32_t popFront();
        int32_t at(size_t index) const;
        // Removes the holder at the position, the others keeping their order.
        int32_t removeAt(size_t index);

    private:
        std::vector<int32_t> m_items;
        size_t m_first = 0;
        size_t m_count = 0;
    };

    // The per-sample sequence; pixels (null for a writer) serve the sync-frame test.
    zesImage* deliver(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user,
                      const uint8_t* pixels);
    bool prepareOpen(const zecVideoCaptureConfig& config);
    bool makeFrames(int32_t width, int32_t height, int32_t pixelFormat);
    void freeFrames();
    void measureRate();
    int32_t takeHolder();
    // The first holder of the list that no reader holds and that is not the newest, taken out of it.
    int32_t takeWritable(HolderQueue& list);
    void giveBackHolder(int32_t index);
    zesImage& holder(int32_t index) { return m_holders[static_cast<size_t>(index)]; }
    int32_t indexOf(const zesImage* frame) const;
    void fillHolder(int32_t index, int32_t width, int32_t height, int32_t pixelFormat, int32_t fieldKind, int64_t time,
                    int64_t frameNumber);
    bool fitsHolders(int32_t width, int32_t height, int32_t pixelFormat) const;
    zesImage* pushClock(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user);
    zesImage* pushNumbered(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user);
    void stampClock();
    void stampNumbered();
    int32_t timeBaseFramesPerSample() const;
    bool usesGroupTable() const { return m_config.dropRate != 0 || m_config.group != 0; }
    int32_t groupIndex() const;
    int64_t oneMillisecond() const;

    std::vector<zesImage> m_holders;
    std::vector<std::unique_ptr<uint8_t[]>> m_pixels;  // one block per holder
    std::vector<int32_t> m_holds;  // holds of each holder, under m_lock
    size_t m_holderBytes = 0;
    zesImage m_blank;
    // Held while a frame is handed to the sender and while the sender changes.
    zecMutex m_senderLock;
    zecVideoSender* m_sender = nullptr;

    int64_t m_frameIndex = 0;
    int64_t m_captureTime = 0;
    int64_t m_secondFieldTime = 0;
    int64_t m_lastIndex = -1;
    int64_t m_requestedPosition = -1;

    int32_t m_samplesSinceSync = 0;
    int32_t m_dropRate = 0;
    int32_t m_dropRateMin = 1000;
    int32_t m_dropRateMax = 0;
    int32_t m_currentFrame = 0;
    std::atomic<bool> m_capturing{false};
    bool m_joined = false;
    std::atomic<int32_t> m_indexedFrame{-1};

    float m_lastSelectionClock = 0.0f;
    int32_t m_windowSamples = 0;
    double m_windowStart = 0.0;
    std::atomic<double> m_nominalRate{30.0};  // replaced by the measured rate on the streaming thread when dynamic
    std::atomic<double> m_measuredRate{30.0};

    double m_arrival = 0.0;
    double m_previousArrival = 0.0;
    double m_lastPush = 0.0;
    double m_openTime = 0.0;
    int64_t m_previousStamp = 0;

    zecVideoCaptureConfig m_config;
    char m_lastError[512] = {};

    zesImage* m_selected = nullptr;
    std::atomic<zesImage*> m_newest{nullptr};
    HolderQueue m_ready;
    HolderQueue m_free;
    int64_t m_lastSwitchTime = 0;
    int64_t m_lastRequestTime = 0;
    bool m_resynchronize = true;
    bool m_frameNumbered = false;
    mutable zecMutex m_lock;  // the two lists, the holds and the newest frame's change
    zecMutex m_selectionLock;  // the selection's state
    std::deque<zesCaptureDebugRecord> m_debugRecords;
    FILE* m_debugFile = nullptr;
};

}  // namespace ZE
