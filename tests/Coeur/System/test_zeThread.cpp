/*
 * Exercises the thread classes: plain threads around a routine, stoppable and looping ones, a
 * worker that starts suspended, and a delay for pacing loops. Most tests hold a thread at a gate,
 * look at its state from outside, open the gate and then join, which keeps the results independent
 * of scheduling. A registry shared by the whole process maps names to thread objects, and the
 * fixture demands that it is empty after each test. Running threads are never killed here:
 * timeouts and destroyed objects leave them to end on their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Platform/zePlatformThread.h"
#include "Coeur/System/zeThread.h"
#include "support/zeLogCapture.h"
#include "zeThreadTestSupport.h"

namespace ZE {
namespace {

using test::eventually;
using test::Gate;
using test::millisecondsSince;
using Clock = std::chrono::steady_clock;

// Routine data: waits at the gate, then returns the exit code.
struct Held {
    Gate gate;
    // Plain int: it has to be set before the thread starts, because the routine reads it without a
    // lock.
    int exitCode = 0;
    // Atomic because the thread writes it while the test polls it.
    std::atomic<bool> done{false};
};

// The data is used until the return, so it has to outlive the thread and not just the wait at the
// gate.
int holdRoutine(void* data) {
    auto* held = static_cast<Held*>(data);
    held->gate.wait();
    held->done = true;
    return held->exitCode;
}

// True once the routine has returned, even though nobody has joined the thread yet.
bool isFinished(const zecThread& thread) { return (thread.flags() & zecThread::FLAG_FINISHED) != 0; }

class ThreadTest : public test::LoggedTest {
protected:
    void TearDown() override {
        // The registry is shared by the tests, so a leftover would disturb the next one. Every
        // test therefore has to join its threads or wait for them to end.
        EXPECT_TRUE(lockThreadRegistry()->empty()) << "a test left a thread registered";
    }
};

TEST_F(ThreadTest, StartIsRefusedWhileRunningAndAllowedAfterTheRoutineReturned) {
    zecThread thread;
    Held first;
    first.exitCode = 11;
    ASSERT_EQ(0, thread.start("restart", holdRoutine, &first));
    // The routine is still waiting at the gate, so the second start is refused with -9 and the
    // first thread goes on untouched.
    EXPECT_EQ(-9, thread.start("restart", holdRoutine, &first));

    first.gate.open();
    ASSERT_TRUE(eventually([&] { return isFinished(thread); }));
    Held second;
    second.exitCode = 22;
    second.gate.open();
    // The finished first thread was never joined, yet start accepts a new routine. The join below
    // then yields 22 from the second run, not 11 from the first.
    ASSERT_EQ(0, thread.start("restart", holdRoutine, &second));
    int exitCode = -1;
    ASSERT_EQ(0, thread.join(&exitCode));
    EXPECT_EQ(22, exitCode);
    EXPECT_TRUE(first.done);
    // Joined: nothing left to join.
    EXPECT_EQ(-2, thread.join());
}

TEST_F(ThreadTest, ExceptionsAreLoggedAndEndTheThreadWithExitCodeZero) {
    struct Case {
        zeThreadRoutine routine;
        std::string expected;
    };
    // For a std::exception the text of what() is appended; any other thrown value gives the name
    // alone.
    const Case cases[] = {
        {[](void*) -> int { throw std::runtime_error("disk on fire"); }, "Exception in thread [name:thrower]: disk on fire"},
        {[](void*) -> int { throw 42; }, "Exception in thread [name:thrower]"},
    };
    for (const Case& c : cases) {
        // Without this the second case would also count the line of the first.
        log.listener.clear();
        zecThread thread;
        ASSERT_EQ(0, thread.start("thrower", c.routine, nullptr));
        // Starts at -1 so that the 0 below is known to come from join.
        int exitCode = -1;
        ASSERT_EQ(0, thread.join(&exitCode));
        EXPECT_EQ(0, exitCode);
        auto lines = log.listener.containing(ZE_LOG_ERROR, "Exception in thread");
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.expected, lines[0]);
    }
}

TEST_F(ThreadTest, RegistryKeepsOneEntryPerNameWhileRoutinesRun) {
    struct Seen {
        Gate gate;
        std::atomic<bool> registered{false};
        std::atomic<zecThread*> current{nullptr};
    } seen;
    zecThread observer;
    ASSERT_EQ(0, observer.start("observer", [](void* data) -> int {
        auto* s = static_cast<Seen*>(data);
        // The entry is looked up from inside the routine, which shows that a thread is registered
        // under its name before its routine looks.
        auto threads = lockThreadRegistry();
        auto entry = threads->find("observer");
        s->registered = entry != threads->end() && entry->second == currentThread();
        s->current = currentThread();
        return 0;
    }, &seen));
    // The join comes first, so the thread has finished writing before the test reads the results.
    ASSERT_EQ(0, observer.join());
    EXPECT_TRUE(seen.registered);
    EXPECT_EQ(&observer, seen.current.load());

    zecThread a, b;
    Held heldA, heldB;
    ASSERT_EQ(0, a.start("twin", holdRoutine, &heldA));
    // The registry holds one object per name, so the later thread replaces the earlier entry
    // although both are running.
    ASSERT_EQ(0, b.start("twin", holdRoutine, &heldB));
    {
        // The block gives the registry back before the gates open, since an ending thread has to
        // remove its entry from it.
        auto threads = lockThreadRegistry();
        ASSERT_EQ(1u, threads->size());
        EXPECT_EQ(&b, threads->at("twin"));
    }
    heldA.gate.open();
    ASSERT_EQ(0, a.join());
    // The ending of the first thread removes the shared name even though the entry belonged to the
    // second. The second thread then ends without an entry, and its join still returns 0.
    EXPECT_EQ(0u, lockThreadRegistry()->count("twin"));
    heldB.gate.open();
    ASSERT_EQ(0, b.join());
    EXPECT_TRUE(lockThreadRegistry()->empty());
}

TEST_F(ThreadTest, RunningThreadsAreReportedInNameOrder) {
    // With no thread registered, not even a heading is logged.
    reportRunningThreads();
    EXPECT_TRUE(log.listener.calls().empty());

    Held held;
    zecThread beta, alpha;
    // One gate holds both threads, and opening it once releases both. The later-named thread
    // starts first, so the order in the report cannot be the order of starting.
    ASSERT_EQ(0, beta.start("beta", holdRoutine, &held));
    reportRunningThreads();
    ASSERT_EQ(0, alpha.start("alpha", holdRoutine, &held));
    reportRunningThreads();
    held.gate.open();
    ASSERT_EQ(0, alpha.join());
    ASSERT_EQ(0, beta.join());

    std::vector<std::string> texts;
    for (const auto& line : log.listener.calls()) {
        EXPECT_EQ(ZE_LOG_INFO, line.level);
        texts.push_back(line.message);
    }
    // Without a message pool the identifiers stand for their texts.
    const std::vector<std::string> expected = {
        "INF_THREADSTILLRUNNING",  "zecThread\t- beta",
        "INF_THREADSSTILLRUNNING", "zecThread\t- alpha", "zecThread\t- beta",
    };
    EXPECT_EQ(expected, texts);
}

TEST_F(ThreadTest, MainThreadIsAdoptedBetweenInitAndShutdown) {
    ASSERT_EQ(0, initThreadSupport());
    EXPECT_TRUE(isMainThread());
    // The main thread was not started through a thread object, so initThreadSupport has to give it
    // one.
    ASSERT_NE(nullptr, currentThread());
    EXPECT_EQ(zePlatform::currentThreadId(), currentThread()->threadId());

    // 1 means main thread and 2 means another; the initial 0 would show that the routine never
    // ran.
    std::atomic<int> answers{0};
    zecThread worker;
    ASSERT_EQ(0, worker.start("worker", [](void* data) -> int {
        *static_cast<std::atomic<int>*>(data) = isMainThread() ? 1 : 2;
        return 0;
    }, &answers));
    ASSERT_EQ(0, worker.join());
    EXPECT_EQ(2, answers.load());

    // Starts true, so the check fails if the lambda does not run. A std::thread started outside
    // these classes has no object of its own.
    bool foreignHasObject = true;
    std::thread foreign([&] { foreignHasObject = currentThread() != nullptr || isMainThread(); });
    foreign.join();
    EXPECT_FALSE(foreignHasObject);

    // Shutting down takes the main thread's object away again, so currentThread() returns null on
    // the same thread that had one before.
    ASSERT_EQ(0, shutdownThreadSupport());
    EXPECT_FALSE(isMainThread());
    EXPECT_EQ(nullptr, currentThread());
    EXPECT_TRUE(log.listener.calls().empty());
}

TEST_F(ThreadTest, ThreadNameIsCutForTheSystemButKeptWholeInTheRegistry) {
    Held held;
    zecThread thread;
    ASSERT_EQ(0, thread.start("ProcessThreadMilliseconds", holdRoutine, &held));
    std::string systemName;
    EXPECT_EQ(0, zePlatform::threadName(thread.handle(), systemName));
    // Linux keeps 16 bytes including the terminating zero, so 15 characters remain. Lookups by the
    // full name have to use the registry.
    EXPECT_EQ("ProcessThreadMi", systemName);
    EXPECT_EQ(1u, lockThreadRegistry()->count("ProcessThreadMilliseconds"));
    held.gate.open();
    ASSERT_EQ(0, thread.join());
}

class StopAtOnce : public zecThreadStoppable {
public:
    // Stopping here keeps the derived part alive until run has returned. In a base destructor the
    // gate would already be gone.
    ~StopAtOnce() override { stop(); }
    Gate gate;

protected:
    int run(void*) override {
        gate.wait();
        // The exit code tells what run saw: 1 while the flag is still set, 0 once a stop was
        // requested.
        return isRunning() ? 1 : 0;
    }
};

TEST_F(ThreadTest, StoppableStopRightAfterStartIsNeverUndone) {
    StopAtOnce thread;
    ASSERT_EQ(0, thread.start("stopAtOnce", nullptr));
    EXPECT_TRUE(thread.isRunning());  // set by start, before the thread runs
    // A timeout of 0 clears the flag and returns -14 at once, because run is still at the gate.
    // The thread stays joinable, so the later stop can fetch its exit code.
    EXPECT_EQ(-14, thread.stopWithTimeout(0));
    EXPECT_FALSE(thread.isRunning());
    thread.gate.open();
    int exitCode = -1;
    ASSERT_EQ(0, thread.stop(&exitCode));
    EXPECT_EQ(0, exitCode);  // run saw the flag cleared
}

class CountingLoop : public zecThreadLoop {
public:
    // Joins while the counters and the overridden methods still exist, since the thread uses them
    // until it ends.
    ~CountingLoop() override { stop(); }
    // Anything but 0 ends the thread before the first step, and end is not called.
    int beginResult = 0;
    int stepsUntilResult = -1;  // -1: step returns 0 for ever
    std::atomic<int> steps{0};
    std::atomic<int> endCalls{0};
    std::atomic<int> endArgument{-1};

protected:
    int begin(void*) override { return beginResult; }
    int step() override {
        int n = ++steps;
        // A result other than 0 ends the loop and is handed to end.
        return n == stepsUntilResult ? 7 : 0;
    }
    int end(int result) override {
        ++endCalls;
        endArgument = result;
        // The added 100 shows in the exit code whether the result went through end.
        return result + 100;
    }
};

TEST_F(ThreadTest, LoopRunsBeginStepsAndEnd) {
    {
        // begin returns 5, which becomes the exit code directly, without steps and without the 100
        // that end would add.
        CountingLoop loop;
        loop.beginResult = 5;
        ASSERT_EQ(0, loop.start("loopBegin", nullptr));
        int exitCode = -1;
        ASSERT_EQ(0, loop.stop(&exitCode));
        EXPECT_EQ(5, exitCode);
        EXPECT_EQ(0, loop.steps.load());
        EXPECT_EQ(0, loop.endCalls.load());
    }
    {
        CountingLoop loop;
        // The third step returns 7, end receives 7 and returns 107.
        loop.stepsUntilResult = 3;
        ASSERT_EQ(0, loop.start("loopStep", nullptr));
        ASSERT_TRUE(eventually([&] { return !loop.isRunning(); }));  // cleared when run returns
        int exitCode = -1;
        ASSERT_EQ(0, loop.join(&exitCode));
        EXPECT_EQ(107, exitCode);
        EXPECT_EQ(3, loop.steps.load());
        EXPECT_EQ(7, loop.endArgument.load());
    }
    {
        CountingLoop loop;
        ASSERT_EQ(0, loop.start("loopStop", nullptr));
        // Waiting for some steps makes sure that the stop meets a running loop. Each step returned
        // 0, so end receives 0 and the exit code is 100.
        ASSERT_TRUE(eventually([&] { return loop.steps.load() > 2; }));
        int exitCode = -1;
        ASSERT_EQ(0, loop.stop(&exitCode));
        EXPECT_EQ(100, exitCode);
        EXPECT_EQ(0, loop.endArgument.load());
        EXPECT_EQ(1, loop.endCalls.load());
    }
}

TEST_F(ThreadTest, JoinWithTimeoutZeroReturnsAtOnceAndKeepsTheThread) {
    Held held;
    held.exitCode = 3;
    zecThread thread;
    ASSERT_EQ(0, thread.start("slow", holdRoutine, &held));
    auto before = Clock::now();
    // Both timeouts report -14 and leave the thread joinable. The exit code is fetched only by the
    // later join, after the gate has opened.
    EXPECT_EQ(-14, thread.joinWithTimeout(nullptr, 0));
    EXPECT_EQ(-14, thread.joinWithTimeout(nullptr, 20));
    EXPECT_LT(millisecondsSince(before), 150.0);
    held.gate.open();
    int exitCode = -1;
    ASSERT_EQ(0, thread.joinWithTimeout(&exitCode, 2000));
    EXPECT_EQ(3, exitCode);
}

TEST_F(ThreadTest, TerminateNeverKillsARunningThread) {
    Held held;
    held.exitCode = 8;
    zecThread thread;
    ASSERT_EQ(0, thread.start("victim", holdRoutine, &held));
    int exitCode = 0;
    // Terminating a running thread is refused: -1, an exit code that marks it as still active, and
    // an error in the log.
    EXPECT_EQ(-1, thread.terminate(&exitCode));
    EXPECT_EQ(ZE_THREAD_STILL_ACTIVE, exitCode);
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "[name:victim] is still running").size());

    held.gate.open();
    ASSERT_TRUE(eventually([&] { return isFinished(thread); }));
    EXPECT_TRUE(held.done);  // it ran to its end
    // After the routine has returned, terminate collects its exit code like a join. The thread is
    // then gone, so the next call returns -1.
    EXPECT_EQ(0, thread.terminate(&exitCode));
    EXPECT_EQ(8, exitCode);
    EXPECT_EQ(-1, thread.terminate());
}

TEST_F(ThreadTest, DestroyingARunningThreadObjectReportsAndLeavesTheThreadRunning) {
    // The routine's data outlives the object; the thread finishes on its own.
    auto held = std::make_shared<Held>();
    uint32_t threadId = 0;
    {
        zecThread thread;
        ASSERT_EQ(0, thread.start("orphan", holdRoutine, held.get()));
        // Saved because the object is gone when the log line is checked.
        threadId = thread.threadId();
    }
    auto lines = log.listener.containing(ZE_LOG_ERROR, "still running");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("id:" + std::to_string(threadId)));
    {
        auto threads = lockThreadRegistry();
        ASSERT_EQ(1u, threads->count("orphan"));
        EXPECT_EQ(nullptr, threads->at("orphan"));  // no dangling object
    }
    held->gate.open();
    ASSERT_TRUE(eventually([&] { return held->done.load(); }));
    // done is set before the routine returns, and the routine still reads exitCode after that.
    // Waiting for the registry as well keeps the data alive until the thread has finished with it.
    ASSERT_TRUE(eventually([] { return lockThreadRegistry()->empty(); }));
}

TEST_F(ThreadTest, StillRunningReportTakesAPoolTextOnlyWithTheSameConversions) {
    struct Case {
        const char* poolText;
        const char* expectedStart;
    };
    const Case cases[] = {
        {"Worker %#lx [%u] outlives its object", "Worker 0x"},
        {"Worker %s%s%n", "Thread [handle:0x"},  // would read and write through the arguments
    };
    for (const Case& c : cases) {
        // A fresh pool for each case; the global pointer refers to this local object and has to be
        // cleared before the turn ends.
        zecStringPool pool;
        pool.addLanguage("en");
        pool.setCurrentLanguage("en");
        pool.addLabel("en", "ERR_THREADSTILLRUNNING", c.poolText, true);
        g_corePool = &pool;
        log.listener.clear();
        auto held = std::make_shared<Held>();
        {
            zecThread thread;
            // EXPECT instead of ASSERT, because returning early would leave the global pointer
            // aimed at a destroyed pool.
            EXPECT_EQ(0, thread.start("pooled", holdRoutine, held.get()));
        }
        // The report is written as the thread object is destroyed, at the end of the block above,
        // so the pool has to stay set until then.
        g_corePool = nullptr;
        held->gate.open();
        // The routine uses its data until it returns, so the data may go only after the thread has
        // left the registry.
        ASSERT_TRUE(eventually([] { return lockThreadRegistry()->empty(); }));
        auto lines = log.listener.containing(ZE_LOG_ERROR, "");
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(0u, lines[0].find(c.expectedStart)) << lines[0];
    }
}

TEST_F(ThreadTest, PriorityLevelsAreClampedAndMappedToNiceValues) {
    Held held;
    zecThread lowest, clamped, timeCritical;
    ASSERT_EQ(0, lowest.start("lowest", holdRoutine, &held));
    ASSERT_EQ(0, clamped.start("clamped", holdRoutine, &held));
    ASSERT_EQ(0, timeCritical.start("timeCritical", holdRoutine, &held));

    int nice = 0;
    // -7 is raised to the lowest level, which is nice value 19.
    EXPECT_EQ(0, lowest.setPriority(-7));  // lowering is always allowed
    ASSERT_EQ(0, zePlatform::threadNice(lowest.threadId(), nice));
    EXPECT_EQ(19, nice);

    // Raising needs the right to; both ask for the same, whatever the answer.
    int clampedResult = clamped.setPriority(7);
    EXPECT_EQ(clampedResult, timeCritical.setPriority(3));
    // The two start unequal, so values that were never filled in could not pass as equal.
    int niceClamped = 0, niceCritical = 1;
    ASSERT_EQ(0, zePlatform::threadNice(clamped.threadId(), niceClamped));
    ASSERT_EQ(0, zePlatform::threadNice(timeCritical.threadId(), niceCritical));
    EXPECT_EQ(niceCritical, niceClamped);
    if (clampedResult == 0) {
        EXPECT_EQ(-20, niceClamped);
    }

    held.gate.open();
    ASSERT_EQ(0, lowest.join());
    ASSERT_EQ(0, clamped.join());
    ASSERT_EQ(0, timeCritical.join());

    // A refused raise may have logged errors of its own, and only the line of the next call is to
    // be counted.
    log.listener.clear();
    EXPECT_EQ(-2, lowest.setPriority(0));  // no thread any more
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "system call failed: setpriority").size());
}

TEST_F(ThreadTest, ProcessorIndexIsTakenModulo32) {
    uint64_t allowed = 0;
    ASSERT_EQ(0, zePlatform::threadAffinity(zePlatform::currentThreadHandle(), allowed));
    // Binding to a processor outside the allowed set would fail, so the test needs both 0 and 1.
    if ((allowed & 0x3) != 0x3) GTEST_SKIP() << "processors 0 and 1 are not both available";

    Held held;
    zecThread thread;
    ASSERT_EQ(0, thread.start("bound", holdRoutine, &held));
    // 33 modulo 32 is 1, so the new mask is 1 << 1 = 0x2. The return value is the mask held
    // before, which the new thread took over from its creator.
    EXPECT_EQ(allowed, thread.setProcessor(33));  // the inherited mask comes back
    uint64_t mask = 0;
    ASSERT_EQ(0, zePlatform::threadAffinity(thread.handle(), mask));
    EXPECT_EQ(0x2u, mask);
    // 32 modulo 32 is 0, which gives the mask 0x1; the 0x2 set before comes back.
    EXPECT_EQ(0x2u, thread.setProcessor(32));
    ASSERT_EQ(0, zePlatform::threadAffinity(thread.handle(), mask));
    EXPECT_EQ(0x1u, mask);
    held.gate.open();
    ASSERT_EQ(0, thread.join());

    uint64_t seen = 0;
    // The call works on the current thread, so it gets one of its own and the test's thread keeps
    // its processors in any case.
    std::thread current([&] {
        EXPECT_EQ(0u, setCurrentThreadAffinityMask(0));  // changes nothing
        zePlatform::threadAffinity(zePlatform::currentThreadHandle(), seen);
    });
    current.join();
    EXPECT_EQ(allowed, seen);
}

// A worker whose body either polls the stop flag or waits for the test only.
class Worker : public zecThreadUtil {
public:
    explicit Worker(bool polls) : m_polls(polls) {}
    // Has to run in this class, because run and the members it uses belong to the derived part.
    ~Worker() override { stop(2000); }

    Gate release;
    std::atomic<bool> ran{false};
    std::atomic<bool> finished{false};

protected:
    void run() override {
        ran = true;
        // The polling body ends soon after a stop request, the other one only when the test opens
        // the gate.
        if (m_polls) {
            while (!isStopRequested()) sleepMilliseconds(1);
        } else {
            release.wait();
        }
        finished = true;
    }

private:
    bool m_polls;
};

TEST_F(ThreadTest, ThreadUtilRunsAfterResumeAndStopsWhenPolled) {
    Worker worker(true);
    // The thread exists from construction but waits for resume before it enters run. suspend
    // returns false here.
    EXPECT_TRUE(worker.isAlive());
    EXPECT_FALSE(worker.suspend());
    EXPECT_TRUE(worker.resume());
    ASSERT_TRUE(eventually([&] { return worker.ran.load(); }));
    auto before = Clock::now();
    worker.stop(1000);
    // The 1000 ms are an upper limit: the body polls every millisecond, so stop returns long
    // before.
    EXPECT_LT(millisecondsSince(before), 500.0);
    EXPECT_TRUE(worker.finished);
    EXPECT_FALSE(worker.isAlive());
    // After the stop there is no thread left to let go, so resume returns false.
    EXPECT_FALSE(worker.resume());
    EXPECT_TRUE(log.listener.calls().empty());
}

TEST_F(ThreadTest, ThreadUtilNeverResumedEndsWithoutRunningItsBody) {
    Worker worker(false);
    // A worker that still waits for its first resume has to end within the limit too, without
    // entering run and without an error in the log.
    worker.stop(1000);
    EXPECT_FALSE(worker.ran);
    EXPECT_FALSE(worker.isAlive());
    EXPECT_TRUE(log.listener.calls().empty());
}

TEST_F(ThreadTest, ThreadUtilStopTimesOutWithoutKillingABodyThatNeverPolls) {
    // Held by pointer so that the test can choose the moment of destruction, after the body has
    // returned.
    auto worker = std::make_unique<Worker>(false);
    ASSERT_TRUE(worker->resume());
    ASSERT_TRUE(eventually([&] { return worker->ran.load(); }));

    auto before = Clock::now();
    worker->stop(100);
    double waited = millisecondsSince(before);
    // stop has to use up nearly the full 100 ms before it gives up; the 5 ms are slack for the
    // clocks.
    EXPECT_GE(waited, 95.0);
    EXPECT_LT(waited, 1000.0);
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "did not stop within 100 ms").size());
    EXPECT_FALSE(worker->isAlive());  // detached from the object

    // Still running, not killed: it finishes its work when let go.
    EXPECT_FALSE(worker->finished);
    worker->release.open();
    ASSERT_TRUE(eventually([&] { return worker->finished.load(); }));
    // The body has returned: the object may go; its own stop has nothing left to do.
    before = Clock::now();
    worker.reset();
    EXPECT_LT(millisecondsSince(before), 100.0);
}

TEST_F(ThreadTest, DelayPacesALoopFromTheEndOfTheLastWait) {
    zecDelay delay;
    auto before = Clock::now();
    for (int i = 0; i < 5; ++i) delay.wait(20);
    double elapsed = millisecondsSince(before);
    // Five waits of 20 ms make 100 ms, less some slack. The first one counts from the construction
    // of the delay.
    EXPECT_GE(elapsed, 95.0);
    EXPECT_LT(elapsed, 300.0);

    // Time already spent counts: a wait after 30 ms of work returns at once.
    sleepMilliseconds(30);
    before = Clock::now();
    delay.wait(20);
    // A new wait counted from this call would take 20 ms, so staying below 15 shows that the
    // earlier work was counted.
    EXPECT_LT(millisecondsSince(before), 15.0);
}

}  // namespace
}  // namespace ZE
