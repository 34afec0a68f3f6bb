/*
 * Turns the samples of a streaming thread into stamped frames in a fixed set of holders and lets
 * readers pick among them. deliver() stamps or numbers a sample, pushFrame() stores it, and an
 * attached sender gets the result. Clock-stamped holders go from the free list to the ready list,
 * where selectFrame() takes them by request time; frame-numbered ones form a ring addressed by
 * frame index. m_lock guards the lists and hold counts, m_selectionLock the selection; where both
 * are needed, m_selectionLock comes first. An open must precede the samples, because it makes the
 * holders.
 */
#include "Coeur/Video/zeVideoCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoSender.h"

namespace ZE {

namespace {

// At one record for each request and 60 requests a second, this keeps the last ten minutes.
constexpr size_t kMaxDebugRecords = 36000;

zesCaptureGroupState g_groups[ZE_CAPTURE_GROUP_COUNT] = {};

zecMutex& groupLock() {
    static zecMutex lock;
    return lock;
}

// The request time of the last line a dump printed (all captures share it).
bool g_dumpStarted = false;
float g_previousPrintedRequest = 0.0f;

int64_t roundHalfAwayFromZero(double x) { return static_cast<int64_t>(x > 0.0 ? x + 0.5 : x - 0.5); }

size_t alignTo4(size_t bytes) { return (bytes + 3) & ~static_cast<size_t>(3); }

bool isPackedFormat(int32_t format) { return pixelFormatBitsPerPixel(format) == 8 * pixelFormatChannels(format); }

// Row step of a holder's header for the format (packed formats), else the
// packed row of width x bits-per-pixel / 8 bytes.
size_t rowStepOf(int32_t width, int32_t format) {
    if (isPackedFormat(format)) return alignTo4(static_cast<size_t>(width) * pixelFormatChannels(format));
    return static_cast<size_t>(width) * pixelFormatBitsPerPixel(format) / 8;
}

// Takes the larger of two layouts, padded rows and closely packed rows, so that one block serves
// both. For 641 x 2 pixels of three 8-bit channels, rows of 1923 bytes pad to 1924, which gives
// 3848 against 3846 packed.
size_t frameBytesOf(int32_t width, int32_t height, int32_t format) {
    const size_t header = alignTo4(static_cast<size_t>(width) * pixelFormatChannels(format)) * height;
    const size_t packed = static_cast<size_t>(width) * height * pixelFormatBitsPerPixel(format) / 8;
    return std::max(header, packed);
}

// A sample of packed rows (width x bits-per-pixel / 8 bytes each).
struct zesPackedSample {
    const uint8_t* pixels;
    size_t rowBytes;
    size_t rows;
};

bool copyPackedSample(void* user, uint8_t* target, size_t rowStep, size_t) {
    const zesPackedSample& sample = *static_cast<const zesPackedSample*>(user);
    if (rowStep == sample.rowBytes) {
        std::memcpy(target, sample.pixels, sample.rowBytes * sample.rows);
        return true;
    }
    for (size_t row = 0; row < sample.rows; ++row)
        std::memcpy(target + row * rowStep, sample.pixels + row * sample.rowBytes, sample.rowBytes);
    return true;
}

void resetTiming(zesTimingStatistics& statistics) {
    std::fill(statistics.cycleHistory.begin(), statistics.cycleHistory.end(), 0.0f);
    std::fill(statistics.executionHistory.begin(), statistics.executionHistory.end(), 0.0f);
    statistics.cycleAverage = statistics.cycleMaximum = statistics.lastCycleTime = 0.0f;
    statistics.executionAverage = statistics.executionMaximum = statistics.lastExecutionTime = 0.0f;
    statistics.sampleCount = 0;
}

}  // namespace

// ---- The queue of holder indices ----

void zecVideoCapture::HolderQueue::reset(size_t capacity) {
    m_items.assign(capacity, kNoHolder);
    m_first = 0;
    m_count = 0;
}

// Writes behind the last entry and wraps at the end of the array. A queue reset to capacity 0 is
// full and empty at once, so both push and pop return before the modulo could divide by zero.
void zecVideoCapture::HolderQueue::pushBack(int32_t holder) {
    if (m_count == m_items.size()) return;  // cannot happen: every holder is in one place
    m_items[(m_first + m_count) % m_items.size()] = holder;
    ++m_count;
}

int32_t zecVideoCapture::HolderQueue::popFront() {
    if (m_count == 0) return kNoHolder;
    const int32_t holder = m_items[m_first];
    m_first = (m_first + 1) % m_items.size();
    --m_count;
    return holder;
}

int32_t zecVideoCapture::HolderQueue::at(size_t index) const { return m_items[(m_first + index) % m_items.size()]; }

// Closes the gap by moving each later entry one place forward, so the age order holds: removing
// place 1 of 4, 7, 9 returns 7 and leaves 4, 9.
int32_t zecVideoCapture::HolderQueue::removeAt(size_t index) {
    if (index >= m_count) return kNoHolder;
    const int32_t holder = at(index);
    for (size_t i = index; i + 1 < m_count; ++i)
        m_items[(m_first + i) % m_items.size()] = m_items[(m_first + i + 1) % m_items.size()];
    --m_count;
    return holder;
}

// ---- Construction ----

zecVideoCapture::zecVideoCapture() {
    m_statistics.init(16, 256);
    m_blank.initEmpty();
}

zecVideoCapture::~zecVideoCapture() {
    m_debugRecords.clear();
    if (m_debugFile) std::fclose(m_debugFile);
    m_statistics.release();
}

// The file name and frame count are cleared after prepareOpen(), because that call copies the
// configuration and could bring them back.
bool zecVideoCapture::openDevice(const zecVideoCaptureConfig* config) {
    if (config == nullptr || config->deviceNumber < 0) return false;
    if (!prepareOpen(*config)) return false;
    m_config.file.clear();
    m_config.frameCount = 0;
    return true;
}

bool zecVideoCapture::openFile(const zecVideoCaptureConfig* config) {
    if (config == nullptr || config->file.empty()) return false;
    return prepareOpen(*config);
}

// Sets up clocks, configuration, holders and group membership in that order. The holders are sized
// from the copied configuration, and a capture whose buffers can't be made returns before it
// counts in nbSync, so the others don't wait for it.
bool zecVideoCapture::prepareOpen(const zecVideoCaptureConfig& config) {
    m_frameNumbered = config.frameNumbered;
    m_nominalRate.store(config.rate);
    m_measuredRate.store(config.rate);
    const double now = secondsSinceStart();
    m_arrival = m_previousArrival = m_lastPush = m_windowStart = now;
    m_openTime = now;
    m_previousStamp = currentTick();
    m_windowSamples = 0;
    m_config.copyFrom(config);
    if (m_config.debug != 0) std::printf("Init. %d buffers\n", std::max(m_config.frameBuffers, 1));
    if (!makeFrames(m_config.width, m_config.height, m_config.pixelFormat)) {
        freeFrames();
        return false;
    }
    if (usesGroupTable()) {
        zecMutexLock lock(groupLock());
        zesCaptureGroupState& g = g_groups[groupIndex()];
        ++g.nbSync;
        g.first = g.count = g.synchronized = 0;
        m_currentFrame = 0;
        m_joined = false;
        m_dropRate = 0;
        m_dropRateMin = 1000;
        m_dropRateMax = 0;
    }
    m_capturing.store(false);
    return true;
}

// Builds a fresh set of holders, each with its own zeroed block, and puts all of them on the free
// list. Width, height and buffer count are raised to at least 1. False when memory runs out; the
// caller must then call freeFrames(), since part of the set may exist. Pointers to earlier frames
// don't survive this call.
bool zecVideoCapture::makeFrames(int32_t width, int32_t height, int32_t pixelFormat) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const size_t count = static_cast<size_t>(std::max(m_config.frameBuffers, 1));
    const size_t bytes = frameBytesOf(width, height, pixelFormat);
    m_holders.assign(count, zesImage());
    m_pixels.clear();
    m_pixels.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
        if (!block) return false;
        std::memset(block.get(), 0, bytes);
        m_pixels.push_back(std::move(block));
        zesImage& h = m_holders[i];
        h.initEmpty();
        h.format = pixelFormat;
        h.resetHeader(width, height);
    }
    m_holderBytes = bytes;
    {
        zecMutexLock lock(m_lock);
        m_ready.reset(count);
        m_free.reset(count);
        for (size_t i = 0; i < count; ++i) m_free.pushBack(static_cast<int32_t>(i));
        m_holds.assign(count, 0);
    }
    m_blank.initEmpty();
    m_blank.format = pixelFormat;
    m_blank.resetHeader(width, height);
    if (!m_blank.allocatePixels(bytes, 0)) return false;
    m_blank.fieldKind = m_config.interlaced != 0 ? 1 : 3;
    m_blank.frameNumber = -1;
    m_blank.time = 0;
    m_selected = nullptr;
    m_newest.store(nullptr);
    m_indexedFrame.store(-1);
    m_lastIndex = -1;
    return true;
}

