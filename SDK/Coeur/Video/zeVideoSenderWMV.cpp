/*
 * Records pushed frames, and on request the sound renderer's mix, into a video file written by a
 * separate thread. open settles size and bit rate from the configuration and a profile, then
 * prepares the writer and the frame queue inside a shared zesOutput. start lets pushFrame through
 * and launches the thread the first time; pushFrame scales and time-stamps each frame and queues
 * it, and writeQueued takes frames out and writes them. close shuts off the pushes, asks the
 * thread to drain the queue and waits a limited time. m_pushLock keeps start, stop, close and
 * pushFrame apart.
 */
#include "Coeur/Video/zeVideoSenderWMV.h"

#include <strings.h>
#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/Platform/zePlatformVideoWriter.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/Sound/zeAudioCapture.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoFrameQueue.h"
#include "Coeur/Video/zeVideoPixelLayout.h"

namespace ZE {

namespace {

// Each row holds a name, a bit rate in bits per second, a width and a height. The size is used
// only when the configuration doesn't give a complete one.
const zesWMVProfile kProfiles[] = {
    {"WMProfile_V70_100Video", 100000, 320, 240},
    {"WMProfile_V70_256Video", 256000, 320, 240},
    {"WMProfile_V70_384Video", 384000, 320, 240},
    {"WMProfile_V70_768Video", 768000, 320, 240},
    {"WMProfile_V70_1500Video", 1500000, 640, 480},
    {"WMProfile_V70_2000Video", 2000000, 640, 480},
    {"WMProfile_V70_700FilmContentVideo", 700000, 320, 240},
    {"WMProfile_V70_1500FilmContentVideo", 1500000, 640, 480},
    {"WMProfile_V80_384Video", 384000, 320, 240},
    {"WMProfile_V80_768Video", 768000, 320, 240},
    {"WMProfile_V80_700NTSCVideo", 700000, 720, 480},
    {"WMProfile_V80_1400NTSCVideo", 1400000, 720, 480},
    {"WMProfile_V80_FAIRVBRVideo", 1000000, 640, 480},
    {"WMProfile_V80_HIGHVBRVideo", 2000000, 640, 480},
    {"WMProfile_V80_BESTVBRVideo", 4000000, 640, 480},
};
// This is a position in the table above, counted from 0, so inserting or reordering rows means
// changing it too.
const size_t kDefaultProfile = 8;  // WMProfile_V80_384Video

// Frame and sound times in the file count units of 100 nanoseconds: 10000 of them make a
// millisecond.
const int64_t kHundredNanosecondsPerSecond = 10000000;

}  // namespace

// The match is exact, including case. An unknown or empty name yields the default profile and no
// error.
const zesWMVProfile& findWMVProfile(const std::string& name) {
    for (const zesWMVProfile& profile : kProfiles) {
        if (name == profile.name) return profile;
    }
    return kProfiles[kDefaultProfile];
}

namespace {

// The text of a profile file as UTF-8: UTF-16 (little- or big-endian) after its
// byte-order mark, else the bytes as they are.
std::string profileText(const std::string& bytes) {
    if (bytes.size() < 2) return bytes;
    // Plain char may be signed, which would turn 0xFF into a negative number and spoil both the
    // mark test and the shifts.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const bool little = byte(0) == 0xFF && byte(1) == 0xFE, big = byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big) return bytes;
    std::wstring wide;
    // Starts after the two-byte mark; an odd last byte is ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned low = little ? byte(i + 2) | byte(i + 3) << 8 : byte(i + 2) << 8 | byte(i + 3);
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair into one character: D83D and DE00 give 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra step of 2 skips the second unit. A surrogate
                // without its partner falls through and is stored as it is.
                wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    return wideToUtf8(wide);
}

// Windows Media's major type of video streams.
const char kVideoMajorType[] = "{73646976-0000-0010-8000-00AA00389B71}";

// A null element counts as a missing attribute, so callers can pass the result of a failed lookup.
bool positiveAttribute(const TiXmlElement* element, const char* name, long long& value) {
    const char* text = element != nullptr ? element->Attribute(name) : nullptr;
    if (text == nullptr) return false;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    // The whole text has to be a number: "320" passes, while "320px", an empty text and "0" fail.
    // The upper limit also catches values that strtoll clamps on overflow.
    return end != text && *end == '\0' && value > 0 && value <= INT32_MAX;
}

}  // namespace

// The profile is written only on success. On failure it keeps its earlier contents and error holds
// the text to report.
bool readWMVProfileFile(const std::wstring& path, zesWMVProfile& profile, std::string& error) {
    std::string bytes;
    if (!readPackagedFile(path, bytes, 0)) {
        error = "ERROR : WMV : unable to read profile file";
        return false;
    }
    // What a profile that cannot be loaded answers (an invalid profile).
    error = "ERROR : WMV : unable to Load System Profile c00d0bc6";
    // The error text is already set at this point, so the failure returns below need no text of
    // their own; only success clears it.
    TiXmlDocument document;
    if (!parseXmlText(document, profileText(bytes))) return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::string(root->Value()) != "profile") return false;
    // The first video stream decides. Streams of other types are passed over, but a video stream
    // with a bad value fails the whole file instead of trying the next.
    for (const TiXmlElement* stream = root->FirstChildElement("streamconfig"); stream != nullptr;
         stream = stream->NextSiblingElement("streamconfig")) {
        const char* major = stream->Attribute("majortype");
        // The identifier is compared without regard to case, since its hexadecimal letters may be
        // written either way.
        if (major == nullptr || strcasecmp(major, kVideoMajorType) != 0) continue;
        long long bitRate = 0, width = 0, height = 0;
        // The handle carries a missing element through the chain as null, which positiveAttribute
        // then refuses, so no level needs its own test.
        const TiXmlElement* picture = TiXmlHandle(const_cast<TiXmlElement*>(stream))
                                          .FirstChildElement("wmmediatype")
                                          .FirstChildElement("videoinfoheader")
                                          .FirstChildElement("bitmapinfoheader")
                                          .ToElement();
        if (!positiveAttribute(stream, "bitrate", bitRate) || !positiveAttribute(picture, "biwidth", width) ||
            !positiveAttribute(picture, "biheight", height) || width > 16384 || height > 16384) {
            return false;
        }
        profile = {"", bitRate, static_cast<int>(width), static_cast<int>(height)};
        error.clear();
        return true;
    }
    return false;
}

