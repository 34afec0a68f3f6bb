/*
 * Implements the event on one mutex and one condition variable. The flags change only under the
 * mutex, and wait sleeps on a predicate that reads them all, so a signal or abort given before the
 * wait begins is not missed. create has to come first: before it, and after close, wait, signal
 * and abort take the failure path.
 */
#include "Coeur/System/zeThreadEvent.h"

#include <cerrno>
#include <chrono>

#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

zecThreadEvent::~zecThreadEvent() { close(); }

int zecThreadEvent::create() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_created = true;
        m_aborted = false;
        m_signalled = false;
    }
    m_changed.notify_all();
    return ZE_OK;
}

int zecThreadEvent::close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_created) return ZE_OK;
        m_created = false;
        m_aborted = false;
        m_signalled = false;
    }
    m_changed.notify_all();
    return ZE_OK;
}

int zecThreadEvent::wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_created) {
        auto ready = [this] { return !m_created || m_aborted || m_signalled; };
        if (milliseconds == ZE_INFINITE) {
            m_changed.wait(lock, ready);
        } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
            return ZE_TIMEOUT;
        }
        // Abort is tested before the signal and its flag stays set, so later waits end here too.
        // The signal flag is cleared, so it serves one wait.
        if (m_aborted) return ZE_ABORTED;
        if (m_signalled) {
            m_signalled = false;
            return ZE_OK;
        }
    }
    lock.unlock();
    return ZE_LOG_SYSCALL_FAILURE("pthread_cond_wait", EINVAL);
}

int zecThreadEvent::signal() {
    if (!setFlag(m_signalled)) return ZE_LOG_SYSCALL_FAILURE("pthread_cond_signal", EINVAL);
    m_changed.notify_one();
    return ZE_OK;
}

int zecThreadEvent::abort() {
    if (!setFlag(m_aborted)) return ZE_LOG_SYSCALL_FAILURE("pthread_cond_broadcast", EINVAL);
    m_changed.notify_all();
    return ZE_OK;
}

bool zecThreadEvent::setFlag(bool& flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_created) flag = true;
    return m_created;
}

}  // namespace ZE