// Holds the selection lock so that selectFrame() can't be midway through the old holders. On
// failure the capture is left without holders, and pushFrame() refuses samples until they are made
// again.
bool zecVideoCapture::setFrameFormat(int32_t width, int32_t height, int32_t pixelFormat) {
    zecMutexLock selection(m_selectionLock);
    m_config.width = width;
    m_config.height = height;
    m_config.pixelFormat = pixelFormat;
    if (makeFrames(width, height, pixelFormat)) return true;
    freeFrames();
    return false;
}

// The lists are emptied first, then the holders let go of their pixels before the blocks behind
// them are freed. The blank frame stays, as close() frees it separately.
void zecVideoCapture::freeFrames() {
    {
        zecMutexLock lock(m_lock);
        m_ready.reset(0);
        m_free.reset(0);
        m_holds.clear();
    }
    for (zesImage& h : m_holders) h.release();
    m_holders.clear();
    m_pixels.clear();
    m_holderBytes = 0;
    m_selected = nullptr;
    m_newest.store(nullptr);
    m_indexedFrame.store(-1);
}

void zecVideoCapture::close() {
    if (m_config.debug != 0) m_debugRecords.clear();
    if (m_debugFile) {
        std::fclose(m_debugFile);
        m_debugFile = nullptr;
    }
    {
        zecMutexLock selection(m_selectionLock);
        freeFrames();
    }
    m_config.file.clear();
    m_blank.freePixels();
    if (usesGroupTable()) {
        zecMutexLock lock(groupLock());
        zesCaptureGroupState& g = g_groups[groupIndex()];
        // Without this the remaining captures of the group would wait for a count they can't
        // reach.
        if (g.nbSync > 0) --g.nbSync;
    }
}

// ---- Operations of the drivers, nothing here ----

void zecVideoCapture::start(int32_t) {}
void zecVideoCapture::stop() {}
void zecVideoCapture::startRecording(const std::wstring&) {}
void zecVideoCapture::stopRecording() {}
void zecVideoCapture::setRate(double) {}
bool zecVideoCapture::rewindAtEnd() { return false; }
bool zecVideoCapture::isPaused() { return false; }
bool zecVideoCapture::isAtEnd() { return false; }