zecVideoServiceWMV::zecVideoServiceWMV() : zecVideoService("Video WMV", "1.0", ZE_VIDEO_KIND_WMV) {}

zecVideoCapture* zecVideoServiceWMV::createCapture() {
    ZE_LOG_WARNING("INTERNAL ERROR : Videocapture WMV not supported.");
    return nullptr;
}

zecVideoSender* zecVideoServiceWMV::createSender() { return new zecVideoSenderWMV(); }

void zecVideoServiceWMV::resolveDevice(zecVideoCaptureConfig*) {
    ZE_LOG_WARNING("[VIDEO DEVICES]");
    ZE_LOG_WARNING("WMV Capture\n");
}

zecVideoService* createVideoServiceWMV() { return new zecVideoServiceWMV(); }

// Gathers what the writer thread uses, apart from the sender itself. Sender and thread hold it
// through shared pointers, so a thread that outlasts the wait in close still has a valid writer
// and queue.
struct zecVideoSenderWMV::zesOutput {
    zePlatform::zecVideoWriter writer;  // finishes the file when the last holder lets go
    zecVideoFrameQueue queue;
    zePlatform::zePixelLayout layout = zePlatform::zePixelLayout::Bgr24;
    int32_t waitMilliseconds = 40;  // one frame period
    // In the file's 100-nanosecond units; -1 until a frame has been written.
    int64_t lastWritten = -1;
    std::atomic<bool> ending{false};  // write what is queued, then end
    int32_t processor = 0;  // of the writer thread

    // The recording mix (not owned; forgotten at close) and one block of it.
    std::atomic<zecAudioCapture*> audio{nullptr};
    std::vector<int16_t> audioBlock;
    int32_t audioChannels = 1;
    int32_t audioRate = 44100;
    double audioWritten = 0.0;  // seconds: the end of the sound written
    double audioOffset = 0.0;   // added to the block times, which start again at each start of the mix

    // Set by the writer thread once it holds the output.
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;

