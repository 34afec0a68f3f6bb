/*
 * Runs named threads, gated workers and loop pacing on top of the platform thread calls. An object
 * and its thread communicate through one shared state block, which each side holds by shared
 * pointer, so the thread can finish after its object is gone. A new thread publishes its id and
 * parks at a gate; the creator fills in its own fields, then releases or cancels it. The thread's
 * last act is to mark the state finished, which is what joins and stops wait for. A separate
 * registry, under its own mutex, maps names to running thread objects.
 */
#include "Coeur/System/zeThread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <thread>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformCrash.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

// One mutex and one condition variable serve three events: id known, gate opened and thread
// finished. Each waiter therefore tests its own predicate and ignores wake-ups meant for another.
struct zesThreadState {
    // The gate leaves PARKED once and never changes again, so whichever of release and cancel
    // comes first decides whether the body runs.
    enum Gate { PARKED, RELEASED, CANCELLED };

    std::mutex mutex;
    std::condition_variable changed;
    // Under the mutex.
    Gate gate = PARKED;
    bool idKnown = false;
    uint32_t threadId = 0;
    int exitCode = 0;
    bool stopRequested = false;  // zecThreadUtil's stop flag

    // Set as soon as the body is over, ahead of the registry clean-up; the zecThread destructor
    // reads it to tell whether the routine could still be using the object.
    std::atomic<bool> returned{false};
    // Set last, under the mutex and after exitCode, so a waiter that sees it true can read the
    // exit code.
    std::atomic<bool> finished{false};
    std::atomic<bool> runFlag{false};

    // Set before the thread is created, then read only by it.
    std::string name;
    // Tells the thread's end whether it has a registry entry to erase; it stays false for
    // zecThreadUtil workers.
    bool registered = false;
    zecThread* object = nullptr;
    std::function<int()> body;
};

namespace {

// Set by threadEntry or by adoptCurrentThread and cleared when the thread ends. It stays null on
// zecThreadUtil threads, whose state has no object.
thread_local zecThread* t_currentThread = nullptr;

// Never destroyed: detached threads may still leave the registry at process exit.
zeThreadRegistry& registry() {
    static auto* map = new zeThreadRegistry;
    return *map;
}

// Left allocated for the same reason as the map: a detached thread may still lock it during
// process exit.
zecMutex& registryMutex() {
    static auto* mutex = new zecMutex;
    return *mutex;
}

zecThread& mainThreadObject() {
    static zecThread object;
    return object;
}

const char kStillRunningFormat[] = "Thread [handle:%#lx id:%u] still running while its object is destroyed";

// Returns the body's result, or 0 when an exception was caught and logged, so a failed body cannot
// be told from a successful one by its exit code.
int runGuarded(const std::string& name, const std::function<int()>& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        // glibc implements thread cancellation and pthread_exit as a forced unwind. Swallowing it
        // in the catch-all below would abort the process, so it must travel on; ThreadEnd still
        // runs on the way out.
        throw;
    } catch (const std::exception& error) {
        ZE_LOG_ERROR("Exception in thread [name:%s]: %s", name.c_str(), error.what());
    } catch (...) {
        ZE_LOG_ERROR("Exception in thread [name:%s]", name.c_str());
    }
    return 0;
}

// The end of every thread, also when it is unwound: the object may be gone by
// now, so only the shared state is touched.
class ThreadEnd {
public:
    explicit ThreadEnd(zesThreadState& state) : m_state(state) {}
    ~ThreadEnd() {
        // Destroys the body and whatever it captured before the thread counts as finished, so no
        // joiner proceeds while those captures are still alive.
        m_state.body = nullptr;
        m_state.returned = true;
        m_state.runFlag = false;
        if (m_state.registered) lockThreadRegistry()->erase(m_state.name);
        t_currentThread = nullptr;
        {
            // Changing finished under the mutex prevents a lost wake-up: a waiter cannot test the
            // flag as false and then miss the notification before it starts to sleep.
            std::lock_guard<std::mutex> lock(m_state.mutex);
            m_state.exitCode = exitCode;
            m_state.finished = true;
        }
        m_state.changed.notify_all();
    }
    int exitCode = 0;

private:
    zesThreadState& m_state;
};