// ---- Readers ----

zesImage* zecVideoCapture::getFrame(int64_t position) {
    // Frame-numbered captures look the position up in the ring and may return null. The others
    // ignore the position and give what selectFrame() last chose, or the blank frame when nothing
    // is selected.
    if (m_frameNumbered) return getBufferedFrame(position);
    zecMutexLock selection(m_selectionLock);
    return m_selected ? m_selected : &m_blank;
}

zesImage* zecVideoCapture::getCurrentFrame() { return m_frameNumbered ? getIndexedFrame() : getNewestFrame(); }

zesImage* zecVideoCapture::getNewestFrame() {
    zesImage* newest = m_newest.load();
    return newest ? newest : &m_blank;
}

// Finding the frame and raising its hold count happen under one lock, so takeWritable() can't hand
// the holder to the streaming thread in between. The blank frame isn't a holder and gets no count.
// Each hold needs one releaseFrame().
zesImage* zecVideoCapture::holdCurrentFrame() {
    zecMutexLock lock(m_lock);
    zesImage* frame = getCurrentFrame();
    const int32_t index = indexOf(frame);
    if (index >= 0 && static_cast<size_t>(index) < m_holds.size()) ++m_holds[static_cast<size_t>(index)];
    return frame;
}

// Ignores null, the blank frame and a release beyond the last hold. The holder stays in whatever
// list it is in; a count of 0 only makes it eligible for takeWritable() again.
void zecVideoCapture::releaseFrame(const zesImage* frame) {
    zecMutexLock lock(m_lock);
    const int32_t index = indexOf(frame);
    if (index >= 0 && static_cast<size_t>(index) < m_holds.size() && m_holds[static_cast<size_t>(index)] > 0)
        --m_holds[static_cast<size_t>(index)];
}

zesImage* zecVideoCapture::getSelectedFrame() {
    if (m_frameNumbered) return nullptr;
    zecMutexLock selection(m_selectionLock);
    return m_selected;
}

zesImage* zecVideoCapture::getIndexedFrame() {
    const int32_t index = m_indexedFrame.load();
    if (index < 0 || index >= holderCount()) return nullptr;
    return &holder(index);
}

float zecVideoCapture::getFrameRate() { return static_cast<float>(m_measuredRate.load()); }

// deliver() keeps this lock while it uses the sender, so once this call returns the old sender
// gets no more frames from here.
void zecVideoCapture::setSender(zecVideoSender* sender) {
    zecMutexLock lock(m_senderLock);
    m_sender = sender;
}

int32_t zecVideoCapture::readyCount() const {
    zecMutexLock lock(m_lock);
    return static_cast<int32_t>(m_ready.size());
}

int32_t zecVideoCapture::freeCount() const {
    zecMutexLock lock(m_lock);
    return static_cast<int32_t>(m_free.size());
}

int32_t zecVideoCapture::indexOf(const zesImage* frame) const {
    if (m_holders.empty() || frame < m_holders.data() || frame >= m_holders.data() + m_holders.size()) return kNoHolder;
    return static_cast<int32_t>(frame - m_holders.data());
}

// ---- Statistics and description ----

zesTimingStatistics* zecVideoCapture::resetStatistics() {
    if (usesGroupTable()) {
        zecMutexLock lock(groupLock());
        zesCaptureGroupState& g = g_groups[groupIndex()];
        g.first = g.count = g.synchronized = 0;
        m_joined = false;
        m_currentFrame = 0;
        m_dropRate = 0;
        m_dropRateMin = 1000;
        m_dropRateMax = 0;
    }
    resetTiming(m_statistics);
    return &m_statistics;
}

const char* zecVideoCapture::describe(const char* label) {
    char status[256];
    if (m_config.dropRate != 0) {
        const zesCaptureGroupState g = groupState(m_config.group);
        std::snprintf(status, sizeof status,
                      "m_dropRate %d m_dropRateMin %d m_dropRateMax %d g_synchronized %d g_first %d g_count %d "
                      "m_currentFrame %d",
                      m_dropRate, m_dropRateMin, m_dropRateMax, g.synchronized, g.first, g.count, m_currentFrame);
    } else if (m_config.group != 0) {
        const zesCaptureGroupState g = groupState(m_config.group);
        std::snprintf(status, sizeof status,
                      "Group %d g_nbSync %d g_synchronized %d g_first %d g_count %d m_currentFrame %d", m_config.group,
                      g.nbSync, g.synchronized, g.first, g.count, m_currentFrame);
    } else {
        std::snprintf(status, sizeof status, "rate : %.2f Hz", static_cast<double>(getFrameRate()));
    }
    return m_statistics.format(status, label);
}

void zecVideoCapture::setLastError(const char* text) {
    std::snprintf(m_lastError, sizeof m_lastError, "%s", text ? text : "");
}

// ---- Units ----

int64_t zecVideoCapture::periodsToTicks(float periods) const {
    // At 25 Hz and a tick of 0.001 s, one period is 0.04 s, or 40 ticks. A rate or tick period
    // that isn't positive gives 0 instead of a division by zero.
    const double rate = m_nominalRate.load();
    if (rate <= 0.0 || tickPeriod() <= 0.0) return 0;
    return roundHalfAwayFromZero((1.0 / rate) * periods / tickPeriod());
}

