/*
 * Passes frames through a ring of preallocated slots. The mutex guards the indexes and counts,
 * while pixels are copied outside it: the slot after the last queued one belongs to the producer
 * until put counts it, and the front slot to the consumer until popFront. This holds for one
 * producer and one consumer, and both must be done with their slots before open or close replaces
 * them.
 */
#include "Coeur/Video/zeVideoFrameQueue.h"

#include <chrono>

namespace ZE {

bool zecVideoFrameQueue::open(int32_t capacity, int32_t width, int32_t height, int32_t cvType) {
    close();
    if (capacity <= 0 || width <= 0 || height <= 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
        m_slots.resize(static_cast<size_t>(capacity));
        for (zesImage& slot : m_slots) {
            slot.initEmpty();
            slot.image.create(height, width, cvType);
        }
    } catch (const std::exception&) {
        // A failed allocation leaves no slots, so put refuses every frame.
        m_slots.clear();
        return false;
    }
    m_first = m_count = 0;
    m_dropped = m_droppedReported = 0;
    m_stopped = false;
    return true;
}

void zecVideoFrameQueue::close() {
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots.clear();
    m_first = m_count = 0;
}

bool zecVideoFrameQueue::put(const zesImage& frame) {
    size_t slot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_slots.empty() || m_stopped) return false;
        const cv::Mat& model = m_slots.front().image;
        if (frame.image.size() != model.size() || frame.image.type() != model.type()) return false;
        // The newest frame is the one lost; those already queued stay.
        if (m_count == m_slots.size()) {
            ++m_dropped;
            return false;
        }
        // With 4 slots, the oldest at 3 and 2 queued, the next free one is (3 + 2) % 4 = 1.
        slot = (m_first + m_count) % m_slots.size();
    }
    // Only the producer writes a slot that is not queued yet.
    zesImage& target = m_slots[slot];
    frame.image.copyTo(target.image);
    target.time = frame.time;
    target.frameNumber = frame.frameNumber;
    target.fieldKind = frame.fieldKind;
    target.duration = frame.duration;
    target.format = frame.format;
    {
        // Counted only after the copy, so the consumer never sees a half-written frame.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    m_ready.notify_one();
    return true;
}

const zesImage* zecVideoFrameQueue::waitFront(int32_t timeoutMilliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                     [this] { return m_count > 0 || m_stopped; });
    // After a stop, frames still queued are withheld too.
    if (m_count == 0 || m_stopped) return nullptr;
    return &m_slots[m_first];
}

void zecVideoFrameQueue::popFront() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0) return;
    m_first = (m_first + 1) % m_slots.size();
    --m_count;
}

void zecVideoFrameQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_ready.notify_all();
}

int32_t zecVideoFrameQueue::queued() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int32_t>(m_count);
}

int32_t zecVideoFrameQueue::capacity() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int32_t>(m_slots.size());
}

int64_t zecVideoFrameQueue::takeDropped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 5 dropped and 3 already reported this gives 2; the total itself is kept for dropped().
    const int64_t fresh = m_dropped - m_droppedReported;
    m_droppedReported = m_dropped;
    return fresh;
}

int64_t zecVideoFrameQueue::dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

}  // namespace ZE