// Takes over the heap-allocated shared pointer from createParkedThread, which deletes it only when
// creation fails. The local copy is declared before ThreadEnd and so outlives it, keeping the
// state valid through the final notification.
void threadEntry(void* argument) {
    auto* handed = static_cast<std::shared_ptr<zesThreadState>*>(argument);
    std::shared_ptr<zesThreadState> state = std::move(*handed);
    delete handed;

    t_currentThread = state->object;
    if (!state->name.empty()) zePlatform::setCurrentThreadName(state->name);
    // A stack overflow on this thread still reaches the crash report.
    zePlatform::prepareCurrentThreadForCrashes();
    zesThreadState::Gate gate;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->threadId = zePlatform::currentThreadId();
        state->idKnown = true;
        state->changed.notify_all();
        // Waiting releases the mutex, which lets the creator see idKnown and continue while this
        // thread stays parked.
        state->changed.wait(lock, [&] { return state->gate != zesThreadState::PARKED; });
        gate = state->gate;
    }
    ThreadEnd end(*state);
    // A cancelled thread skips the body, but ThreadEnd still marks it finished with exit code 0,
    // so it can be waited for like one that ran.
    if (gate == zesThreadState::RELEASED) end.exitCode = runGuarded(state->name, state->body);
}

// Creates a thread that waits at its gate; returns once it knows its id. 0 or errno.
int createParkedThread(const std::shared_ptr<zesThreadState>& state, zePlatform::zePlatformThreadHandle& handle) {
    auto* handed = new std::shared_ptr<zesThreadState>(state);
    int error = zePlatform::createThread(threadEntry, handed, handle);
    if (error != 0) {
        delete handed;
        return error;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] { return state->idKnown; });
    return 0;
}

// Opens the gate of a parked thread; false when it was already open or cancelled.
bool openGate(zesThreadState& state, zesThreadState::Gate gate) {
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.gate != zesThreadState::PARKED) return false;
        state.gate = gate;
    }
    state.changed.notify_all();
    return true;
}

// True once the thread has finished, at once if it already had; false when the time runs out
// first.
bool waitFinished(zesThreadState& state, uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(state.mutex);
    auto finished = [&] { return state.finished.load(); };
    // Without this case the value would be an ordinary time-out of 4294967295 ms, about 49.7 days.
    if (milliseconds == ZE_INFINITE) {
        state.changed.wait(lock, finished);
        return true;
    }
    return state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), finished);
}

// Nice values of the levels -3 .. 3.
int niceOfLevel(int level) {
    // Indexed by level + 3, and a lower nice value means more processor time: level 2 reads index
    // 5 and gives -10, while level 9 is clamped to 3 and gives -20.
    static const int kNice[7] = {19, 10, 5, 0, -5, -10, -20};
    if (level < -3) level = -3;
    if (level > 3) level = 3;
    return kNice[level + 3];
}

int applyPriority(uint32_t threadId, int level) {
    int error = zePlatform::setThreadNice(threadId, niceOfLevel(level));
    if (error != 0) return ZE_LOG_SYSCALL_FAILURE("setpriority", error);
    return ZE_OK;
}

// Reads the old mask before setting the new one, because the old one is the result. If the read
// fails, the affinity is left unchanged and 0 is returned.
uint64_t applyAffinity(zePlatform::zePlatformThreadHandle handle, uint64_t mask) {
    uint64_t previous = 0;
    int error = zePlatform::threadAffinity(handle, previous);
    if (error == 0) error = zePlatform::setThreadAffinity(handle, mask);
    if (error != 0) {
        ZE_LOG_SYSCALL_FAILURE("pthread_setaffinity_np", error);
        return 0;
    }
    return previous;
}