    void markTaken() {
        std::lock_guard<std::mutex> lock(mutex);
        taken = true;
        changed.notify_all();
    }
    // The flag is tested under the mutex, so a thread that took the output before this call is
    // noticed as well and the wait ends at once.
    void waitTaken() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return taken; });
    }

    void reportDrops() {
        const int64_t dropped = queue.takeDropped();
        if (dropped > 0) {
            ZE_LOG_WARNING("Warning : WMV : %lld frames dropped, the writer fell behind",
                           static_cast<long long>(dropped));
        }
    }

    // Times are compared in whole milliseconds: after a frame at 400000 (40 ms), one at 409999 is
    // skipped and one at 410000 is written. A failed write leaves lastWritten alone, so the next
    // frame is measured against the last one that really went out.
    void write(const zesImage& frame) {
        // Two frames within one millisecond of the file's clock: the newer one is not written.
        if (lastWritten >= 0 && frame.time / 10000 <= lastWritten / 10000) return;
        if (!writer.writeFrame(frame.pixels(), layout, frame.width(), frame.height(), frame.time)) {
            ZE_LOG_WARNING("Warning : WMV : append new frame failed");
            return;
        }
        lastWritten = frame.time;
    }

    // One finished block of the mix a turn.
    void moveAudio() {
        // Read once into a local, because close can set the shared pointer to null between two
        // reads.
        zecAudioCapture* source = audio.load();
        if (source == nullptr || !source->hasBlock()) return;
        // Goes in as the buffer's capacity in bytes and is used afterwards as the number of bytes
        // delivered.
        int length = static_cast<int>(audioBlock.size() * sizeof(int16_t));
        double time = 0.0;
        if (!source->readBlock(audioBlock.data(), &length, &time)) {
            ZE_LOG_WARNING("Warning : WMV : getting last audio sample failed");
            return;
        }
        // A mix started again counts from 0: the sound goes on after what is written.
        if (time + audioOffset < audioWritten - 1e-6) audioOffset = audioWritten - time;
        const int frames = length / static_cast<int>(sizeof(int16_t)) / audioChannels;
        // For example, with 5.0 seconds written and a restarted mix reporting 0.0, the offset
        // becomes 5.0 and the block lands at 5.0; a following block at 0.1 lands at 5.1. The small
        // tolerance in the test keeps rounding from passing for a restart.
        const double at = time + audioOffset;
        if (!writer.writeAudio(audioBlock.data(), frames, static_cast<int64_t>(at * kHundredNanosecondsPerSecond))) {
            ZE_LOG_WARNING("Warning : WMV : append new audio sample failed");
            return;
        }
        // Moves the end on by the block's length: 1024 frames at 44100 per second add about 0.023
        // seconds.
        audioWritten = at + static_cast<double>(frames) / audioRate;
    }

    void writeQueued() {
        setCurrentThreadProcessor(processor);
        // Ending alone doesn't stop the loop: the queue has to be empty too, so frames accepted
        // before close still reach the file. Sound is no longer moved once ending is set.
        while (!ending || queue.queued() > 0) {
            if (!ending) moveAudio();
            // The wait is limited to about a frame period, so that sound keeps moving and ending
            // is noticed even when no frames arrive.
            const zesImage* frame = queue.waitFront(waitMilliseconds);
            reportDrops();
            if (frame == nullptr) continue;
            write(*frame);
            // The frame is removed only after it has been written, since the pointer from
            // waitFront refers to the queue's front entry.
            queue.popFront();
        }
        reportDrops();
    }
};

zecVideoSenderWMV::zecVideoSenderWMV() = default;

// Covers a sender deleted without close: the thread is ended while the members it was started with
// still exist.
zecVideoSenderWMV::~zecVideoSenderWMV() { close(); }

int32_t zecVideoSenderWMV::pendingFrames() const { return m_output ? m_output->queue.queued() : 0; }

// Once the output is gone, the answer comes from the count that close saved.
int64_t zecVideoSenderWMV::droppedFrames() const { return m_output ? m_output->queue.dropped() : m_dropped; }

zecAudioCapture* zecVideoSenderWMV::audioSource() const { return m_output ? m_output->audio.load() : nullptr; }

// Doesn't return: it throws the text as a std::string, after dropping the half-built output so
// that the sender counts as not open.
void zecVideoSenderWMV::failOpen(const std::string& text) {
    ZE_LOG_WARNING("%s", text.c_str());
    m_output.reset();
    throw text;
}

