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
using test::millisecondsSince;
using Clock = std::chrono::steady_clock;

class ThreadEventTest : public test::LoggedTest {
protected:
    void SetUp() override {
        LoggedTest::SetUp();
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
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            int result = event.wait(ZE_INFINITE);
            if (result == 0) ++signalled;
            if (result == -12) ++aborted;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let both block
    EXPECT_EQ(0, event.signal());
    ASSERT_TRUE(eventually([&] { return signalled.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, signalled.load());
    EXPECT_EQ(0, aborted.load());

    EXPECT_EQ(0, event.abort());
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(1, signalled.load());
    EXPECT_EQ(1, aborted.load());
}

TEST_F(ThreadEventTest, AnEventThatDoesNotExistFailsAndLogsTheCall) {
    zecThreadEvent never;
    EXPECT_EQ(-2, never.wait(0));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "WaitForMultipleObjects").size());
    EXPECT_EQ(-2, never.signal());
    EXPECT_EQ(-2, never.abort());
    EXPECT_EQ(2u, log.listener.containing(ZE_LOG_ERROR, "SetEvent").size());
    EXPECT_EQ(0, never.close());

    // Closing ends a blocked wait instead of leaving it hanging.
    std::atomic<int> result{1};
    std::thread waiter([&] { result = event.wait(ZE_INFINITE); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, event.close());
    waiter.join();
    EXPECT_EQ(-2, result.load());
    EXPECT_EQ(-2, event.wait(0));
}

}  // namespace
}  // namespace ZE