// Only the low five bits of the index count: 33 becomes 1 and gives mask 2, and -1 becomes 31. The
// mask is thus never zero.
uint64_t processorMask(int index) { return uint64_t(1) << (static_cast<unsigned>(index) & 31u); }

}  // namespace

// ---------------------------------------------------------------- zecThread

zecThread::zecThread() = default;

zecThread::~zecThread() {
    if (!m_attached) return;
    {
        auto threads = lockThreadRegistry();
        // The entry is nulled rather than erased, so a thread that outlives its object is still
        // listed by name until it removes the entry itself.
        for (auto& entry : *threads) {
            if (entry.second == this) entry.second = nullptr;
        }
    }
    if (!m_state->returned) {
        ZE_LOG_ERROR(poolFormat("ERR_THREADSTILLRUNNING", kStillRunningFormat), m_handle, m_threadId);
    }
    // An attached thread is detached here whether or not its routine has returned, since no object
    // is left to join it.
    zePlatform::detachThread(m_handle);
}

int zecThread::flags() const {
    return m_flags | (m_state && m_state->finished ? FLAG_FINISHED : 0);
}

int zecThread::start(const std::string& name, zeThreadRoutine routine, void* data) {
    if (!routine) return ZE_BAD_ARGUMENT;
    return launch(name, [routine, data] { return routine(data); }, false);
}

// Reuses the object only after its previous thread has finished, joining that one first. The new
// thread is created parked, so handle, id, registry entry and run flag are all in place before the
// body starts.
int zecThread::launch(const std::string& name, std::function<int()> body, bool runFlag) {
    if (m_attached) {
        if (!m_state->finished) return ZE_INVALID_STATE;
        // Cleared before the join so that the handle is given up even if the join fails;
        // joinWithTimeout does the same.
        m_attached = false;
        int error = zePlatform::joinThread(m_handle);
        if (error != 0) return ZE_LOG_SYSCALL_FAILURE("pthread_join", error);
    }
    auto state = std::make_shared<zesThreadState>();
    state->name = name;
    state->registered = true;
    state->object = this;
    state->body = std::move(body);
    m_name = name;

    zePlatform::zePlatformThreadHandle handle = 0;
    int error = createParkedThread(state, handle);
    if (error != 0) return ZE_LOG_SYSCALL_FAILURE("pthread_create", error);
    m_state = state;
    m_handle = handle;
    m_threadId = state->threadId;
    m_attached = true;

    (*lockThreadRegistry())[name] = this;
    // Must precede the gate: a loop that started with the flag still false would leave before its
    // first step.
    if (runFlag) state->runFlag = true;
    openGate(*state, zesThreadState::RELEASED);
    return ZE_OK;
}

int zecThread::join(int* exitCode) { return joinWithTimeout(exitCode, ZE_INFINITE); }

// Waits on the shared state first, because that wait can time out; the platform join that follows
// only has to cover the last moments of the thread. After a time-out the object stays attached and
// can be joined again.
int zecThread::joinWithTimeout(int* exitCode, uint32_t milliseconds) {
    if (!m_attached) return ZE_LOG_SYSCALL_FAILURE("pthread_join", EINVAL);
    // A thread waiting for its own end would never wake.
    if (zePlatform::isCurrentThread(m_handle)) return ZE_LOG_SYSCALL_FAILURE("pthread_join", EDEADLK);
    if (!waitFinished(*m_state, milliseconds)) return ZE_TIMEOUT;
    m_attached = false;
    int error = zePlatform::joinThread(m_handle);
    if (error != 0) return ZE_LOG_SYSCALL_FAILURE("pthread_join", error);
    if (exitCode) *exitCode = m_state->exitCode;
    return ZE_OK;
}