int64_t zecVideoCapture::ticksToPeriods(int64_t ticks) const {
    const double rate = m_nominalRate.load();
    if (rate <= 0.0) return 0;
    return roundHalfAwayFromZero(static_cast<double>(ticks) * tickPeriod() / (1.0 / rate));
}

int64_t zecVideoCapture::oneMillisecond() const {
    return tickPeriod() > 0.0 ? roundHalfAwayFromZero(0.001 / tickPeriod()) : 0;
}

int32_t zecVideoCapture::groupIndex() const { return std::clamp(m_config.group, 0, ZE_CAPTURE_GROUP_COUNT - 1); }

// How many time-base frames one sample lasts, rounded to the nearest and at least 1: with a frame
// period of 1/60 s and a rate of 25, 2.4 becomes 2.
int32_t zecVideoCapture::timeBaseFramesPerSample() const {
    if (framePeriod() <= 0.0 || m_config.rate <= 0.0f) return 1;
    return std::max(1, static_cast<int32_t>(std::floor(1.0 / framePeriod() / m_config.rate + 0.5)));
}

zesCaptureGroupState zecVideoCapture::groupState(int32_t group) {
    zecMutexLock lock(groupLock());
    return g_groups[std::clamp(group, 0, ZE_CAPTURE_GROUP_COUNT - 1)];
}

void zecVideoCapture::resetGroup(int32_t group) {
    zecMutexLock lock(groupLock());
    zesCaptureGroupState& g = g_groups[std::clamp(group, 0, ZE_CAPTURE_GROUP_COUNT - 1)];
    g.first = g.count = g.synchronized = 0;
}

// ---- The streaming thread: stamping and pushing ----

zesImage* zecVideoCapture::deliverSample(int32_t width, int32_t height, int32_t pixelFormat, const uint8_t* pixels) {
    if (pixels == nullptr) return nullptr;
    zesPackedSample sample{pixels, static_cast<size_t>(width) * pixelFormatBitsPerPixel(pixelFormat) / 8,
                           static_cast<size_t>(std::max(height, 0))};
    if (!isPackedFormat(pixelFormat))
        sample.rowBytes = frameBytesOf(width, height, pixelFormat) / std::max<size_t>(sample.rows, 1);
    return deliver(width, height, pixelFormat, copyPackedSample, &sample, pixels);
}

zesImage* zecVideoCapture::deliverSample(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer,
                                         void* user) {
    if (writer == nullptr) return nullptr;
    // Null pixels tell deliver() there is no source to probe, so such samples are never taken for
    // a sync picture.
    return deliver(width, height, pixelFormat, writer, user, nullptr);
}

// The time or number is set first, because pushFrame() reads m_captureTime and m_frameIndex. For
// frame-numbered captures a drop rate wins over a group, and a group over stamping by the clock.
// Returns null when the sample is a sync picture or could not be stored.
zesImage* zecVideoCapture::deliver(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer, void* user,
                                   const uint8_t* pixels) {
    ++m_frameCounter;
    ++m_sampleCount;
    m_statistics.markCycleStart();
    if (m_frameNumbered && m_config.dropRate != 0) {
        ++m_samplesSinceSync;
        // The count includes the sync picture itself, so sync pictures at every 100th sample
        // measure a drop rate of 100. The picture only carries timing and is neither stored nor
        // sent.
        if (pixels && isSyncFrame(pixels)) {
            synchronizeDropRate();
            m_statistics.markExecutionEnd();
            return nullptr;
        }
        numberFrame();
    } else if (m_frameNumbered && m_config.group != 0) {
        joinGroup();
        numberFrame();
    } else {
        stampFrameTime();
    }
    zesImage* frame = pushFrame(width, height, pixelFormat, writer, user);
    m_statistics.markExecutionEnd();
    if (frame) {
        // The sender is called under its lock, so setSender() waits for a push in progress.
        zecMutexLock lock(m_senderLock);
        if (m_sender != nullptr) m_sender->pushFrame(frame);
    }
    return frame;
}

void zecVideoCapture::stampFrameTime() {
    if (m_frameNumbered)
        stampNumbered();
    else
        stampClock();
}

// Smooths arrival jitter by placing a sample one period after the previous stamp instead of at its
// arrival. With a period of 40 ticks and a previous stamp of 1000, an arrival at 1047 is stamped
// 1040, while one at 1060 is kept as it is. The first sample in each slot of r seconds takes its
// real arrival, which stops drift from building up, and so does every sample in the first second
// after the open.
void zecVideoCapture::stampClock() {
    const int64_t t = currentTick();
    m_captureTime = t;
    m_arrival = ticksToSeconds(t);
    const int64_t period = periodsToTicks(1.0f);
    const double r = m_config.timecodeReinitPeriod;
    if (r <= 0.001) return;
    const int64_t d = t - m_previousStamp;
    if (static_cast<int64_t>(m_previousArrival / r) == static_cast<int64_t>(m_arrival / r) &&
        m_arrival - m_openTime > 1.0 && d > 0 && static_cast<double>(d) < 1.5 * static_cast<double>(period))
        m_captureTime = m_previousStamp + period;
    m_previousArrival = m_arrival;
    m_previousStamp = m_captureTime;
}

