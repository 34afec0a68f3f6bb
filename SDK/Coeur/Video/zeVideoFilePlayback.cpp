// The file side of zecVideoDeviceCapture: opening a video file or an image
// sequence, streaming it at its rate, and reading it on request.

#include <algorithm>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/Package/zePkgGrip.h"
#include "Coeur/Platform/zePlatformMediaSound.h"
#include "Coeur/Platform/zePlatformThread.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/Sound/zeSoundStream.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceCapture.h"
#include "Coeur/Video/zeVideoPixelLayout.h"

namespace ZE {

namespace {

// Whether the file on disk is a packed file (its bytes begin with the grip marker).
bool isPackedOnDisk(const std::wstring& path) {
    // The buffer has exactly the marker's size, so a file shorter than the marker fails the count
    // test below and is treated as not packed.
    char head[zenPkg::zenPkgGrip::kGripMarkerSize] = {};
    uint64_t count = 0;
    return readFileHead(path, head, sizeof(head), &count) == 0 && count == sizeof(head) &&
           zenPkg::zenPkgGrip::identifyPackageMarker(std::string_view(head, sizeof(head)));
}

// A video file's sound track as a stream of the sound renderer.
class zecVideoSoundTrack : public zecSoundStream {
public:
    // Takes over the reader, which lives as long as the sound's stream does.
    explicit zecVideoSoundTrack(std::unique_ptr<zePlatform::zecMediaSoundReader> reader)
        : m_reader(std::move(reader)) {}
    int frequency() const override { return m_reader->rate(); }
    int channels() const override { return m_reader->channels(); }
    int read(char* buffer, int bytes) override {
        // One frame is a 16-bit sample for each channel: stereo makes 4 bytes, so a request for
        // 4096 bytes reads 1024 frames. A negative result passes on unscaled, so the renderer can
        // tell it from a byte count.
        const int frame = 2 * m_reader->channels();
        const int frames = m_reader->read(reinterpret_cast<int16_t*>(buffer), bytes / frame);
        return frames < 0 ? frames : frames * frame;
    }
    bool seek(double seconds) override { return m_reader->seek(seconds); }
    double tell() const override { return m_reader->position(); }

private:
    std::unique_ptr<zePlatform::zecMediaSoundReader> m_reader;
};

// What writeFileFrame needs, passed through the untyped user pointer of deliverSample. The reader
// is borrowed, and stream() holds m_readerLock while the target is in use.
struct zesPullTarget {
    zePlatform::zecMediaReader* reader;
    int64_t position;
    zePlatform::zePixelLayout layout;
};

// The size is tested before decoding because readFrame is not told how large the buffer is. False
// means that nothing usable was written.
bool writeFileFrame(void* user, uint8_t* pixels, size_t, size_t bytes) {
    const auto* target = static_cast<const zesPullTarget*>(user);
    const size_t needed =
        zePlatform::pixelLayoutFrameBytes(target->layout, target->reader->width(), target->reader->height());
    return bytes >= needed && target->reader->readFrame(target->position, target->layout, pixels);
}

}  // namespace

// Picks one of three sources: bytes loaded whole from an archive or packed file, an image sequence
// when the name holds a '%', or a path or URL read directly. A sequence gets no sound track. On
// failure m_reader is null again, the state that setRate, isAtEnd and rewindAtEnd test for.
bool zecVideoDeviceCapture::openReader(const std::wstring& file) {
    m_reader = std::make_unique<zePlatform::zecMediaReader>();
    const std::string name = wideToUtf8(file);
    std::wstring archive, entry;
    const bool inArchive = splitArchivePath(file, nullptr, &archive, &entry);
    bool opened;
    if (inArchive || isPackedOnDisk(file)) {
        // Shared because the picture reader and the sound reader each read the same bytes through
        // a source of their own, and either may be destroyed first.
        auto bytes = std::make_shared<std::string>();
        if (!readPackagedFile(file, *bytes, ZE_PKG_FILE_DAT)) {
            ZE_LOG_ERROR("Cannot open file: %s", name.c_str());
            opened = false;
        } else {
            opened = m_reader->openStream(std::make_unique<zePlatform::zecMemoryByteSource>(bytes), name);
            if (opened) openSoundTrack(name, bytes);
        }
    } else if (file.find(L'%') != std::wstring::npos) {
        opened = m_reader->openSequence(resolvePath(file));
    } else {
        const std::string path = file.find(L"://") != std::wstring::npos ? name : resolvePath(file);
        opened = m_reader->openFile(path);
        if (opened) openSoundTrack(path);
    }
    if (!opened) m_reader.reset();
    return opened;
}

// The sound track, when the file has one and a sound renderer plays: a stream of the renderer.
// The file is read from the path, or from its bytes when it lies in an archive or packed file.
void zecVideoDeviceCapture::openSoundTrack(const std::string& path, std::shared_ptr<const std::string> bytes) {
    // An earlier track goes first, so at most one sound belongs to the capture. Each early return
    // below leaves m_sound null and the pictures play silently; openReader does not count that as
    // a failure.
    closeSoundTrack();
    if (g_soundRenderer == nullptr || !g_soundRenderer->isInitialized()) return;
    auto reader = std::make_unique<zePlatform::zecMediaSoundReader>();
    const bool opened =
        bytes != nullptr
            ? reader->openStream(std::make_unique<zePlatform::zecMemoryByteSource>(std::move(bytes)), path)
            : reader->openFile(path);
    if (!opened) return;
    m_sound = g_soundRenderer->createSound(L"", L"", true);
    if (m_sound != nullptr) m_sound->setStream(std::make_unique<zecVideoSoundTrack>(std::move(reader)));
}

void zecVideoDeviceCapture::closeSoundTrack() {
    if (m_sound != nullptr) destroySound(m_sound);
    m_sound = nullptr;
}

// Works on a copy, so the caller's configuration keeps its values. A failure after the reader is
// open has to undo both the reader and the sound track.
bool zecVideoDeviceCapture::openFile(const zecVideoCaptureConfig* wanted) {
    if (wanted == nullptr || wanted->file.empty()) return false;
    if (!openReader(wanted->file)) {
        setLastError("Cannot open the video file");
        return false;
    }
    // The file decides the size and rate; the capture delivers the format asked for when it can.
    zecVideoCaptureConfig adjusted(*wanted);
    adjusted.width = m_reader->width();
    adjusted.height = m_reader->height();
    // A reader that reports no rate, as a still image may, leaves the configured rate in force.
    if (m_reader->rate() > 0.0) adjusted.rate = static_cast<float>(m_reader->rate());
    adjusted.pixelFormat = deliverablePixelFormat(adjusted.pixelFormat);
    // At least one frame is assumed even if the reader reports none, which keeps the modulo in
    // getFrame from dividing by zero.
    m_frameCount = std::max<int64_t>(1, m_reader->frameCount());
    // Interlaced positions count fields: 100 frames become 200.
    adjusted.frameCount = adjusted.interlaced != 0 ? 2 * m_frameCount : m_frameCount;
    if (!zecVideoCapture::openFile(&adjusted)) {
        m_reader.reset();
        closeSoundTrack();
        return false;
    }
    videoPixelLayout(config().pixelFormat, m_layout);
    // A delay of 0 selects reading on request through getFrame. The layout has to be set before
    // preload, which sizes its pixels by it.
    m_pullMode = config().delay == 0;
    m_nextPosition = 0;
    m_lastPulled = -1;
    if (m_pullMode && !preload()) {
        close();
        return false;
    }
    return true;
}

// Decodes the whole file when it fits the configured buffers, otherwise allocates one holder that
// getFrame refills. With 6 buffers, a clip of 6 frames gets 6 decoded holders and one of 7 frames
// gets a single empty one.
bool zecVideoDeviceCapture::preload() {
    const size_t bytes = zePlatform::pixelLayoutFrameBytes(m_layout, m_reader->width(), m_reader->height());
    const bool whole = m_frameCount <= config().frameBuffers;
    m_pulled.assign(whole ? static_cast<size_t>(m_frameCount) : 1, zesImage());
    for (size_t i = 0; i < m_pulled.size(); ++i) {
        zesImage& frame = m_pulled[i];
        frame.format = config().pixelFormat;
        frame.resetHeader(m_reader->width(), m_reader->height());
        if (!frame.allocatePixels(bytes, 0)) return false;
        frame.fieldKind = config().interlaced != 0 ? 1 : 3;
        if (whole) {
            if (!m_reader->readFrame(static_cast<int64_t>(i), m_layout, frame.pixels())) return false;
            m_lastPulled = static_cast<int64_t>(i);
        }
    }
    return true;
}

// Keeps the time, from which getFrame works out the position when it is asked for a negative one.
zesImage* zecVideoDeviceCapture::selectFrame(int64_t time) {
    m_lastRequest = time;
    return zecVideoCapture::selectFrame(time);
}

// In pull mode the position is a field number when interlaced, else a frame number. A negative one
// stands for the time last given to selectFrame, and one outside the file yields null.
zesImage* zecVideoDeviceCapture::getFrame(int64_t position) {
    if (!isPullMode()) return zecVideoCapture::getFrame(position);
    const bool interlaced = config().interlaced != 0;
    const int64_t count = interlaced ? 2 * m_frameCount : m_frameCount;
    if (position < 0) {
        int64_t periods = ticksToPeriods(m_lastRequest) - m_startClock;
        // The remainder is made non-negative, since % keeps the sign in C++: with a count of 10,
        // -3 periods become 7.
        if (m_rewind) periods = ((periods % count) + count) % count;
        position = m_startFrame + periods;
    }
    // A still picture answers every position, so it never runs out.
    if (m_frameCount == 1) position = 0;
    if (position >= count || position < 0) return nullptr;
    // Two fields share a frame: positions 6 and 7 both read frame 3.
    const int64_t frame = interlaced ? position / 2 : position;
    zesImage* holder;
    if (m_frameCount <= static_cast<int64_t>(m_pulled.size())) {
        holder = &m_pulled[static_cast<size_t>(frame)];
    } else {
        holder = &m_pulled.front();
        // Asking again for the frame already in the single holder, as the second field does, costs
        // no decoding. A different frame overwrites the pixels that earlier callers still point
        // to.
        if (frame != m_lastPulled) {
            if (!m_reader->readFrame(frame, m_layout, holder->pixels())) return nullptr;
            m_lastPulled = frame;
        }
    }
    // Set before stampPulled, which derives the frame number from it.
    m_frameCounter = frame;
    stampPulled(*holder, position);
    return holder;
}

// Both fields of a frame use one image, so the second request changes the stamps seen through the
// first pointer. Position 7 has frame counter 3 and gets number 2 * 3 + 1 = 7.
void zecVideoDeviceCapture::stampPulled(zesImage& frame, int64_t position) {
    frame.time = currentTick();
    const int32_t interlaced = config().interlaced;
    if (interlaced == 0) {
        frame.frameNumber = m_frameCounter;
        frame.fieldKind = 3;
        return;
    }
    const bool even = position % 2 == 0;
    frame.frameNumber = 2 * m_frameCounter + (even ? 0 : 1);
    // The two interlaced modes differ only in which field kind comes first: mode 1 gives kinds 1,
    // 2 and mode 2 gives 2, 1.
    if (interlaced == 1) frame.fieldKind = even ? 1 : 2;
    if (interlaced == 2) frame.fieldKind = even ? 2 : 1;
}

// The thread's loop. Past the last frame it keeps waiting period by period instead of ending, so
// rewindAtEnd can set it going again merely by resetting m_nextPosition.
void zecVideoDeviceCapture::stream() {
    zePlatform::setCurrentThreadName("zeVideoFile");
    const double rate = config().rate > 0.0f ? config().rate : 25.0;
    double due = secondsSinceStart();
    bool failing = false;  // the last frame did not decode: the run of failures is logged once
    while (!m_streamStop) {
        const int64_t position = m_nextPosition;
        if (position < m_frameCount) {
            // Held through decoding and the advance of the position, so a rewind cannot fall
            // between them.
            std::lock_guard<std::mutex> hold(m_readerLock);
            zesPullTarget target = {m_reader.get(), position, m_layout};
            if (m_sampleCount == 0) tuneDeliveringThread();
            const zesImage* delivered =
                deliverSample(m_reader->width(), m_reader->height(), config().pixelFormat, writeFileFrame, &target);
            const bool pushed = delivered != nullptr;
            if (pushed) record(*delivered);
            if (!pushed && !failing)
                ZE_LOG_ERROR("Cannot decode the video file %s from frame %lld on", wideToUtf8(config().file).c_str(),
                             static_cast<long long>(position));
            failing = !pushed;
            // A frame that could not be delivered is passed over too, not tried again.
            if (m_nextPosition == position) m_nextPosition = position + 1;  // unless rewound meanwhile
        }
        // The next frame is due one period (at the playback rate) after this one.
        due += 1.0 / (rate * std::max(m_rateFactor.load(), 0.01));
        // Sleeps at most 11 ms at a time, so stopStreaming is not kept waiting through a long
        // period. At 25 frames a second and the least factor, 0.01, a period lasts 4 seconds.
        for (double now = secondsSinceStart(); now < due && !m_streamStop; now = secondsSinceStart()) {
            zePlatform::sleepFor(static_cast<uint32_t>(std::min(10.0, (due - now) * 1000.0)) + 1);
        }
        if (secondsSinceStart() > due + 1.0) due = secondsSinceStart();  // a long stall does not make a burst
    }
}

// Returns only when the thread has ended, after which it no longer uses the reader. Without a
// running thread nothing changes.
void zecVideoDeviceCapture::stopStreaming() {
    if (!m_streaming.joinable()) return;
    m_streamStop = true;
    m_streaming.join();
}

void zecVideoDeviceCapture::setRate(double factor) {
    if (m_reader == nullptr) return;
    if (m_pullMode) {
        setLastError("The rate of a file read on request cannot change");
        return;
    }
    // Zero or a negative factor keeps the former rate.
    if (factor <= 0.0) return;
    m_rateFactor = factor;
    // The pitch follows the factor so that the sound keeps pace with the pictures.
    if (m_sound != nullptr) m_sound->setPitch(static_cast<float>(factor));
}

bool zecVideoDeviceCapture::isAtEnd() {
    if (m_reader == nullptr) return false;
    if (m_pullMode) return m_lastPulled >= m_frameCount - 1;
    return m_nextPosition >= m_frameCount;
}

// The wish to rewind is noted even when false is returned; in pull mode that is all it takes, as
// getFrame then wraps the position. True means a streamed file had run out and starts over, which
// rewindVideoCaptureGroup uses to restart the group.
bool zecVideoDeviceCapture::rewindAtEnd() {
    m_rewind = true;
    if (m_reader == nullptr || m_pullMode || m_nextPosition < m_frameCount) return false;
    std::lock_guard<std::mutex> hold(m_readerLock);
    m_nextPosition = 0;
    m_frameCounter = -1;
    // The sound starts again with the pictures.
    if (m_sound != nullptr) {
        m_sound->stop();
        m_sound->play();
    }
    return true;
}

}  // namespace ZE
