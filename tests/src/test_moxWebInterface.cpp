// The web interface: commands from the host wait in order, callbacks are called
// only when installed.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/moxWebInterface.h"

namespace {

using MOX::HostCommand;
using MOX::moxcWebInterface;

// Filled by the two recording functions below and kept for the whole process, so a test that reads
// them clears both first.
std::vector<std::pair<std::string, std::vector<std::string>>> g_pageCalls;
std::vector<int> g_notified;

void recordPage(const std::string& name, const std::vector<std::string>& parameters) {
    g_pageCalls.emplace_back(name, parameters);
}
void recordNotify(int code) { g_notified.push_back(code); }

TEST(WebInterface, CallbacksAreCalledOnlyWhenInstalled) {
    g_pageCalls.clear();
    g_notified.clear();
    moxcWebInterface web;
    EXPECT_FALSE(web.sendToPage("f", {"a"}));
    EXPECT_FALSE(web.notifyHost(9));
    EXPECT_TRUE(g_pageCalls.empty());

    web.setPageExecCallback(recordPage);
    web.setNotifyCallback(recordNotify);
    // The empty string in the middle must arrive as a parameter of its own: three strings go in
    // and three come out, not two.
    EXPECT_TRUE(web.sendToPage("show", {"x", "", "z"}));
    EXPECT_TRUE(web.notifyHost(10));
    ASSERT_EQ(g_pageCalls.size(), 1u);
    EXPECT_EQ(g_pageCalls[0].first, "show");
    EXPECT_EQ(g_pageCalls[0].second, (std::vector<std::string>{"x", "", "z"}));
    EXPECT_EQ(g_notified, std::vector<int>{10});
}

TEST(WebInterface, CommandsArePulledOnceInTheOrderPushed) {
    moxcWebInterface web;
    web.pushWebCommand("first", {"1"});
    web.pushWebCommand("second", {"2", "3"});
    // One record serves all three pulls, so the failed third one can be checked against what the
    // second left in it.
    HostCommand command;
    ASSERT_TRUE(web.pullWebCommand(command));
    EXPECT_EQ(command.name, "first");
    EXPECT_EQ(command.parameters, std::vector<std::string>{"1"});
    ASSERT_TRUE(web.pullWebCommand(command));
    EXPECT_EQ(command.name, "second");
    EXPECT_EQ(command.parameters, (std::vector<std::string>{"2", "3"}));

    // An empty queue leaves the record as it was.
    EXPECT_FALSE(web.pullWebCommand(command));
    EXPECT_EQ(command.name, "second");
    EXPECT_EQ(command.parameters.size(), 2u);
}

TEST(WebInterface, CommandsPushedFromAnotherThreadKeepTheirOrder) {
    moxcWebInterface web;
    const int kCount = 2000;
    // Pushes the numbers 0 to 1999 as text while this thread pulls, so both ends of the queue can
    // be in use at once.
    std::thread host([&web] {
        for (int i = 0; i < kCount; ++i) web.pushWebCommand("c", {std::to_string(i)});
    });
    int expected = 0;
    while (expected < kCount) {
        HostCommand command;
        // The queue may be empty while the host thread is still pushing; the loop then simply asks
        // again.
        if (!web.pullWebCommand(command)) continue;
        // Numbers must follow without a gap: after "41" only "42" passes, so a lost, doubled or
        // swapped command shows here.
        ASSERT_EQ(command.parameters.at(0), std::to_string(expected));
        ++expected;
    }
    host.join();
}

}  // namespace