bool zecVideoSenderWMV::open(const zecVideoSenderConfig* config) {
    if (!zecVideoSender::open(config)) return false;
    const zecVideoSenderConfig& settings = *m_config;
    // A profile file takes the place of the named profile.
    zesWMVProfile profile = findWMVProfile(settings.wmvProfile);
    std::string profileError;
    if (!settings.wmvProfilePath.empty() && !readWMVProfileFile(settings.wmvProfilePath, profile, profileError)) {
        failOpen(profileError);
    }
    // Configured width and height count only as a pair. With 1280 x 0 and the default profile the
    // result is 320 x 240, not a mixture.
    const int width = settings.width > 0 && settings.height > 0 ? settings.width : profile.width;
    const int height = settings.width > 0 && settings.height > 0 ? settings.height : profile.height;
    m_bytesPerPixel = pixelFormatBitsPerPixel(settings.pixelFormat) / 8;
    m_output = std::make_shared<zesOutput>();
    zePlatform::zecVideoWriter& writer = m_output->writer;
    // The sound is the renderer's recording mix; without a renderer the file has none.
    zecAudioCapture* mix = settings.recordAudio && g_soundRenderer ? g_soundRenderer->getCaptureOutput() : nullptr;
    zePlatform::zesVideoWriterSettings written{width, height, settings.rate, profile.bitRate};
    if (mix != nullptr) {
        written.audioRate = mix->samplesPerSecond;
        written.audioChannels = mix->channels;
    }
    // Having a layout isn't enough: only formats of 3 or 4 bytes per pixel are taken, so GRAY8 is
    // refused. The writer is opened last, so a refused format never gets as far as opening the
    // output.
    if (!videoPixelLayout(settings.pixelFormat, m_output->layout) || (m_bytesPerPixel != 3 && m_bytesPerPixel != 4) ||
        !writer.open(resolvePath(settings.file), written)) {
        failOpen("ERROR : VideoSenderWMV : could not create instance of the encoder.");
    }
    // The queue, like m_resized below, takes its size from the opened writer instead of the
    // requested one, so that queued frames match what the writer reports.
    if (!m_output->queue.open(kQueuedFrames, writer.width(), writer.height(), CV_8UC(m_bytesPerPixel))) {
        failOpen("ERROR : VideoSenderWMV : could not allocate a sample.");
    }
    if (mix != nullptr) {
        if (mix->getBlockSize() <= 0 || mix->channels <= 0) {
            failOpen("ERROR : VideoSenderWMV : could not allocate an audio sample.");
        }
        // The block size is in bytes and the buffer in 16-bit samples: 4096 bytes make 2048
        // samples, for all channels together.
        m_output->audioBlock.assign(static_cast<size_t>(mix->getBlockSize()) / sizeof(int16_t), 0);
        m_output->audioChannels = mix->channels;
        m_output->audioRate = mix->samplesPerSecond;
        m_output->audio = mix;
    }
    m_output->processor = settings.cpu;
    m_resized.create(writer.height(), writer.width(), CV_8UC(m_bytesPerPixel));
    m_frameBytes = writer.width() * writer.height() * m_bytesPerPixel;
    m_framePeriod = 1.0 / settings.rate;
    // At 30 frames per second this gives 33 ms. The minimum of 1 keeps the wait from becoming 0 at
    // rates above 1000.
    m_output->waitMilliseconds = std::max(1, static_cast<int32_t>(m_framePeriod * 1000.0));
    // Counting starts at open, so isFrameDue first answers true one frame period later.
    m_lastDue = secondsSinceInit();
    m_firstKnown = false;
    return true;
}

bool zecVideoSenderWMV::openAlternate(const zecVideoSenderConfig* config) { return open(config); }

// Does nothing before a successful open or while already started. After a stop it resumes the same
// file.
void zecVideoSenderWMV::start(int32_t) {
    zecMutexLock lock(m_pushLock);
    if (!m_output || !m_output->writer.isOpen() || m_started) return;
    if (m_pauseStart != 0) {
        // Adds the length of the stop just ended to the total that pushFrame subtracts, so the
        // recording shows no gap.
        m_pausedTotal += currentTick() - m_pauseStart;
        m_pauseStart = 0;
    }
    m_config->active = 1;
    m_recording = true;
    m_started = true;
    if (zecAudioCapture* mix = m_output->audio.load()) mix->start();
    if (!m_threadStarted) {
        setPriority(m_config->priority);
        // Has to be set before the thread is launched, because run reads it first. If the launch
        // fails it is dropped again, leaving close no thread to wait for.
        m_threadOutput = m_output;
        m_threadStarted = resume();
        if (!m_threadStarted) m_threadOutput.reset();
    }
}