int zecThread::terminate(int* exitCode) {
    if (!m_attached) return ZE_FAILED;
    if (!m_state->finished) {
        ZE_LOG_ERROR("zecThread::terminate: thread [name:%s] is still running and is not killed", m_name.c_str());
        if (exitCode) *exitCode = ZE_THREAD_STILL_ACTIVE;
        return ZE_FAILED;
    }
    return join(exitCode) == ZE_OK ? ZE_OK : ZE_FAILED;
}

int zecThread::setPriority(int level) {
    bool adopted = (m_flags & FLAG_ADOPTED) != 0;
    // The adopted main thread is tested first because it is neither attached nor given a shared
    // state by adoption.
    if (!adopted && (!m_attached || m_state->finished)) return ZE_LOG_SYSCALL_FAILURE("setpriority", ESRCH);
    return applyPriority(m_threadId, level);
}

uint64_t zecThread::setProcessor(int index) {
    if (!m_attached && !(m_flags & FLAG_ADOPTED)) {
        ZE_LOG_SYSCALL_FAILURE("pthread_setaffinity_np", ESRCH);
        return 0;
    }
    return applyAffinity(m_handle, processorMask(index));
}

bool zecThread::runFlag() const { return m_state && m_state->runFlag; }

void zecThread::clearRunFlag() {
    if (m_state) m_state->runFlag = false;
}

void zecThread::adoptCurrentThread() {
    m_flags = FLAG_ADOPTED;
    m_handle = zePlatform::currentThreadHandle();
    m_threadId = zePlatform::currentThreadId();
    t_currentThread = this;
}

// ------------------------------------------------------- zecThreadStoppable

zecThreadStoppable::~zecThreadStoppable() {
    // The flag is already clear when the routine has returned or a stop was requested; such a
    // thread is left to the base destructor, which detaches it if it is still attached.
    if (isRunning()) stop();
}

int zecThreadStoppable::start(const std::string& name, void* data) {
    return launch(name, [this, data] { return run(data); }, true);
}

int zecThreadStoppable::stop(int* exitCode) {
    clearRunFlag();
    return join(exitCode);
}

int zecThreadStoppable::stopWithTimeout(uint32_t milliseconds, int* exitCode) {
    clearRunFlag();
    return joinWithTimeout(exitCode, milliseconds);
}

// ------------------------------------------------------------ zecThreadLoop

int zecThreadLoop::run(void* data) {
    int result = begin(data);
    if (result != 0) return result;
    for (;;) {
        if (!isRunning()) {
            result = 0;
            break;
        }
        result = step();
        yieldThread();
        if (result != 0) break;
    }
    return end(result);
}

// ------------------------------------------------------------ zecThreadUtil

zecThreadUtil::zecThreadUtil() : m_state(std::make_shared<zesThreadState>()) {
    m_state->body = [this] {
        run();
        return 0;
    };
    int error = createParkedThread(m_state, m_handle);
    if (error != 0) {
        ZE_LOG_SYSCALL_FAILURE("pthread_create", error);
        return;
    }
    m_threadId = m_state->threadId;
    m_attached = true;
}

zecThreadUtil::~zecThreadUtil() { stop(2000); }

bool zecThreadUtil::resume() {
    if (!m_attached) return false;
    // The result is ignored: a second resume finds the gate open, changes nothing and still
    // reports true.
    openGate(*m_state, zesThreadState::RELEASED);
    return true;
}

bool zecThreadUtil::suspend() { return false; }

bool zecThreadUtil::isAlive() const { return m_attached && !m_state->finished; }

bool zecThreadUtil::setPriority(const int& priority) {
    if (!m_attached || m_state->finished) return false;
    // Folds the wider scale onto the seven levels: -15 becomes -3 (nice 19), 15 becomes 3 (nice
    // -20), and -2 to 2 pass unchanged.
    int level = priority < -2 ? -3 : priority > 2 ? 3 : priority;
    return zePlatform::setThreadNice(m_threadId, niceOfLevel(level)) == 0;
}

