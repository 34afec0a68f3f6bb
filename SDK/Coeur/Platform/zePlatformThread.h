#pragma once
// Threads of the operating system: creation, joining, names, priorities (nice
// values), processor affinity, yielding and sleeping. Every call that can fail
// returns 0 or the errno value that refused it.

#include <cstdint>
#include <string>

namespace ZE {
namespace zePlatform {

// The system's handle of a thread (a pthread_t).
using zePlatformThreadHandle = unsigned long;

// Linux cuts thread names to this many bytes.
constexpr size_t kThreadNameMax = 15;

// Starts entry(argument) on a new thread with the default stack size.
int createThread(void (*entry)(void*), void* argument, zePlatformThreadHandle& handle);
// Waits without limit for the thread's end and releases it.
int joinThread(zePlatformThreadHandle handle);
// Lets the thread release itself when it ends.
int detachThread(zePlatformThreadHandle handle);

zePlatformThreadHandle currentThreadHandle();
bool isCurrentThread(zePlatformThreadHandle handle);
// The kernel's id of the calling thread.
uint32_t currentThreadId();

// Names the calling thread; a longer name is cut to kThreadNameMax bytes, at a
// UTF-8 character boundary.
int setCurrentThreadName(const std::string& name);
int threadName(zePlatformThreadHandle handle, std::string& name);

// Nice value (-20 highest priority .. 19 lowest) of one thread, by kernel id.
// Raising the priority above the current one needs the right to do so.
int setThreadNice(uint32_t threadId, int nice);
int threadNice(uint32_t threadId, int& nice);
// Puts the calling thread under the first-in first-out real-time policy at its
// lowest priority, above every thread of the normal policy. Needs the right to
// do so (EPERM without it).
int setCurrentThreadRealTime();

// Processor affinity of one thread: bit n is processor n (the first 64 processors).
int setThreadAffinity(zePlatformThreadHandle handle, uint64_t mask);
int threadAffinity(zePlatformThreadHandle handle, uint64_t& mask);

// Gives up the rest of the time slice.
void yieldProcessor();
// Sleeps the calling thread for the whole time, resuming after signals.
void sleepFor(uint32_t milliseconds);

}  // namespace zePlatform
}  // namespace ZE
