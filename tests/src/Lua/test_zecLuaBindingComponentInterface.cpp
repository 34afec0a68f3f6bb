// The class ComponentInterface used from Lua chunks: in the player every call
// answers false; for an authoring context the host's commands come out as
// tables and calls to the host are logged. Misuse raises its exact text
// before anything is called.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingComponentInterface.h"
#include "src/moxComponentComManager.h"
#include "src/moxContext.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

using Case = test::LuaCase;

// Records the host calls logged under "communication_out".
class ComponentTest : public test::LuaStateTest {
protected:
    // The inherited set-up has to run first, because the chunk below needs the L it provides. The
    // listener is attached before any chunk runs, so no host call can go unrecorded, and the
    // ASSERT stops a test whose global ci could not be made.
    void SetUp() override {
        LuaStateTest::SetUp();
        callModule = ZE::g_logManager->addModuleName("communication_out");
        ZE::g_logManager->addListener(&calls, callModule);
        ASSERT_EQ("nil", ZE::test::runChunk(L, "ci = getComponentInterface()"));
    }
    // The log manager holds a plain pointer to the member calls, so it is taken off the list while
    // that member still exists.
    void TearDown() override {
        ZE::g_logManager->removeListener(&calls);
        LuaStateTest::TearDown();
    }

    ZE::test::RecordingListener calls;
    int callModule = 0;
};

// The world's context is made outside player mode, before the world takes it.
struct AuthoringContext {
    // Player mode is switched off here, in a constructor, so that it is already off when the
    // fixture's SetUp runs. The destructor gives back what this constructor created.
    AuthoringContext() { createContext()->setPlayerMode(false); }
    ~AuthoringContext() { destroyContext(); }
};

// The order of the bases matters. C++ constructs AuthoringContext before ComponentTest and
// destroys it after, so the authoring context exists before the Lua fixture and outlives it.
class AuthoringComponentTest : private AuthoringContext, public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        moxsComponentChannel* holder = getComponentChannel();
        ASSERT_TRUE(holder != nullptr && holder->manager != nullptr);
        manager = holder->manager.get();
    }

    // Borrowed from the channel's smart pointer, which keeps ownership. Tests use it to queue
    // commands from the host's side.
    moxcComponentComManager* manager = nullptr;
};

// Both the player test and the authoring test run this table, so the texts must not depend on
// whether a manager exists. A bad argument is refused at any position: the table in third place
// fails just like one in first place.
const std::vector<Case> kMisuse = {
    {"return ci:pullCommand(1)", failure("Invalid parameter number in ComponentInterface:pullCommand")},
    {"return ci:executeAppFunc()", failure("Invalid parameter number in ComponentInterface:executeAppFunc")},
    {"return ci:executeAppFunc({})", failure("Invalid parameter type in ComponentInterface:executeAppFunc")},
    {"return ci:executeAppFunc('f', 'a', {})", failure("Invalid parameter type in ComponentInterface:executeAppFunc")},
    {"return ci:executeAppFunc('f', true)", failure("Invalid parameter type in ComponentInterface:executeAppFunc")},
    {"return ComponentInterface()",
     failure("Call to ComponentInterface:ComponentInterface (constructor), use getComponentInterface instead")},
    {"return ComponentInterface.new()",
     failure("Call to ComponentInterface:ComponentInterface (constructor), use getComponentInterface instead")},
};

TEST_F(ComponentTest, InThePlayerEveryCallAnswersFalse) {
    // The null manager is what sets the player apart here; the authoring fixture asserts the
    // opposite.
    EXPECT_EQ(nullptr, getComponentChannel()->manager);
    // The count from select shows that pullCommand returns exactly one value, not false followed
    // by a nil. The last case passes a number as the function name, which is accepted and not
    // reported as a type error.
    run({
        {"return select('#', ci:pullCommand()) .. ' ' .. tostring(ci:pullCommand())", "1 false"},
        {"return ci:executeAppFunc('notify')", "false"},
        {"return ci:executeAppFunc('notify', 'a', 2.5, '')", "false"},
        {"return getComponentInterface():executeAppFunc(1)", "false"},
    });
    run(kMisuse);
    // This covers the valid calls and the misuse above together: neither kind may reach the log in
    // the player.
    EXPECT_TRUE(calls.messages().empty());
}

