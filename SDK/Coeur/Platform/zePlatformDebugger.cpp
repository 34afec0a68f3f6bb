/*
 * Sends text to standard error only while a tracer is attached. writeDebuggerOutput() asks
 * isDebuggerAttached(), which answers from two atomics shared by the threads and has
 * readTracerAttached() scan procfs once the cached answer has expired.
 */
#include "Coeur/Platform/zePlatformDebugger.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ZE {
namespace zePlatform {

namespace {

bool readTracerAttached() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    static const char kKey[] = "TracerPid:";
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            // atoi skips the tab after the key: a value of "\t1234" gives 1234, so true, and "\t0"
            // gives false.
            attached = std::atoi(line + sizeof kKey - 1) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

}  // namespace

bool isDebuggerAttached() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> nextCheck{0};
    static std::atomic<bool> attached{false};
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    // nextCheck starts at 0, so the first call reads the file. Threads that arrive together may
    // each read it, which costs only time.
    if (now >= nextCheck.load(std::memory_order_relaxed)) {
        attached.store(readTracerAttached(), std::memory_order_relaxed);
        nextCheck.store(now + 500, std::memory_order_relaxed);
    }
    return attached.load(std::memory_order_relaxed);
}

void writeDebuggerOutput(const std::string& text) {
    if (!isDebuggerAttached()) return;
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        // A write may take only part of the text: with 60 of 100 bytes written, the loop goes on
        // with the last 40. An interrupted call is retried; another error drops the rest.
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace zePlatform
}  // namespace ZE