void zecThreadUtil::requestStop() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stopRequested = true;
}

bool zecThreadUtil::isStopRequested() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->stopRequested;
}

// The stop flag reaches a body that is already running, while cancelling the gate ends a thread
// that was never resumed; on a released gate the cancel has no effect. Each branch joins or
// detaches the thread exactly once, and later calls return immediately.
void zecThreadUtil::stop(uint32_t milliseconds) {
    if (!m_attached) return;
    requestStop();
    openGate(*m_state, zesThreadState::CANCELLED);
    if (zePlatform::isCurrentThread(m_handle)) {
        // Stopped from its own body: it ends when the body returns.
        zePlatform::detachThread(m_handle);
    } else if (waitFinished(*m_state, milliseconds)) {
        zePlatform::joinThread(m_handle);
    } else {
        ZE_LOG_ERROR("zecThreadUtil::stop: thread [id:%u] did not stop within %u ms; it is left running, detached",
                     m_threadId, milliseconds);
        zePlatform::detachThread(m_handle);
    }
    m_attached = false;
    m_handle = 0;
    m_threadId = 0;
}

// ----------------------------------------------------------------- zecDelay

zecDelay::zecDelay() : m_last(std::chrono::steady_clock::now()) {}

// Sleeps until the due time and records that time, not the actual wake-up, so oversleeping does
// not add up. With the last time at 100 and a wait of 20, a call at 112 sleeps until 120; a next
// call at 150 is past 140, returns at once and restarts from 150 instead of catching up.
void zecDelay::wait(uint32_t milliseconds) {
    auto now = std::chrono::steady_clock::now();
    auto due = m_last + std::chrono::milliseconds(milliseconds);
    if (now < due) {
        std::this_thread::sleep_until(due);
        m_last = due;
    } else {
        m_last = now;
    }
}

// ----------------------------------------------------------- free functions

int setCurrentThreadPriority(int level) { return applyPriority(zePlatform::currentThreadId(), level); }

uint64_t setCurrentThreadProcessor(int index) { return setCurrentThreadAffinityMask(processorMask(index)); }

uint64_t setCurrentThreadAffinityMask(uint64_t mask) {
    if (mask == 0) return 0;
    return applyAffinity(zePlatform::currentThreadHandle(), mask);
}

void sleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) yieldThread();
    else zePlatform::sleepFor(milliseconds);
}

void yieldThread() { zePlatform::yieldProcessor(); }

zecThread* currentThread() { return t_currentThread; }

bool isMainThread() { return t_currentThread && (t_currentThread->m_flags & zecThread::FLAG_MAIN) != 0; }

int initThreadSupport() {
    zecThread& main = mainThreadObject();
    main.adoptCurrentThread();
    // Added after adoption, which overwrites the flags.
    main.m_flags |= zecThread::FLAG_MAIN;
    return ZE_OK;
}

int shutdownThreadSupport() {
    reportRunningThreads();
    zecThread& main = mainThreadObject();
    main.m_flags = 0;
    // Only the adopted thread can clear its own pointer, as the variable is per thread; for a call
    // from elsewhere, zeroing the flags above already makes isMainThread false.
    if (t_currentThread == &main) t_currentThread = nullptr;
    return ZE_OK;
}

void reportRunningThreads() {
    auto threads = lockThreadRegistry();
    if (threads->empty()) return;
    ZE_LOG_INFO("%s", poolText(threads->size() == 1 ? "INF_THREADSTILLRUNNING" : "INF_THREADSSTILLRUNNING"));
    // Prints the key and not the object's name, since the object pointer may be null.
    for (const auto& entry : *threads) ZE_LOG_INFO("zecThread\t- %s", entry.first.c_str());
}

zecLockedPointer<zeThreadRegistry> lockThreadRegistry() {
    return zecLockedPointer<zeThreadRegistry>(&registry(), &registryMutex());
}

}  // namespace ZE
