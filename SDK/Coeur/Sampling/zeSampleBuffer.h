#pragma once
// A ring of fixed-size values with one time stamp each, addressed by age (0 the
// newest, count − 1 the oldest). Every single access holds the buffer's lock.

#include <cstdint>
#include <memory>

#include "Coeur/System/zeMutex.h"

namespace ZE {

class zecSampleBuffer {
public:
    // A capacity of 0 or less becomes 1.
    zecSampleBuffer(int capacity, int valueSize);
    zecSampleBuffer(const zecSampleBuffer&) = delete;
    zecSampleBuffer& operator=(const zecSampleBuffer&) = delete;

    // Appends a sample. A time before the second-newest sample's is dropped; a
    // jump of more than kResetJump ticks past it empties the buffer first.
    void add(const void* value, int64_t time);
    // The ring step of add: advance and copy the value into the newest slot.
    void push(const void* value);

    // What timeAt answers for an age that is not that of a stored sample.
    static constexpr int64_t kNoSample = -1;
    // kNoSample when the age is not that of a stored sample.
    int64_t timeAt(int age);
    int64_t newestTime() { return timeAt(0); }
    int64_t oldestTime();

    // The ages of the samples around time: earlier ≥ later, both 0 after the
    // newest sample. False with fewer than two samples or before the oldest.
    bool findAround(int64_t time, int* earlierAge, int* laterAge);

    // Copies the value of that age; nothing when the age is not stored.
    void copyAt(int age, void* destination);
    void clear();

    int valueSize() const { return m_valueSize; }
    int capacity() const { return m_capacity; }
    int count();

    static constexpr int64_t kResetJump = 1000000000;

private:
    int slotOf(int age) const;

    int m_capacity;
    int m_count = 0;
    int m_newestIndex = 0;
    std::unique_ptr<unsigned char[]> m_values;
    int m_valueSize;
    zecMutex m_lock;
    std::unique_ptr<int64_t[]> m_times;
};

}  // namespace ZE
