/*
 * Opens a camera for a capture configuration, hands on its frames, and runs the start, stop,
 * recording and closing of camera and file captures. openDevice adjusts a copy of the
 * configuration, picks a camera format and starts the camera; frames then reach onCameraFrame,
 * which drops them while the capture is not capturing and otherwise sends them through
 * deliverSample to record. start, stop and isPaused branch on whether m_reader or m_camera is set.
 * The recording is shared by the delivering thread and the owner, so m_recordLock guards it.
 */
#include "Coeur/Video/zeVideoDeviceCapture.h"

#include <algorithm>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Sound/zeALSound.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoPixelLayout.h"

namespace ZE {

namespace {

// The camera format that delivers a pixel format without conversion.
std::string cameraFormatFor(const std::string& pixelFormat) {
    if (pixelFormat == "RGB32" || pixelFormat == "BGR32" || pixelFormat == "ARGB32") return "RGB32";
    if (pixelFormat == "RGB565" || pixelFormat == "BGR565") return "RGB565";
    if (pixelFormat == "UYVY422") return "UYVY";
    if (pixelFormat == "YUY2" || pixelFormat == "YUYV422") return "YUY2";
    if (pixelFormat == "YV12" || pixelFormat == "I420") return "I420";
    if (pixelFormat == "MJPG") return "MJPG";
    // The fallback for every other name. It is only a preference: chooseCameraFormat also tries
    // the camera's other formats of the wanted size.
    return "RGB24";
}

// The search is case-sensitive, so the capital fragments of openDevice match only names already in
// upper case.
bool nameHolds(const std::string& name, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        if (name.find(part) != std::string::npos) return true;
    }
    return false;
}

// The writer handed to deliverSample; user is the camera frame itself. A buffer too small for all
// rows is refused before anything is written: 480 rows of 1920 bytes need 921600.
bool writeCameraFrame(void* user, uint8_t* pixels, size_t rowStep, size_t bytes) {
    const auto* frame = static_cast<const zePlatform::zecCameraFrame*>(user);
    return bytes >= rowStep * static_cast<size_t>(frame->height()) && frame->writeTo(pixels, rowStep);
}

}  // namespace

zecVideoDeviceCapture::zecVideoDeviceCapture(zecVideoDeviceService& service) : m_service(service) {}

// Inside a destructor this runs this class's close while the members still exist, so the camera,
// whose frame callback holds this, goes first.
zecVideoDeviceCapture::~zecVideoDeviceCapture() { close(); }

bool zecVideoDeviceCapture::openDevice(const zecVideoCaptureConfig* wanted) {
    if (wanted == nullptr) return false;
    // The device rules below change only this copy; the caller's configuration stays as it was.
    zecVideoCaptureConfig adjusted(*wanted);
    const std::vector<std::string>& names = m_service.deviceNames();
    if (adjusted.deviceNumber >= 0 && adjusted.deviceNumber < static_cast<int32_t>(names.size())) {
        const std::string& name = names[static_cast<size_t>(adjusted.deviceNumber)];
        adjusted.friendlyName = name;
        if (nameHolds(name, {"LABTEC", "LOGITECH", "LOGICOOL", "QUICKCAM", "QCAM"})) {
            adjusted.pixelFormat = pixelFormatFromName("RGB32");
            ZE_LOG_WARNING("%s", poolText("WARN_VIDDSFORCEDTORGB32"));
        }
        // With pause at 0, stop leaves the camera streaming and onCameraFrame discards the frames.
        if (nameHolds(name, {"DECKLINK"})) {
            adjusted.pause = 0;
            ZE_LOG_WARNING("%s", poolText("WARN_VIDDSPAUSEDISABLED"));
        }
    }
    // Comes after the name rules so that a forced RGB32 is also turned into a format that can be
    // delivered.
    adjusted.pixelFormat = deliverablePixelFormat(adjusted.pixelFormat);
    if (!zecVideoCapture::openDevice(&adjusted)) return false;
    videoPixelLayout(config().pixelFormat, m_layout);

    const std::vector<zePlatform::zesCameraDevice> cameras = zePlatform::enumerateCameras(m_service.deviceFolder());
    const int32_t number = config().deviceNumber;
    if (number >= static_cast<int32_t>(cameras.size())) {
        setLastError("No such video device");
        close();
        return false;
    }
    zePlatform::zesCameraRequest request;
    if (!chooseCameraFormat(cameras[static_cast<size_t>(number)], request)) {
        close();
        return false;
    }
    // The camera streams from here on, before start is called; m_cameraStreaming tells start not
    // to launch it a second time.
    if (!m_camera->start([this](const zePlatform::zecCameraFrame& frame) { onCameraFrame(frame); })) {
        setLastError("The video device does not stream");
        close();
        return false;
    }
    m_cameraStreaming = true;
    return true;
}

