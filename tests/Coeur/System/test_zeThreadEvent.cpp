/*
 * Exercises an event on which a signal releases one wait, an abort ends the waits until the event
 * is created again, and a wait can time out. The result codes tell these apart: 0 for a signal,
 * -14 for a timeout, -12 for an abort and -2 for an event that was not created or was closed. The
 * fixture creates a fresh event for each test. Where a waiter must already be blocked, its thread
 * publishes its kernel id first, and the test acts only once that thread sleeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Coeur/System/zeThreadEvent.h"
#include "support/zeLogCapture.h"
#include "zeThreadTestSupport.h"

namespace ZE {
namespace {

using test::eventually;
using test::isThreadSleeping;
using test::kernelThreadId;
using test::millisecondsSince;
using Clock = std::chrono::steady_clock;

class ThreadEventTest : public test::LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running on an event that was not
        // created.
        ASSERT_EQ(0, event.create());
    }
    zecThreadEvent event;
};

TEST_F(ThreadEventTest, ASignalReleasesExactlyOneWait) {
    EXPECT_EQ(0, event.signal());
    EXPECT_EQ(0, event.wait(0));
    EXPECT_EQ(-14, event.wait(0));

    // Signals do not add up.
    EXPECT_EQ(0, event.signal());
    EXPECT_EQ(0, event.signal());
    EXPECT_EQ(0, event.wait(0));
    EXPECT_EQ(-14, event.wait(0));
}

TEST_F(ThreadEventTest, AbortWinsOverASignalAndStaysUntilCreate) {
    EXPECT_EQ(0, event.abort());
    EXPECT_EQ(0, event.signal());
    EXPECT_EQ(-12, event.wait(ZE_INFINITE));
    EXPECT_EQ(-12, event.wait(ZE_INFINITE));
    EXPECT_EQ(-12, event.wait(0));

    // Creating the event again clears the abort and also the signal sent under it, so the wait
    // times out instead of returning 0.
    ASSERT_EQ(0, event.create());
    EXPECT_EQ(-14, event.wait(0));
}

TEST_F(ThreadEventTest, WaitTimesOutAfterItsTime) {
    auto before = Clock::now();
    EXPECT_EQ(-14, event.wait(40));
    double waited = millisecondsSince(before);
    EXPECT_GE(waited, 39.0);
    EXPECT_LT(waited, 500.0);
}

TEST_F(ThreadEventTest, OneSignalWakesOneOfTwoWaitersAndAbortWakesTheRest) {
    std::atomic<int> signalled{0}, aborted{0};
    std::atomic<pid_t> ids[2] = {{0}, {0}};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&, i] {
            ids[i] = kernelThreadId();
            int result = event.wait(ZE_INFINITE);
            if (result == 0) ++signalled;
            if (result == -12) ++aborted;
        });
    }
    // An id of 0 means that the waiter has not started. Both must be blocked before the signal, or
    // it would not be shown to choose between two.
    for (auto& id : ids) EXPECT_TRUE(eventually([&] { return id.load() != 0 && isThreadSleeping(id.load()); }));
    EXPECT_EQ(0, event.signal());
    ASSERT_TRUE(eventually([&] { return signalled.load() == 1; }));
    EXPECT_EQ(0, aborted.load());

    // This has to come before the joins: the remaining waiter has no timeout and would block them
    // forever.
    EXPECT_EQ(0, event.abort());
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(1, signalled.load());
    EXPECT_EQ(1, aborted.load());
}

TEST_F(ThreadEventTest, AnEventThatDoesNotExistFailsAndLogsTheCall) {
    zecThreadEvent never;
    EXPECT_EQ(-2, never.wait(0));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "system call failed: pthread_cond_wait").size());
    EXPECT_EQ(-2, never.signal());
    EXPECT_EQ(-2, never.abort());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "system call failed: pthread_cond_signal").size());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "system call failed: pthread_cond_broadcast").size());
    EXPECT_EQ(0, never.close());

    // Closing ends a blocked wait instead of leaving it hanging.
    std::atomic<int> result{1};
    std::atomic<pid_t> id{0};
    std::thread waiter([&] {
        id = kernelThreadId();
        result = event.wait(ZE_INFINITE);
    });
    EXPECT_TRUE(eventually([&] { return id.load() != 0 && isThreadSleeping(id.load()); }));
    EXPECT_EQ(0, event.close());
    waiter.join();
    // The starting value 1 here would mean that the waiter stored no result.
    EXPECT_EQ(-2, result.load());
    EXPECT_EQ(-2, event.wait(0));
}

}  // namespace
}  // namespace ZE
