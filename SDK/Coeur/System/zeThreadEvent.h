#pragma once
// A wake-up signal between threads with a time-out, and an abort that ends every
// wait for good: a latched abort and an auto-reset signal.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Coeur/System/zeThread.h"  // ZE_INFINITE

namespace ZE {

class zecThreadEvent {
public:
    zecThreadEvent() = default;
    ~zecThreadEvent();
    zecThreadEvent(const zecThreadEvent&) = delete;
    zecThreadEvent& operator=(const zecThreadEvent&) = delete;

    // Fresh events: neither aborted nor signalled. 0.
    int create();
    // 0; waits that are still blocked end with ZE_SYSCALL_FAILED.
    int close();
    // 0 signalled (the signal is used up), ZE_ABORTED aborted (abort wins over a signal),
    // ZE_TIMEOUT time-out, ZE_SYSCALL_FAILED when the event does not exist. Milliseconds or ZE_INFINITE.
    int wait(uint32_t milliseconds);
    // Releases one waiter, or the next wait; signals do not add up. 0 or ZE_SYSCALL_FAILED.
    int signal();
    // Every wait returns ZE_ABORTED from now on, until the next create. 0 or ZE_SYSCALL_FAILED.
    int abort();

private:
    // Sets one of the flags when the event exists; false when it does not.
    bool setFlag(bool& flag);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_created = false;
    bool m_aborted = false;
    bool m_signalled = false;
};

}  // namespace ZE
