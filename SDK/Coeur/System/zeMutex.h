#pragma once
// The one lock type of the system: a recursive mutex, its scoped guard, and a
// pointer handed out together with the lock that guards its object.

#include <mutex>

namespace ZE {

class zecMutex {
public:
    zecMutex() = default;
    zecMutex(const zecMutex&) = delete;
    zecMutex& operator=(const zecMutex&) = delete;

    void lock() { m_section.lock(); }
    bool tryLock() { return m_section.try_lock(); }
    int unlock() {
        m_section.unlock();
        return 0;
    }

private:
    std::recursive_mutex m_section;
};

class zecMutexLock {
public:
    explicit zecMutexLock(zecMutex* mutex) : m_mutex(mutex) { m_mutex->lock(); }
    explicit zecMutexLock(zecMutex& mutex) : zecMutexLock(&mutex) {}
    ~zecMutexLock() { m_mutex->unlock(); }
    zecMutexLock(const zecMutexLock&) = delete;
    zecMutexLock& operator=(const zecMutexLock&) = delete;

private:
    zecMutex* m_mutex;
};

// Locked access to a shared object: the mutex is held while the pointer lives.
template <typename T>
class zecLockedPointer {
public:
    zecLockedPointer(T* object, zecMutex* mutex) : m_object(object), m_mutex(mutex) {
        if (m_mutex) m_mutex->lock();
    }
    zecLockedPointer(zecLockedPointer&& other) noexcept : m_object(other.m_object), m_mutex(other.m_mutex) {
        other.m_object = nullptr;
        other.m_mutex = nullptr;
    }
    ~zecLockedPointer() { release(); }
    zecLockedPointer(const zecLockedPointer&) = delete;
    zecLockedPointer& operator=(const zecLockedPointer&) = delete;

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

    // Ends the locked access before the scope does.
    void release() {
        if (m_mutex) m_mutex->unlock();
        m_mutex = nullptr;
        m_object = nullptr;
    }

private:
    T* m_object;
    zecMutex* m_mutex;
};

}  // namespace ZE
