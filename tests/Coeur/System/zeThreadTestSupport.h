#pragma once
// Shared by the thread tests: a one-shot gate for test threads and timing helpers.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// A gate that test threads wait at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool isOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Polls a condition for up to ten seconds.
template <typename Condition>
bool eventually(Condition condition) {
    return waitUntil(condition, std::chrono::seconds(10));
}

// The kernel's id of the calling thread.
inline pid_t kernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True while the thread sleeps in the kernel (state S), as one blocked on a
// condition variable does.
inline bool isThreadSleeping(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(") ");
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace test
}  // namespace ZE
