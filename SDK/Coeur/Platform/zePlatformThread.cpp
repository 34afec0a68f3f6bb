/*
 * Wraps the POSIX and Linux thread calls so that callers see plain integers and 0-or-errno
 * results. Threads are named in two ways: the pthread handle serves joining, detaching, names and
 * affinity, while nice values go by the kernel's thread id. The pthread calls return their error
 * directly, whereas the priority calls leave it in errno, so the wrappers bring both to one
 * convention. No state is kept between calls.
 */
#include "Coeur/Platform/zePlatformThread.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <type_traits>

namespace ZE {
namespace zePlatform {

static_assert(std::is_same<pthread_t, zePlatformThreadHandle>::value, "pthread_t is an unsigned long here");

int createThread(void (*entry)(void*), void* argument, zePlatformThreadHandle& handle) {
    struct Start {
        void (*entry)(void*);
        void* argument;
    };
    // On the heap because createThread may return before the new thread has read it. Once
    // pthread_create succeeds the trampoline owns and deletes it; on failure no thread runs, so it
    // is deleted here.
    auto* start = new Start{entry, argument};
    auto trampoline = [](void* raw) -> void* {
        Start copy = *static_cast<Start*>(raw);
        delete static_cast<Start*>(raw);
        copy.entry(copy.argument);
        return nullptr;
    };
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, trampoline, start);
    if (error != 0) {
        delete start;
        return error;
    }
    handle = thread;
    return 0;
}

int joinThread(zePlatformThreadHandle handle) { return pthread_join(handle, nullptr); }

int detachThread(zePlatformThreadHandle handle) { return pthread_detach(handle); }

zePlatformThreadHandle currentThreadHandle() { return pthread_self(); }

bool isCurrentThread(zePlatformThreadHandle handle) { return pthread_equal(handle, pthread_self()) != 0; }

uint32_t currentThreadId() { return static_cast<uint32_t>(gettid()); }

int setCurrentThreadName(const std::string& name) {
    size_t length = name.size();
    if (length > kThreadNameMax) {
        // With 14 ASCII bytes and then a two-byte character, name[15] is a continuation byte, so
        // the length drops to 14 and the whole character is left out.
        length = kThreadNameMax;
        // Do not split a UTF-8 sequence: back off over continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    return pthread_setname_np(pthread_self(), name.substr(0, length).c_str());
}

int threadName(zePlatformThreadHandle handle, std::string& name) {
    char buffer[kThreadNameMax + 1] = {};
    int error = pthread_getname_np(handle, buffer, sizeof buffer);
    if (error == 0) name = buffer;
    return error;
}

int setThreadNice(uint32_t threadId, int nice) {
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice) != 0) return errno;
    return 0;
}

int threadNice(uint32_t threadId, int& nice) {
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int value = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (value == -1 && errno != 0) return errno;
    nice = value;
    return 0;
}

int setThreadAffinity(zePlatformThreadHandle handle, uint64_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Processors from 64 up are never set, and a mask of 0 gives an empty set, which the kernel
    // refuses with EINVAL.
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (mask & (uint64_t(1) << cpu)) CPU_SET(cpu, &set);
    }
    return pthread_setaffinity_np(handle, sizeof set, &set);
}

int threadAffinity(zePlatformThreadHandle handle, uint64_t& mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int error = pthread_getaffinity_np(handle, sizeof set, &set);
    if (error != 0) return error;
    mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) mask |= uint64_t(1) << cpu;
    }
    return 0;
}

int setCurrentThreadRealTime() {
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

void yieldProcessor() { sched_yield(); }

void sleepFor(uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns. When a signal interrupts the sleep, nanosleep writes
    // the time left into rest, so the loop sleeps only the remainder.
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace zePlatform
}  // namespace ZE
