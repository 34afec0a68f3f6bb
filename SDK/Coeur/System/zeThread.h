#pragma once
// Named threads with a process-wide registry, stoppable and looping threads, a
// self-contained worker base, loop pacing, and the calling thread's services.
//
// Threads are never killed: a thread that does not end in time is reported and
// left running, detached. An object whose thread may still run must therefore
// stay alive (its owner stops or joins it first); once a routine has returned,
// the thread touches only state it holds itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformThread.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

// Waits with this time-out have no limit.
constexpr uint32_t ZE_INFINITE = 0xFFFFFFFFu;
// The exit code of a thread that is still running.
constexpr int ZE_THREAD_STILL_ACTIVE = 259;

using zeThreadRoutine = int (*)(void* data);

// What an object and its thread share; the thread holds it until its very end.
struct zesThreadState;

class zecThread {
public:
    enum Flags { FLAG_MAIN = 2, FLAG_FINISHED = 4, FLAG_ADOPTED = 8 };

    zecThread();
    // A thread still in its routine is reported ("ERR_THREADSTILLRUNNING") and left
    // running, detached.
    virtual ~zecThread();
    zecThread(const zecThread&) = delete;
    zecThread& operator=(const zecThread&) = delete;

    // 0; ZE_INVALID_STATE while the previous thread of this object has not finished; ZE_BAD_ARGUMENT without a
    // routine; ZE_SYSCALL_FAILED when the thread cannot be created. The thread is registered under
    // its name before the routine runs.
    int start(const std::string& name, zeThreadRoutine routine, void* data);
    // 0 (exit code handed out), ZE_SYSCALL_FAILED (no thread, the calling thread itself, or a failed join).
    int join(int* exitCode = nullptr);
    // As join; ZE_TIMEOUT when the thread has not ended within the time (it is kept).
    int joinWithTimeout(int* exitCode, uint32_t milliseconds);
    // A finished thread is joined as by join (0). A running thread is not killed: the
    // refusal is logged, ZE_THREAD_STILL_ACTIVE handed out and ZE_FAILED returned; the object
    // keeps the thread. ZE_FAILED without a thread.
    int terminate(int* exitCode = nullptr);
    // Level clamped to -3 (idle) .. 3 (time critical); 0 or ZE_SYSCALL_FAILED.
    int setPriority(int level);
    // Binds the thread to processor (index & 31); the previous affinity mask, 0 on failure.
    uint64_t setProcessor(int index);

    const std::string& name() const { return m_name; }
    uint32_t threadId() const { return m_threadId; }
    zePlatform::zePlatformThreadHandle handle() const { return m_handle; }
    int flags() const;

protected:
    // Starts body as the routine; with runFlag the run flag is set before the thread runs.
    int launch(const std::string& name, std::function<int()> body, bool runFlag);
    // The run flag of a stoppable thread; cleared when the routine returns.
    bool runFlag() const;
    void clearRunFlag();

private:
    friend int initThreadSupport();
    friend int shutdownThreadSupport();
    friend bool isMainThread();
    void adoptCurrentThread();

    std::shared_ptr<zesThreadState> m_state;
    zePlatform::zePlatformThreadHandle m_handle = 0;
    bool m_attached = false;  // a thread that is neither joined nor detached
    uint32_t m_threadId = 0;
    int m_flags = 0;          // FLAG_MAIN, FLAG_ADOPTED (the finished flag lives in the state)
    std::string m_name;
};

// A thread that runs the virtual run while its run flag is set. A subclass stops
// the thread in its own destructor: the one here runs after the subclass is gone.
class zecThreadStoppable : public zecThread {
public:
    zecThreadStoppable() = default;
    ~zecThreadStoppable() override;

    // As zecThread::start; the run flag is set before the thread runs.
    int start(const std::string& name, void* data);
    bool isRunning() const { return runFlag(); }
    // Clears the run flag, then joins.
    int stop(int* exitCode = nullptr);
    int stopWithTimeout(uint32_t milliseconds, int* exitCode = nullptr);

protected:
    virtual int run(void* data) = 0;
};

// begin, then step while the run flag is set and step returns 0, then end.
class zecThreadLoop : public zecThreadStoppable {
protected:
    int run(void* data) final;
    // A non-zero result ends the thread at once with that exit code.
    virtual int begin(void* /*data*/) { return 0; }
    virtual int end(int result) { return result; }
    virtual int step() = 0;
};

// A worker whose thread waits at construction until resume, then runs run once.
// The body polls isStopRequested. A subclass calls stop in its own destructor.
class zecThreadUtil {
public:
    zecThreadUtil();
    // stop(2000).
    virtual ~zecThreadUtil();
    zecThreadUtil(const zecThreadUtil&) = delete;
    zecThreadUtil& operator=(const zecThreadUtil&) = delete;

    // Lets the waiting thread run; true when there is a thread.
    bool resume();
    // A running thread cannot be suspended here: always false.
    bool suspend();
    bool isAlive() const;
    // A thread priority in the -15 (idle) .. 15 (time critical) scale; true when set.
    bool setPriority(const int& priority);
    void requestStop();
    bool isStopRequested() const;
    // Sets the stop flag and waits up to the time for the body to return. A thread
    // that was never resumed ends without running the body. One that does not end
    // in time is logged and left running, detached.
    void stop(uint32_t milliseconds);

protected:
    virtual void run() = 0;

private:
    std::shared_ptr<zesThreadState> m_state;
    uint32_t m_threadId = 0;
    zePlatform::zePlatformThreadHandle m_handle = 0;
    bool m_attached = false;
};

// Paces a loop: wait returns no sooner than the given time after the last wait returned.
class zecDelay {
public:
    zecDelay();
    virtual ~zecDelay() = default;
    void wait(uint32_t milliseconds);

private:
    std::chrono::steady_clock::time_point m_last;
};

// The calling thread.
int setCurrentThreadPriority(int level);
uint64_t setCurrentThreadProcessor(int index);
// A zero mask changes nothing and returns 0; else the previous mask (0 on failure).
uint64_t setCurrentThreadAffinityMask(uint64_t mask);
// 0 yields.
void sleepMilliseconds(uint32_t milliseconds);
void yieldThread();
// The object of a thread started through zecThread, or the adopted main thread; else null.
zecThread* currentThread();
bool isMainThread();

// Adopts the calling thread as the main thread (start-up); 0.
int initThreadSupport();
// Reports the threads still registered and gives up the adoption (shut-down); 0.
int shutdownThreadSupport();
// Logs the threads still registered, in name order; nothing when none is left.
void reportRunningThreads();

// Name -> thread object; the object is null when it was destroyed while its thread ran.
using zeThreadRegistry = std::map<std::string, zecThread*>;
zecLockedPointer<zeThreadRegistry> lockThreadRegistry();

}  // namespace ZE