// Fits a sample to the time-base frames. An arrival at most k frames and about a millisecond after
// the last stamp is used directly; after a longer gap the last stamp moves on by whole frames, so
// it keeps in step with them. The configured delay is already part of the arrival.
void zecVideoCapture::stampNumbered() {
    const int32_t k = m_config.interlaced != 0 ? 2 : timeBaseFramesPerSample();
    const int64_t delay = framesToTicks(m_config.delay);
    const int64_t arrival = currentTick() + delay;
    const int64_t diff = arrival - m_captureTime;
    const int64_t millisecond = tickPeriod() > 0.0 ? static_cast<int64_t>(std::floor(0.001 / tickPeriod() + 0.5)) : 0;
    if (diff <= framesToTicks(k) + millisecond)
        m_captureTime = arrival;
    else
        m_captureTime += framesToTicks(ticksToFrames(diff));
    m_secondFieldTime = m_captureTime + framesToTicks(1);
    // Under genlock the index continues from the last one stored, whatever the clock says.
    if (m_config.genlock != 0) {
        m_frameIndex = m_lastIndex + 1;
        return;
    }
    m_frameIndex = ticksToFrames(m_captureTime);
    // Two samples in the same time-base frame would share a ring slot, and the second would
    // overwrite the first. The later one is moved to one frame after the stamp stored for the last
    // index, and its index is derived again from that stamp so the two agree.
    if (m_lastIndex != -1 && m_lastIndex == m_frameIndex && !m_holders.empty()) {
        const size_t n = m_holders.size();
        m_frameIndex = m_lastIndex + 1;
        m_captureTime = m_holders[static_cast<size_t>(m_lastIndex) % n].time + framesToTicks(1);
        m_secondFieldTime = m_captureTime + framesToTicks(1);
        m_frameIndex = ticksToFrames(m_captureTime);
    }
}

// Averages over windows that end with the first sample past half a second: 13 samples in 0.52 s
// give 25 Hz. With a dynamic rate this also changes the nominal rate, and so every later
// conversion between periods and ticks.
void zecVideoCapture::measureRate() {
    ++m_windowSamples;
    const double now = secondsSinceStart();
    m_lastPush = now;
    if (now - m_windowStart > 0.5) {
        m_measuredRate.store(m_windowSamples / (now - m_windowStart));
        m_windowSamples = 0;
        m_windowStart = now;
    }
    if (m_config.rateIsDynamic) m_nominalRate.store(m_measuredRate.load());
}

// The holder returned is in neither list, so the streaming thread can write it without a lock
// until it pushes it or gives it back. The result is kNoHolder when each listed holder is held or
// is the newest.
int32_t zecVideoCapture::takeHolder() {
    zecMutexLock lock(m_lock);
    const int32_t holder = takeWritable(m_free);
    return holder != kNoHolder ? holder : takeWritable(m_ready);  // the oldest such ready frame is lost
}

// The caller holds m_lock. The newest frame is passed over because getNewestFrame() gives it out
// without a hold, and held frames because a reader still uses them.
int32_t zecVideoCapture::takeWritable(HolderQueue& list) {
    const int32_t newest = indexOf(m_newest.load());
    for (size_t i = 0; i < list.size(); ++i) {
        const int32_t holder = list.at(i);
        if (holder != newest && m_holds[static_cast<size_t>(holder)] == 0) return list.removeAt(i);
    }
    return kNoHolder;
}

void zecVideoCapture::giveBackHolder(int32_t index) {
    zecMutexLock lock(m_lock);
    m_free.pushBack(index);
}

bool zecVideoCapture::fitsHolders(int32_t width, int32_t height, int32_t pixelFormat) const {
    return width > 0 && height > 0 && pixelFormatBitsPerPixel(pixelFormat) > 0 &&
           frameBytesOf(width, height, pixelFormat) <= m_holderBytes;
}

void zecVideoCapture::fillHolder(int32_t index, int32_t width, int32_t height, int32_t pixelFormat, int32_t fieldKind,
                                 int64_t time, int64_t frameNumber) {
    zesImage& h = holder(index);
    // The header is rebuilt only on a change, or when pushNumbered() has detached the pixels of
    // this ring slot; either way the holder gets its own block back.
    if (h.format != pixelFormat || h.width() != width || h.height() != height || h.pixels() == nullptr) {
        h.format = pixelFormat;
        h.resetHeader(width, height);
        h.setPixels(m_pixels[static_cast<size_t>(index)].get());
    }
    h.fieldKind = fieldKind;
    h.time = time;
    h.frameNumber = frameNumber;
}

zesImage* zecVideoCapture::pushFrame(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer,
                                     void* user) {
    if (m_holders.empty() || !fitsHolders(width, height, pixelFormat)) return nullptr;
    return m_frameNumbered ? pushNumbered(width, height, pixelFormat, writer, user)
                           : pushClock(width, height, pixelFormat, writer, user);
}

