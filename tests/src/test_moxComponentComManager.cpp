// The component channel: absent in player mode (every operation false), present
// for an authoring context, where queued commands come out oldest first and a
// call to the host is logged with its quoted arguments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "src/moxComponentComManager.h"
#include "src/moxContext.h"
#include "support/zeLogCapture.h"

namespace MOX {
namespace {

using Arguments = std::vector<std::string>;

// The channel held for one test, made while the context (if any) is as the test wants it.
class ChannelTest : public ZE::test::LoggedTest {
protected:
    // The base set-up comes first, since the lines after it use the global log manager. The
    // module's number is kept to attach the listener and to compare with the module of each logged
    // call.
    void SetUp() override {
        LoggedTest::SetUp();
        callModule = ZE::g_logManager->addModuleName("communication_out");
        ZE::g_logManager->addListener(&calls, callModule);
    }
    // The channel and context are closed while the listener is still attached. The listener is a
    // member of the fixture, so it has to leave the log manager before the fixture is destroyed.
    void TearDown() override {
        close();
        ZE::g_logManager->removeListener(&calls);
    }
    // Releases just what open acquired, the channel before the context, and clears the fields. A
    // test may therefore call it halfway and TearDown again without releasing twice.
    void close() {
        if (m_acquired) releaseComponentChannel();
        if (m_context) destroyContext();
        m_acquired = false;
        m_context = nullptr;
        holder = nullptr;
    }
    // A context in the mode asked for, then the channel.
    void open(bool withContext, bool playerMode) {
        if (withContext) {
            m_context = createContext();
            ASSERT_NE(nullptr, m_context);
            // The mode is set before the channel is acquired, because acquiring is when it is
            // decided whether the holder gets a manager.
            m_context->setPlayerMode(playerMode);
        }
        ASSERT_EQ(0, acquireComponentChannel());
        m_acquired = true;
        holder = getComponentChannel();
        ASSERT_NE(nullptr, holder);
    }

    // Borrowed from the process-wide channel; valid until close.
    moxsComponentChannel* holder = nullptr;
    ZE::test::RecordingListener calls;
    int callModule = 0;
    moxcContext* m_context = nullptr;
    bool m_acquired = false;
};

TEST_F(ChannelTest, PlayerModeHasNoChannel) {
    // In the second round there is no context, so the mode argument has no effect. A missing
    // context must give the same result as player mode.
    for (bool withContext : {true, false}) {
        SCOPED_TRACE(withContext ? "player context" : "no context");
        open(withContext, true);
        EXPECT_EQ(nullptr, holder->manager);
        HostCommand command;
        EXPECT_FALSE(pullCommand(holder, command));
        EXPECT_TRUE(command.name.empty());
        EXPECT_TRUE(command.parameters.empty());
        for (const Arguments& arguments : {Arguments{}, Arguments{"a"}, Arguments{"a", "b c"}})
            EXPECT_FALSE(executeAppFunc(holder, "notify", arguments));
        EXPECT_TRUE(calls.messages().empty());
        // Closing in each round makes the next open start without a channel. After the release the
        // holder itself is gone too, not just its manager.
        close();
        EXPECT_EQ(nullptr, getComponentChannel());
    }
    HostCommand command;
    // A null holder is answered like a holder without a manager.
    EXPECT_FALSE(pullCommand(nullptr, command));
    EXPECT_FALSE(executeAppFunc(nullptr, "notify", {}));
}

TEST_F(ChannelTest, QueuedCommandsComeOutOldestFirst) {
    open(true, false);
    ASSERT_NE(nullptr, holder->manager);
    HostCommand command;
    // True means that the channel is there, not that a command was pulled. On an empty queue the
    // record is left alone, so a caller tells the two apart by the name.
    EXPECT_TRUE(pullCommand(holder, command));
    EXPECT_TRUE(command.name.empty());

    holder->manager->pushCommand({"first", {"1"}});
    holder->manager->pushCommand({"second", {"2", "", "4"}});
    ASSERT_TRUE(pullCommand(holder, command));
    EXPECT_EQ("first", command.name);
    EXPECT_EQ(Arguments{"1"}, command.parameters);
    ASSERT_TRUE(pullCommand(holder, command));
    EXPECT_EQ("second", command.name);
    // The empty parameter keeps its place in the middle, so the positions of the later ones do not
    // shift.
    EXPECT_EQ((Arguments{"2", "", "4"}), command.parameters);
    // Nothing left: the record keeps what it held.
    EXPECT_TRUE(pullCommand(holder, command));
    EXPECT_EQ("second", command.name);

    holder->manager->pushCommand({"dropped", {}});
    holder->manager->clearCommands();
    // A fresh record, because the old one would still show "second" and hide whether "dropped"
    // came out.
    HostCommand empty;
    EXPECT_TRUE(pullCommand(holder, empty));
    EXPECT_TRUE(empty.name.empty());
}

TEST_F(ChannelTest, HostCallsAreLoggedWithQuotedArguments) {
    open(true, false);
    const std::string prefix = "Call to the host application function notify with the arguments ";
    struct Case {
        Arguments arguments;
        std::string logged;
    };
    // Each argument gets its own quotes and one space separates them. No arguments leave nothing
    // after the prefix, while one empty argument leaves a pair of quotes, so the two cases can be
    // told apart in the log.
    const Case cases[] = {
        {{"a", "b c"}, "\"a\" \"b c\""},
        {{}, ""},
        {{""}, "\"\""},
        {{"x", "", "y"}, "\"x\" \"\" \"y\""},
    };
    for (const Case& c : cases) {
        // The listener collects over the rounds; clearing it makes the expected count of one hold
        // for each case.
        calls.clear();
        EXPECT_TRUE(executeAppFunc(holder, "notify", c.arguments));
        const std::vector<ZE::test::LoggedCall> logged = calls.calls();
        ASSERT_EQ(1u, logged.size()) << c.logged;
        EXPECT_EQ(ZE::ZE_LOG_INFO, logged[0].level);
        EXPECT_EQ(callModule, logged[0].module);
        EXPECT_EQ(prefix + c.logged, logged[0].message);
    }
    EXPECT_EQ("\"a\" \"b c\"", quoteArguments({"a", "b c"}));
}

TEST_F(ChannelTest, HostCallsAreNotLoggedWhenInfoIsOffOrThePlayerModeIsBack) {
    open(true, false);
    // Clears the info bit and leaves the other levels on. The call still succeeds, since its
    // result does not depend on logging.
    ZE::g_logLevelMask &= ~static_cast<uint32_t>(ZE::ZE_LOG_INFO);
    EXPECT_TRUE(executeAppFunc(holder, "notify", {"a"}));
    ZE::g_logLevelMask |= ZE::ZE_LOG_INFO;
    // The manager made at the acquisition stays when the mode changes, so the call returns true,
    // but nothing is logged. The bit was set again above, so here the silence comes from the mode.
    m_context->setPlayerMode(true);
    EXPECT_TRUE(executeAppFunc(holder, "notify", {"a"}));
    EXPECT_TRUE(calls.messages().empty());
}

}  // namespace
}  // namespace MOX
