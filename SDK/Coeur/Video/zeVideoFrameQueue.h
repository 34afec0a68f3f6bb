#pragma once
// A bounded hand-off of frames from a producer (a capture's streaming thread,
// a render-target recording) to one consumer thread (a sender's writer). Its
// slots own their pixels, allocated at open: a put copies the frame into a free
// slot, or drops it, counted, when the consumer has not emptied one; the queue
// never grows and nothing is allocated per frame.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Coeur/Image/zeImage.h"

namespace ZE {

class zecVideoFrameQueue {
public:
    zecVideoFrameQueue() = default;
    zecVideoFrameQueue(const zecVideoFrameQueue&) = delete;
    zecVideoFrameQueue& operator=(const zecVideoFrameQueue&) = delete;

    // capacity slots of width x height pixels of the OpenCV type; false when
    // the arguments are not positive or the pixels cannot be allocated.
    bool open(int32_t capacity, int32_t width, int32_t height, int32_t cvType);
    // Ends every wait and frees the slots.
    void close();

    // Copies the frame's pixels and stamps (time, frame number, field kind,
    // duration, format) into the next free slot. False when the frame's size or
    // type differs from the slots' (refused), or when every slot is full
    // (dropped: counted).
    bool put(const zesImage& frame);
    // The oldest queued frame, waiting up to timeoutMilliseconds for one; null
    // on time-out or after stop. It stays valid until popFront.
    const zesImage* waitFront(int32_t timeoutMilliseconds);
    // Gives the oldest slot back to the producer.
    void popFront();
    // Wakes the consumer's wait for good (until the next open).
    void stop();

    int32_t queued() const;
    int32_t capacity() const;
    // Frames dropped since the last call.
    int64_t takeDropped();
    // Frames dropped since open.
    int64_t dropped() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<zesImage> m_slots;
    size_t m_first = 0;     // oldest queued slot
    size_t m_count = 0;     // queued slots
    int64_t m_dropped = 0;
    int64_t m_droppedReported = 0;
    bool m_stopped = false;
};

}  // namespace ZE