// Stores one sample in a holder from the lists, or in two when interlaced. The writer runs without
// the lock, as the holder is in no list meanwhile, and a refused write puts it back on the free
// list.
zesImage* zecVideoCapture::pushClock(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer,
                                     void* user) {
    const int32_t v = m_config.interlaced;
    const size_t rowStep = rowStepOf(width, pixelFormat);
    const size_t bytes = frameBytesOf(width, height, pixelFormat);
    const int32_t first = takeHolder();
    if (first < 0) return nullptr;
    if (!writer(user, m_pixels[static_cast<size_t>(first)].get(), rowStep, bytes)) {
        giveBackHolder(first);
        return nullptr;
    }
    measureRate();
    zesImage* result = &holder(first);
    int64_t delay = periodsToTicks(static_cast<float>(m_config.delay));
    // The configured delay counts fields when interlaced, and a field lasts half a period.
    if (v != 0) delay /= 2;
    // Every field is complete before it joins the ready list, where the selection may take it.
    result->duration = delay + oneMillisecond();
    if (v == 0) {
        fillHolder(first, width, height, pixelFormat, 3, m_captureTime, m_frameCounter);
        zecMutexLock lock(m_lock);
        m_ready.pushBack(first);
        m_newest.store(result);
    } else {
        // Both fields carry the whole picture, and the second is stamped half a period later.
        // Sample 7 gives frame numbers 14 and 15. Mode 1 marks the fields 1 then 2, mode 2 the
        // reverse, and another value leaves the kind the holder had. Without a second holder the
        // first field is queued alone.
        m_secondFieldTime = m_captureTime + periodsToTicks(1.0f) / 2;
        const int32_t firstKind = v == 1 ? 1 : v == 2 ? 2 : result->fieldKind;
        fillHolder(first, width, height, pixelFormat, firstKind, m_captureTime, 2 * m_frameCounter);
        const int32_t second = takeHolder();
        if (second >= 0) {
            std::memcpy(m_pixels[static_cast<size_t>(second)].get(), m_pixels[static_cast<size_t>(first)].get(), bytes);
            const int32_t secondKind = v == 1 ? 2 : v == 2 ? 1 : holder(second).fieldKind;
            fillHolder(second, width, height, pixelFormat, secondKind, m_secondFieldTime, 2 * m_frameCounter + 1);
            holder(second).duration = result->duration;
        }
        zecMutexLock lock(m_lock);
        m_ready.pushBack(first);
        if (second >= 0) m_ready.pushBack(second);
        m_newest.store(result);
    }
    return result;
}

zesImage* zecVideoCapture::pushNumbered(int32_t width, int32_t height, int32_t pixelFormat, zeFrameWriter writer,
                                        void* user) {
    const size_t n = m_holders.size();
    const int32_t v = m_config.interlaced;
    const size_t rowStep = rowStepOf(width, pixelFormat);
    const size_t bytes = frameBytesOf(width, height, pixelFormat);
    // Adding n makes a negative index land inside the ring: with 8 holders, -1 gives 7 and 12
    // gives 4.
    const int32_t i = static_cast<int32_t>(((m_frameIndex % static_cast<int64_t>(n)) + n) % n);
    if (!writer(user, m_pixels[static_cast<size_t>(i)].get(), rowStep, bytes)) return nullptr;
    zesImage* result;
    int32_t k;
    if (v != 0) {
        const int32_t next = static_cast<int32_t>((static_cast<size_t>(i) + 1) % n);
        const int32_t firstKind = v == 1 ? 1 : v == 2 ? 2 : holder(i).fieldKind;
        fillHolder(i, width, height, pixelFormat, firstKind, m_captureTime, 2 * m_frameCounter);
        if (next != i) {
            std::memcpy(m_pixels[static_cast<size_t>(next)].get(), m_pixels[static_cast<size_t>(i)].get(), bytes);
            const int32_t secondKind = v == 1 ? 2 : v == 2 ? 1 : holder(next).fieldKind;
            fillHolder(next, width, height, pixelFormat, secondKind, m_secondFieldTime, 2 * m_frameCounter + 1);
        }
        k = 2;
        result = &holder(next);
    } else {
        fillHolder(i, width, height, pixelFormat, 3, m_captureTime, m_frameCounter);
        k = timeBaseFramesPerSample();
        // The sample lasts k frames, so the slots after it are emptied and keep no frame of an
        // earlier lap. With 8 holders, k of 2 and index 12, slot 4 is filled, slot 5 emptied and
        // m_lastIndex becomes 13. The walk stops if it comes round to the slot just written.
        for (int32_t j = 1; j < k; ++j) {
            zesImage& empty = holder(static_cast<int32_t>((static_cast<size_t>(i) + j) % n));
            if (&empty == &holder(i)) break;
            empty.setPixels(nullptr);
            empty.fieldKind = 0;
            empty.time = -1;
            empty.frameNumber = -1;
            empty.format = 0;
            empty.resetHeader(-1, -1);
        }
        result = &holder(i);
    }
    m_lastIndex = m_frameIndex + k - 1;
    m_indexedFrame.store(i);
    m_newest.store(result);
    return result;
}

// ---- Frame-numbered synchronisation ----

bool zecVideoCapture::isSyncFrame(const uint8_t* pixels) const {
    // Looks for eight vertical bars, dark first, along the middle row. Every channel must be at
    // most 80 on even probes and at least 180 on odd ones, so values between fail both. At 640
    // pixels of 3 bytes each, the probes are 80 pixels apart and start at pixel 40.
    const int32_t bits = pixelFormatBitsPerPixel(m_config.pixelFormat);
    const int32_t bytesPerPixel = bits / 8;
    const int32_t width = m_config.width;
    const int32_t height = m_config.height;
    if (pixels == nullptr || bytesPerPixel <= 0 || width < 8 || height <= 0) return false;
    const size_t step = static_cast<size_t>(bytesPerPixel) * (width / 8);
    const uint8_t* probe = pixels + static_cast<size_t>(width) * (height / 2) * bytesPerPixel + step / 2;
    for (int p = 0; p < 8; ++p, probe += step) {
        int channels[3];
        if (bits == 16) {
            const int value = probe[0] | (probe[1] << 8);
            channels[0] = (value & 0x1f) << 3;
            channels[1] = ((value >> 5) & 0x1f) << 3;
            channels[2] = ((value >> 10) & 0x1f) << 3;
        } else {
            channels[0] = probe[0];
            channels[1] = bytesPerPixel > 1 ? probe[1] : probe[0];
            channels[2] = bytesPerPixel > 2 ? probe[2] : probe[0];
        }
        for (int c : channels) {
            if (p % 2 == 0 && c > 80) return false;
            if (p % 2 == 1 && c < 180) return false;
        }
    }
    return true;
}