// Fills the request and opens the camera with the first format it accepts. On failure m_camera
// stays set but unopened, and openDevice releases it through close.
bool zecVideoDeviceCapture::chooseCameraFormat(const zePlatform::zesCameraDevice& camera,
                                               zePlatform::zesCameraRequest& request) {
    const zecVideoCaptureConfig& settings = config();
    request.path = camera.path;
    request.width = settings.width;
    request.height = settings.height;
    request.rate = settings.rate;
    request.layout = m_layout;
    // Interlaced captures need half as many camera buffers, but never fewer than two: 8 frame
    // buffers give 4, and 3 give 1, raised to 2.
    request.bufferCount = std::max(2, settings.frameBuffers / (settings.interlaced != 0 ? 2 : 1));
    request.input = settings.input;
    // The format that needs no conversion first, then every other one of that size.
    std::vector<uint32_t> candidates;
    const uint32_t wanted = zePlatform::cameraFormatOfName(cameraFormatFor(pixelFormatName(settings.pixelFormat)));
    for (const zePlatform::zesCameraFormat& format : camera.formats) {
        if (!zePlatform::cameraFormatOffers(format, settings.width, settings.height)) continue;
        if (format.fourcc == wanted) {
            // With YUY2 wanted, a camera listing MJPG, YUY2, RGB24 is tried as YUY2, MJPG, RGB24.
            candidates.insert(candidates.begin(), format.fourcc);
        } else {
            candidates.push_back(format.fourcc);
        }
    }
    m_camera = std::make_unique<zePlatform::zecCamera>();
    for (uint32_t fourcc : candidates) {
        request.fourcc = fourcc;
        if (m_camera->open(request)) return true;
    }
    setLastError("The video device keeps another picture size");
    return false;
}

void zecVideoDeviceCapture::onCameraFrame(const zePlatform::zecCameraFrame& frame) {
    if (!isCapturing()) return;
    if (m_sampleCount == 0) tuneDeliveringThread();
    // A null result means there is no image to record. The const_cast only fits the untyped user
    // parameter; writeCameraFrame casts back to const.
    if (const zesImage* delivered = deliverSample(frame.width(), frame.height(), config().pixelFormat,
                                                  writeCameraFrame, const_cast<zePlatform::zecCameraFrame*>(&frame)))
        record(*delivered);
}

// The settings apply to the calling thread, so this has to run on the thread that delivers frames.
// An affinity mask of 0 leaves the affinity alone.
void zecVideoDeviceCapture::tuneDeliveringThread() {
    const zecVideoCaptureConfig& settings = config();
    setCurrentThreadPriority(settings.priority);
    setCurrentThreadProcessor(settings.cpu);
    if (settings.affinityMask != 0) setCurrentThreadAffinityMask(static_cast<uint32_t>(settings.affinityMask));
}

// Does nothing without save mode, without a source that pushes frames (a file in pull mode has
// none), or while a recording runs. The file is opened before the lock is taken, so delivery does
// not wait for it and the failure path can call close, which takes the same lock.
void zecVideoDeviceCapture::startRecording(const std::wstring& fileName) {
    if (config().saveMode == 0 || (m_camera == nullptr && (m_reader == nullptr || m_pullMode)) || isRecording()) return;
    zePlatform::zesVideoWriterSettings settings;
    settings.width = m_camera != nullptr ? m_camera->width() : m_reader->width();
    settings.height = m_camera != nullptr ? m_camera->height() : m_reader->height();
    settings.rate = config().rate > 0.0f ? config().rate : 25.0;
    settings.form = zePlatform::zeVideoFileForm::AviMjpeg;
    auto writer = std::make_unique<zePlatform::zecVideoWriter>();
    const std::string path = wideToUtf8(fileName);
    if (!writer->open(path, settings)) {
        const std::string text = "Cannot record the video to " + path;
        setLastError(text.c_str());
        close();
        return;
    }
    // The writer, path and times change together under the lock, so record never sees a new writer
    // with the old start time.
    std::lock_guard<std::mutex> hold(m_recordLock);
    m_recording = std::move(writer);
    m_recordPath = path;
    m_recordStart = secondsSinceStart();
    m_lastRecorded = -1;
}

// Takes the writer out under the lock and finishes the file after releasing it. A failure calls
// close, whose endRecording locks m_recordLock again; holding it here would deadlock.
void zecVideoDeviceCapture::stopRecording() {
    std::unique_ptr<zePlatform::zecVideoWriter> writer;
    {
        std::lock_guard<std::mutex> hold(m_recordLock);
        writer = std::move(m_recording);
    }
    if (writer == nullptr || writer->close()) return;
    const std::string text = "Cannot finish the video " + m_recordPath;
    setLastError(text.c_str());
    close();
}

