#include "Coeur/Video/zeVideoSenderWMV.h"

#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoPixelLayout.h"

namespace ZE {

namespace {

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
const size_t kDefaultProfile = 8;  // WMProfile_V80_384Video

const int64_t kHundredNanosecondsPerSecond = 10000000;

}  // namespace

const zesWMVProfile& findWMVProfile(const std::string& name) {
    for (const zesWMVProfile& profile : kProfiles) {
        if (name == profile.name) return profile;
    }
    return kProfiles[kDefaultProfile];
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

zecVideoSenderWMV::zecVideoSenderWMV() = default;

zecVideoSenderWMV::~zecVideoSenderWMV() { close(); }

void zecVideoSenderWMV::failOpen(const std::string& text) {
    ZE_LOG_WARNING("%s", text.c_str());
    m_writer.close();
    m_queue.close();
    throw text;
}

bool zecVideoSenderWMV::open(const zecVideoSenderConfig* config) {
    if (!zecVideoSender::open(config)) return false;
    const zecVideoSenderConfig& settings = *m_config;
    const zesWMVProfile& profile = findWMVProfile(settings.wmvProfile);
    const int width = settings.width > 0 && settings.height > 0 ? settings.width : profile.width;
    const int height = settings.width > 0 && settings.height > 0 ? settings.height : profile.height;
    m_bytesPerPixel = pixelFormatBitsPerPixel(settings.pixelFormat) / 8;
    if (!videoPixelLayout(settings.pixelFormat, m_layout) || (m_bytesPerPixel != 3 && m_bytesPerPixel != 4) ||
        !m_writer.open(resolvePath(settings.file), {width, height, settings.rate, profile.bitRate})) {
        failOpen("ERROR : VideoSenderWMV : could not create instance of the encoder.");
    }
    if (!m_queue.open(kQueuedFrames, m_writer.width(), m_writer.height(), CV_8UC(m_bytesPerPixel))) {
        failOpen("ERROR : VideoSenderWMV : could not allocate a sample.");
    }
    m_resized.create(m_writer.height(), m_writer.width(), CV_8UC(m_bytesPerPixel));
    m_frameBytes = m_writer.width() * m_writer.height() * m_bytesPerPixel;
    m_framePeriod = 1.0 / settings.rate;
    m_lastDue = secondsSinceInit();
    m_firstKnown = false;
    m_lastWritten = -1;
    return true;
}

bool zecVideoSenderWMV::openAlternate(const zecVideoSenderConfig* config) { return open(config); }

void zecVideoSenderWMV::start(int32_t) {
    if (!m_writer.isOpen() || m_started) return;
    if (m_pauseStart != 0) {
        m_pausedTotal += currentTick() - m_pauseStart;
        m_pauseStart = 0;
    }
    m_config->active = 1;
    m_recording = true;
    m_started = true;
    if (!m_threadStarted) {
        setPriority(m_config->priority);
        m_threadStarted = resume();
    }
}

void zecVideoSenderWMV::stop() {
    if (!m_started) return;
    m_started = false;
    m_recording = false;
    m_config->active = 0;
    if (m_firstKnown) m_pauseStart = currentTick();
}

void zecVideoSenderWMV::close() {
    m_started = false;
    m_recording = false;
    if (m_config) m_config->active = 0;
    // The writer thread writes what is queued, then ends.
    zecThreadUtil::stop(2000);
    m_queue.close();
    m_writer.close();
    m_resized.release();
}

void zecVideoSenderWMV::pushFrame(zesImage* frame) {
    if (!m_started || frame == nullptr || frame->pixels() == nullptr) return;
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
    staged.time =
        static_cast<int64_t>(ticksToSeconds(frame->time - m_pausedTotal - m_firstTime) * kHundredNanosecondsPerSecond);
    m_queue.put(staged);
}

bool zecVideoSenderWMV::isFrameDue(double offsetSeconds) {
    const double due = secondsSinceInit() + offsetSeconds;
    if (due - m_lastDue < m_framePeriod) return false;
    m_lastDue = due;
    return true;
}

void zecVideoSenderWMV::run() {
    const int32_t timeout = std::max(1, static_cast<int32_t>(m_framePeriod * 1000.0));
    while (!isStopRequested() || m_queue.queued() > 0) {
        const zesImage* frame = m_queue.waitFront(timeout);
        reportDrops();
        if (frame == nullptr) continue;
        writeQueued(*frame);
        m_queue.popFront();
    }
    reportDrops();
}

void zecVideoSenderWMV::writeQueued(const zesImage& frame) {
    // Two frames within one millisecond of the file's clock: the newer one is not written.
    if (m_lastWritten >= 0 && frame.time / 10000 <= m_lastWritten / 10000) return;
    if (!m_writer.writeFrame(frame.pixels(), m_layout, frame.width(), frame.height(), frame.time)) {
        ZE_LOG_WARNING("Warning : WMV : append new frame failed");
        return;
    }
    m_lastWritten = frame.time;
}

void zecVideoSenderWMV::reportDrops() {
    const int64_t dropped = m_queue.takeDropped();
    if (dropped > 0) {
        ZE_LOG_WARNING("Warning : WMV : %lld frames dropped, the writer fell behind", static_cast<long long>(dropped));
    }
}

}  // namespace ZE
