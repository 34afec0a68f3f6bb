/*
 * Keeps the latest samples in two parallel arrays, values and time stamps, that share one slot
 * index. add judges the time stamp, lets push advance the ring and copy the value, then stamps the
 * slot that push chose; readers turn an age into a slot through slotOf. Public methods call one
 * another with the lock held, so zecMutex has to be re-entrant.
 */
#include "Coeur/Sampling/zeSampleBuffer.h"

#include <cstring>

namespace ZE {

zecSampleBuffer::zecSampleBuffer(int capacity, int valueSize)
    : m_capacity(capacity > 0 ? capacity : 1),
      m_values(new unsigned char[static_cast<size_t>(m_capacity) * (valueSize > 0 ? valueSize : 0)]),
      m_valueSize(valueSize > 0 ? valueSize : 0),
      m_times(new int64_t[m_capacity]) {}

// Ages count back from the newest slot and wrap only once the ring is full, when m_count equals
// the capacity: with 4 slots and the newest at 1, age 3 gives 1 − 3 + 4 = 2.
int zecSampleBuffer::slotOf(int age) const {
    const int slot = m_newestIndex - age;
    return slot < 0 ? slot + m_count : slot;
}

void zecSampleBuffer::add(const void* value, int64_t time) {
    // One lock over the whole step, so that no reader sees a new value with the
    // time stamp of the sample it replaced.
    zecMutexLock guard(m_lock);
    if (m_count > 1) {
        const int64_t d = time - m_times[slotOf(1)];
        if (d < 0) return;
        if (d > kResetJump) clear();
    }
    push(value);
    m_times[m_newestIndex] = time;
}

void zecSampleBuffer::push(const void* value) {
    zecMutexLock guard(m_lock);
    if (m_count > 0) m_newestIndex = (m_newestIndex + 1) % m_capacity;
    if (m_count < m_capacity) ++m_count;
    std::memcpy(m_values.get() + static_cast<size_t>(m_newestIndex) * m_valueSize, value, m_valueSize);
}

int64_t zecSampleBuffer::timeAt(int age) {
    zecMutexLock guard(m_lock);
    if (age < 0 || age >= m_count) return kNoSample;
    return m_times[slotOf(age)];
}

int64_t zecSampleBuffer::oldestTime() {
    zecMutexLock guard(m_lock);
    return timeAt(m_count - 1);
}

int zecSampleBuffer::count() {
    zecMutexLock guard(m_lock);
    return m_count;
}

bool zecSampleBuffer::findAround(int64_t time, int* earlierAge, int* laterAge) {
    const int n = count();
    if (n <= 1) return false;
    if (time < timeAt(n - 1)) return false;
    if (time > timeAt(0)) {
        *earlierAge = *laterAge = 0;
        return true;
    }
    // With stored times 30, 20 and 10 and a request for 25, i stops at 1: earlier is age 1, later
    // is age 0.
    int i = 0;
    while (i < n - 1 && timeAt(i) > time) ++i;
    *earlierAge = i;
    *laterAge = i == 0 ? 0 : i - 1;
    return true;
}

void zecSampleBuffer::copyAt(int age, void* destination) {
    zecMutexLock guard(m_lock);
    if (age < 0 || age >= m_count) return;
    std::memcpy(destination, m_values.get() + static_cast<size_t>(slotOf(age)) * m_valueSize, m_valueSize);
}

void zecSampleBuffer::clear() {
    zecMutexLock guard(m_lock);
    m_count = 0;
    m_newestIndex = 0;
}

}  // namespace ZE