bool zecVideoDeviceCapture::isRecording() {
    std::lock_guard<std::mutex> hold(m_recordLock);
    return m_recording != nullptr;
}

// Times count in units of 100 ns from m_recordStart, so 10000 is one millisecond: after a frame at
// 50000, one arriving at 52000 is written at 60000.
void zecVideoDeviceCapture::record(const zesImage& frame) {
    std::lock_guard<std::mutex> hold(m_recordLock);
    if (m_recording == nullptr) return;
    // One millisecond at least between frames: the file's times only go forward.
    const int64_t time = std::max(static_cast<int64_t>((secondsSinceStart() - m_recordStart) * 1e7),
                                  m_lastRecorded + 10000);
    // A failed write ends only the recording; the capture goes on. Calling close here would lock
    // m_recordLock a second time.
    if (!m_recording->writeFrame(frame.pixels(), m_layout, frame.width(), frame.height(), time)) {
        ZE_LOG_ERROR("The recording to %s stops: a frame cannot be written", m_recordPath.c_str());
        m_recording->close();
        m_recording.reset();
        return;
    }
    m_lastRecorded = time;
}

// The ending used by close. Unlike stopRecording it only logs a failure, since calling close again
// would recurse.
void zecVideoDeviceCapture::endRecording() {
    std::lock_guard<std::mutex> hold(m_recordLock);
    if (m_recording != nullptr && !m_recording->close())
        ZE_LOG_ERROR("Cannot finish the video %s", m_recordPath.c_str());
    m_recording.reset();
}

void zecVideoDeviceCapture::start(int32_t startFrame) {
    if (m_reader != nullptr) {
        // A file in pull mode gets no thread, and a repeated start while capturing leaves the
        // running one alone.
        if (!isCapturing() && !m_pullMode) {
            if (startFrame >= 0 && startFrame < m_frameCount) {
                // Two interlaced fields share one file frame: start frame 10 gives position 5 and
                // counter 4. A start frame out of range, such as -1, keeps the position, so
                // streaming resumes where it was.
                const int64_t frame = config().interlaced != 0 ? startFrame / 2 : startFrame;
                m_nextPosition = frame;
                m_frameCounter = frame - 1;
            }
            // Has to be cleared before the thread exists, or the new thread could see the stop
            // request of the previous run.
            m_streamStop = false;
            m_sampleCount = 0;
            m_streaming = std::thread([this] { stream(); });
        }
        // The sound follows the same start frame: frame 100 at rate 25 begins at 4 seconds, or at
        // 2 when interlaced.
        if (m_sound != nullptr && !isCapturing()) {
            if (startFrame >= 0 && startFrame < m_frameCount && config().rate > 0.0f) {
                m_sound->setTime(static_cast<float>((config().interlaced != 0 ? startFrame / 2 : startFrame) /
                                                    config().rate));
            }
            m_sound->play();
        }
    } else if (m_camera != nullptr) {
        if (!isCapturing()) m_sampleCount = 0;  // a restart: the next frame tunes the thread again
        if (!m_cameraStreaming)
            m_cameraStreaming =
                m_camera->start([this](const zePlatform::zecCameraFrame& frame) { onCameraFrame(frame); });
    }
    setCapturing(true);
    // Runs on every call, so even a repeated start sets the clock and start frame anew.
    m_startClock = ticksToPeriods(currentTick());
    m_startFrame = startFrame < 0 ? 0 : startFrame;
}

void zecVideoDeviceCapture::stop() {
    if (!isCapturing()) return;
    setCapturing(false);
    if (m_reader != nullptr) {
        // The sound is paused, not closed, so a later start can resume it.
        stopStreaming();
        if (m_sound != nullptr) m_sound->pause();
    } else if (m_camera != nullptr && config().pause != 0) {
        m_camera->stop();
        m_cameraStreaming = false;
    }
}

// A camera counts as paused only when its stream is halted; one stopped with pause at 0 still
// streams and answers false.
bool zecVideoDeviceCapture::isPaused() {
    if (m_reader != nullptr) return !isCapturing();
    return m_camera != nullptr && !m_cameraStreaming;
}

// Capturing is switched off first so that late camera frames are dropped. The streaming thread is
// stopped before the reader it uses is destroyed, and the frame sources go before the recording
// they feed.
void zecVideoDeviceCapture::close() {
    setCapturing(false);
    stopStreaming();
    m_camera.reset();
    endRecording();
    closeSoundTrack();
    m_cameraStreaming = false;
    m_reader.reset();
    m_pulled.clear();
    m_lastPulled = -1;
    zecVideoCapture::close();
}

}  // namespace ZE