// Gathers the sync pictures of a group. The first to arrive sets the common start frame, and those
// less than 4 frames later are counted; when nbSync have arrived the group is synchronised. With
// three captures, arrivals at frames 100, 101 and 102 start all of them at 100, but one at 105
// after 100 begins a new gathering.
void zecVideoCapture::synchronizeDropRate() {
    m_dropRate = m_samplesSinceSync;
    m_samplesSinceSync = 0;
    m_dropRateMax = std::max(m_dropRateMax, m_dropRate);
    m_dropRateMin = std::min(m_dropRateMin, m_dropRate);
    zecMutexLock lock(groupLock());
    zesCaptureGroupState& g = g_groups[groupIndex()];
    if (m_dropRate != m_config.dropRate) {
        g.count = 0;
        g.synchronized = 0;
    }
    if (g.synchronized == 0) {
        const int32_t f = framePeriod() > 0.0 ? static_cast<int32_t>(secondsSinceStart() / framePeriod()) : 0;
        bool testCompletion = true;
        if (g.count == 0) {
            g.first = f;
            g.count = 1;
        } else if (f - g.first >= 4) {
            g.first = f;
            g.count = 1;
            testCompletion = false;
        } else {
            ++g.count;
        }
        if (testCompletion && g.count == g.nbSync) {
            g.count = 0;
            g.synchronized = 1;
        }
    }
    m_currentFrame = g.first;
}

// Gathers a group without sync pictures: each capture joins once, on its first sample after an
// open or reset, and starts at the frame of the first to join. Once the count reaches nbSync,
// later samples pass straight through.
void zecVideoCapture::joinGroup() {
    zecMutexLock lock(groupLock());
    zesCaptureGroupState& g = g_groups[groupIndex()];
    if (g.synchronized != 0) return;
    if (g.count == 0) g.first = framePeriod() > 0.0 ? static_cast<int32_t>(secondsSinceStart() / framePeriod()) : 0;
    if (!m_joined) {
        m_joined = true;
        m_currentFrame = g.first;
        ++g.count;
    }
    if (g.count == g.nbSync) g.synchronized = 1;
}

// Times are frame numbers here, not ticks. From frame 100 with a delay of 3, this sample gets 103,
// its second field 104 and the next sample 105.
void zecVideoCapture::numberFrame() {
    m_frameIndex = m_captureTime = m_currentFrame + m_config.delay;
    m_secondFieldTime = m_captureTime + 1;
    m_currentFrame += 2;
}

zesImage* zecVideoCapture::getBufferedFrame(int64_t position) {
    const size_t n = m_holders.size();
    if (n == 0) return nullptr;
    if (m_config.genlock == 0 || m_config.deviceNumber == -1) {
        // Positions 12 and 20 share slot 4 of 8, so the stored value must equal the position
        // before the frame is given out. While a group capture isn't running only position 0
        // matches.
        zesImage& h = m_holders[static_cast<size_t>(((position % static_cast<int64_t>(n)) + n) % n)];
        int64_t value;
        if (m_config.dropRate != 0)
            value = h.time;
        else if (m_config.group != 0)
            value = m_capturing.load() ? h.time : 0;
        else
            value = ticksToFrames(h.time);
        return value == position ? &h : nullptr;
    }
    const int64_t oneFrame = framesToTicks(1);
    auto nearest = [&](size_t& best) {
        // Under genlock the position is in ticks and is compared with every holder. Holders
        // farther off than this limit don't count, and -1 reports that none is in range.
        int64_t bestDistance = std::numeric_limits<int32_t>::max();
        bool found = false;
        for (size_t i = 0; i < n; ++i) {
            const int64_t distance = std::llabs(m_holders[i].time - position);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
                found = true;
            }
        }
        return found ? bestDistance : -1;
    };
    size_t best = 0;
    const int64_t distance = nearest(best);
    if (distance < 0) return nullptr;
    if (distance < oneFrame) return &m_holders[best];
    if (m_config.delay != 0) return nullptr;
    // The frame is not there yet: wait for the next holder of the ring to
    // receive it, at most one time-base frame period.
    const zesImage& next = m_holders[(best + 1) % n];
    const double deadline = secondsSinceStart() + std::max(framePeriod(), 0.0);
    do {
        if (std::llabs(next.time - position) < oneFrame) return const_cast<zesImage*>(&next);
        sleepMilliseconds(1);
    } while (secondsSinceStart() < deadline);
    return nullptr;
}

// ---- Selection ----