// Pauses only: the writer thread lives on and still writes what is queued. The file is finished
// through close.
void zecVideoSenderWMV::stop() {
    zecMutexLock lock(m_pushLock);
    if (!m_started) return;
    m_started = false;
    m_recording = false;
    m_config->active = 0;
    if (zecAudioCapture* mix = m_output ? m_output->audio.load() : nullptr) mix->stop();
    // Stopped time matters only once a first frame has fixed the origin; an earlier pause would
    // otherwise be subtracted from times that never contained it.
    if (m_firstKnown) m_pauseStart = currentTick();
}

void zecVideoSenderWMV::close() {
    std::shared_ptr<zesOutput> output;
    {
        // A frame being pushed is queued first; none is pushed after.
        zecMutexLock lock(m_pushLock);
        m_started = false;
        // With m_output emptied under the lock, a later pushFrame or start finds nothing to work
        // on, while the local pointer keeps the output alive for the steps below.
        output = std::move(m_output);
        m_resized.release();
    }
    m_recording = false;
    if (m_config) m_config->active = 0;
    if (output) {
        m_dropped = output->queue.dropped();
        // The mix is detached before ending is set, and stopped here since the output no longer
        // refers to it.
        if (zecAudioCapture* mix = output->audio.exchange(nullptr)) mix->stop();
        output->ending = true;
    }
    // A running thread takes its output first thing: it is not let go before.
    if (m_threadOutput && isAlive()) m_threadOutput->waitTaken();
    // The writer thread writes what is queued, then ends. One not done in
    // time keeps the output and finishes the file itself.
    zecThreadUtil::stop(2000);
    // Lets go of the sender's second reference; the local one goes on return. If the thread has
    // ended by then, the writer is destroyed and the file finished.
    m_threadOutput.reset();
}

void zecVideoSenderWMV::pushFrame(zesImage* frame) {
    zecMutexLock lock(m_pushLock);
    if (!m_started || !m_output || frame == nullptr || frame->pixels() == nullptr) return;
    // Both the declared format and the actual channel count have to match the configured pixel
    // size, since the queue was allocated for that one type. Other frames are dropped silently.
    if (pixelFormatBitsPerPixel(frame->format) / 8 != m_bytesPerPixel || frame->image.channels() != m_bytesPerPixel) {
        return;
    }
    // Sample times count from the first frame, less the time spent stopped.
    if (!m_firstKnown) {
        m_firstTime = frame->time;
        m_firstKnown = true;
    }
    zesImage staged;
    if (frame->width() == m_resized.cols && frame->height() == m_resized.rows) {
        staged.adopt(frame->image);
    } else {
        cv::resize(frame->image, m_resized, m_resized.size(), 0, 0, cv::INTER_LINEAR);
        staged.adopt(m_resized);
    }
    staged.format = frame->format;
    staged.frameNumber = frame->frameNumber;
    // The subtraction is done in ticks before the conversion. With a first frame at 10 s, 2 s
    // spent stopped and this frame at 15 s, the result is 3 s, or 30000000 units.
    staged.time =
        static_cast<int64_t>(ticksToSeconds(frame->time - m_pausedTotal - m_firstTime) * kHundredNanosecondsPerSecond);
    m_output->queue.put(staged);
}

// A true answer also moves the reference time, so ask once per frame. At 25 frames per second,
// with the last one due at 1.000, a call at 1.030 gives false and one at 1.041 true.
bool zecVideoSenderWMV::isFrameDue(double offsetSeconds) {
    const double due = secondsSinceInit() + offsetSeconds;
    if (due - m_lastDue < m_framePeriod) return false;
    m_lastDue = due;
    return true;
}

void zecVideoSenderWMV::run() {
    // From here on the thread uses only what it holds.
    const std::shared_ptr<zesOutput> output = m_threadOutput;
    // Releases a close that is waiting in waitTaken. The local pointer now keeps the output alive
    // even after close resets m_threadOutput.
    output->markTaken();
    output->writeQueued();
}

}  // namespace ZE