TEST_F(ComponentTest, RefusesAnotherReceiverAndListsItself) {
    // The dot call passes the Quaternion as the receiver. Only a part of the message is searched
    // for, as the rest of its wording is not fixed by this test.
    EXPECT_NE(std::string::npos,
              ZE::test::runChunk(L, "return ci.pullCommand(Quaternion())").find("ComponentInterface expected"));
    std::vector<std::string> properties;
    zecLuaBindingComponentInterface held(getComponentChannel());
    EXPECT_EQ(0, held.dumpProperties(properties));
    EXPECT_EQ(std::vector<std::string>{"[ComponentInterface]"}, properties);
    zecLuaBindingComponentInterface none(nullptr);
    // A null channel gives -1 and appends nothing, so the vector still holds the single header
    // written by the listing before it.
    EXPECT_EQ(-1, none.dumpProperties(properties));
    EXPECT_EQ(1u, properties.size());
}

TEST_F(AuthoringComponentTest, CommandsComeOutAsTables) {
    // Commands are pulled in the order they are pushed, so the chunks below must stay in step with
    // this queue: move, the nameless one, stop, then nothing. Arguments come out as arg0, arg1 and
    // so on, which leaves arg2 nil for a command with two. The nameless command is still consumed,
    // otherwise stop would never be reached, and stop without arguments yields a table with
    // CommandName as its one key.
    manager->pushCommand({"move", {"1", "two words"}});
    manager->pushCommand({"", {"ignored"}});
    manager->pushCommand({"stop", {}});
    run({
        {"local ok, t = ci:pullCommand() "
         "return tostring(ok) .. ' ' .. t.CommandName .. ' [' .. t.arg0 .. '] [' .. t.arg1 .. '] ' .. tostring(t.arg2)",
         "true move [1] [two words] nil"},
        // A command without a name counts as none: the single value false.
        {"local results = {ci:pullCommand()} return #results .. ' ' .. tostring(results[1])", "1 false"},
        {"local ok, t = ci:pullCommand() local n = 0 for _ in pairs(t) do n = n + 1 end "
         "return t.CommandName .. ' ' .. n",
         "stop 1"},
        {"return ci:pullCommand()", "false"},
    });
}

TEST_F(AuthoringComponentTest, HostCallsAreLoggedOnceCheckedFirst) {
    const std::string prefix = "Call to the host application function ";
    struct Call {
        const char* chunk;
        std::string logged;  // empty: nothing logged
    };
    // Each argument is logged in double quotes with a space between them, so an empty string shows
    // as "" and a call without arguments ends in the prefix's trailing space. Numbers become text,
    // 7 as the name and 1.5 as an argument. The last case goes through pcall, whose first result
    // is false, and its bad third argument must stop the call before the valid ones are logged.
    const Call cases[] = {
        {"return ci:executeAppFunc('notify', 'a', 'b c')", prefix + "notify with the arguments \"a\" \"b c\""},
        {"return ci:executeAppFunc('ping')", prefix + "ping with the arguments "},
        {"return ci:executeAppFunc(7, 1.5, '')", prefix + "7 with the arguments \"1.5\" \"\""},
        {"return pcall(ci.executeAppFunc, ci, 'notify', 'a', {})", ""},
    };
    for (const Call& c : cases) {
        // Messages pile up in the listener, so they are dropped before each chunk for the count of
        // one to hold.
        calls.clear();
        const std::string result = ZE::test::runChunk(L, c.chunk);
        EXPECT_EQ(c.logged.empty() ? "false" : "true", result) << c.chunk;
        if (c.logged.empty()) {
            EXPECT_TRUE(calls.messages().empty()) << c.chunk;
        } else {
            // An ASSERT, because the next line reads the first message and needs it to exist.
            ASSERT_EQ(1u, calls.messages().size()) << c.chunk;
            EXPECT_EQ(c.logged, calls.messages()[0]);
        }
    }
    run(kMisuse);
}

}  // namespace
}  // namespace MOX