zesImage* zecVideoCapture::selectFrame(int64_t time) {
    // Chooses the frame to show for a request time, in one of two states. While resynchronising it
    // compares stamps and looks for the newest frame that is old enough; in the steady state it
    // takes ready frames one by one, paced by the requests. The chosen frame stays out of both
    // lists, so the streaming thread can't overwrite it before the next switch.
    if (m_frameNumbered) return nullptr;
    zecMutexLock selection(m_selectionLock);
    m_requestedPosition = ticksToPeriods(time);
    const bool interlaced = m_config.interlaced != 0;
    int64_t delay = periodsToTicks(static_cast<float>(m_config.delay));
    int64_t period = periodsToTicks(1.0f);
    if (interlaced) {
        delay /= 2;
        period /= 2;
    }
    const float now = static_cast<float>(secondsSinceStart());
    const float resync = m_config.resynchroPeriod;
    const bool debugging = m_config.debug != 0;
    const float requestSeconds = static_cast<float>(ticksToSeconds(time));
    auto record = [&](const zesImage* frame, int32_t kind) {
        if (debugging && frame) addDebugRecord(requestSeconds, static_cast<float>(ticksToSeconds(frame->time)), kind);
    };

    if (!m_resynchronize) {
        const int64_t diff = m_selected ? time - m_selected->time : 0;
        // Leaves the steady state when the shown frame's age strays: with delay and period both 40
        // ticks, ages from 42 to 60 are accepted. A new slot of resync seconds also forces it. The
        // test for a tiny resync comes first and keeps the divisions below from dividing by zero.
        if (resync < 0.001f || m_selected == nullptr || diff < 0 || diff > delay + period / 2 ||
            static_cast<double>(diff) < static_cast<double>(delay) + 0.05 * static_cast<double>(period) ||
            static_cast<int64_t>(m_lastSelectionClock / resync) != static_cast<int64_t>(now / resync))
            m_resynchronize = true;
    }
    m_lastSelectionClock = now;

    bool doSwitch = false;
    if (readyCount() == 0) {
        record(m_selected, 3);
        m_resynchronize = true;
    } else if (m_resynchronize) {
        // Allows one millisecond of tolerance. With ticks of 1 ms, a delay of 40 and a request at
        // 1000, the ready stamps 880, 920 and 960 all pass, so k is 3: the first two are dropped
        // and 960 is shown.
        const int64_t threshold = delay - oneMillisecond();
        size_t k = 0;
        {
            zecMutexLock lock(m_lock);
            while (k < m_ready.size() && time - holder(m_ready.at(k)).time > threshold) ++k;
        }
        if (k == 0) {
            record(m_selected, 2);
        } else {
            m_resynchronize = false;
            for (size_t i = 0; i + 1 < k; ++i) {
                int64_t droppedTime;
                {
                    // Once free the holder is the streaming thread's: its time is read before.
                    zecMutexLock lock(m_lock);
                    const int32_t dropped = m_ready.popFront();
                    droppedTime = holder(dropped).time;
                    m_free.pushBack(dropped);
                }
                if (debugging) addDebugRecord(requestSeconds, static_cast<float>(ticksToSeconds(droppedTime)), 1);
            }
            doSwitch = true;
        }
    } else {
        const double margin = m_config.steadyStateMargin;
        // The margin lets a slightly early request still switch: with 0.2 and a period of 40
        // ticks, more than 32 ticks since the last switch are enough.
        if (time - m_lastSwitchTime <= static_cast<int64_t>((1.0 - margin) * static_cast<double>(period)))
            record(m_selected, 2);
        else
            doSwitch = true;
    }

    if (doSwitch) {
        int32_t chosen;
        {
            zecMutexLock lock(m_lock);
            const int32_t previous = indexOf(m_selected);
            if (previous >= 0) m_free.pushBack(previous);
            chosen = m_ready.popFront();
        }
        if (chosen >= 0) {
            zesImage* result = &holder(chosen);
            record(result, 0);
            result->duration = delay;
            m_lastSwitchTime = time;
            m_selected = result;
            m_lastRequestTime = time;
            return result;
        }
        // The former frame is already on the free list, so it must not stay selected.
        m_selected = nullptr;
    }
    m_lastRequestTime = time;
    return m_selected;
}

// ---- Selection log ----

void zecVideoCapture::addDebugRecord(float requestSeconds, float frameSeconds, int32_t kind) {
    while (m_debugRecords.size() >= kMaxDebugRecords) m_debugRecords.pop_front();
    m_debugRecords.push_back({requestSeconds, frameSeconds, kind});
}

// Writes the log to a file named by the UTC time and then empties it. If the file can't be opened
// the records are kept.
void zecVideoCapture::dumpDebugData() {
    if (m_config.debug == 0) return;
    ZE_LOG_WARNING("Dump video debug data : begin.");
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char name[64];
    std::snprintf(name, sizeof name, "log_driver%d_%.2d%.2d%.2d%.2d%.2d.txt", m_config.deviceNumber, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        ZE_LOG_ERROR("Video debug failed.");
        return;
    }
    if (!m_debugRecords.empty() && !g_dumpStarted) {
        g_dumpStarted = true;
        g_previousPrintedRequest = m_debugRecords.front().requestSeconds;
    }
    // Starts at 1 because a line gives the difference to the record before it; the first record
    // serves only as that base.
    for (size_t i = 1; i < m_debugRecords.size(); ++i) {
        const zesCaptureDebugRecord& r = m_debugRecords[i];
        const zesCaptureDebugRecord& previous = m_debugRecords[i - 1];
        // A dropped frame gets a short line and leaves the last printed request time as it was.
        if (r.kind == 1) {
            std::fprintf(file, "Drop : delay %.3f\n", static_cast<double>(r.requestSeconds - r.frameSeconds));
            continue;
        }
        if (r.kind == 2)
            std::fputs("Last : ", file);
        else if (r.kind == 3)
            std::fputs("Last(Size 0) : ", file);
        std::fprintf(file, "T % 8.3f , video % 8.3f , delay %.3f , deltaT %.3f , deltaVid %.3f\n",
                     static_cast<double>(r.requestSeconds), static_cast<double>(r.frameSeconds),
                     static_cast<double>(r.requestSeconds - r.frameSeconds),
                     static_cast<double>(r.requestSeconds - g_previousPrintedRequest),
                     static_cast<double>(r.frameSeconds - previous.frameSeconds));
        g_previousPrintedRequest = r.requestSeconds;
    }
    std::fclose(file);
    ZE_LOG_WARNING("Dump video debug data : end.");
    m_debugRecords.clear();
}

}  // namespace ZE
