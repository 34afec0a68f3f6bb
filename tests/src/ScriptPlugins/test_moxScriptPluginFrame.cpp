// The frame of the script plug-ins: counted starts and stops, the start that
// needs the script runtime, the shutdown hook on the context's CLOSED, and the
// links of bindings, which never reach an object that is gone.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/moxLuaTestWorld.h"  // the world of the script runtime's tests
#include "src/Managers/moxEventManager.h"
#include "src/ScriptPlugins/moxScriptPluginFrame.h"
#include "src/moxContext.h"

namespace MOX {
namespace {

// A plug-in object that counts how many of it live.
struct CountedPlugin {
    static int alive;
    CountedPlugin() { ++alive; }
    ~CountedPlugin() { --alive; }
};
int CountedPlugin::alive = 0;

int registrations = 0;
int stopCountedPlugin();
void registerCounted(moxcLuaManager& manager);

const moxsScriptPluginKind kCountedKind = {"ERR_COUNTEDLUANOTFOUND", "COUNTED", &stopCountedPlugin, &registerCounted};
moxcScriptPluginModule<CountedPlugin> g_counted(kCountedKind);

// A script class of the plug-in, made the way plug-in classes reach their object.
class CountedBinding : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    static CountedBinding* luaConstruct(lua_State*) { return new CountedBinding; }
    CountedPlugin* plugin() const { return m_plugin.get(); }

private:
    moxcScriptPluginLink<CountedPlugin> m_plugin{g_counted};
};

int getAlive(CountedBinding& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.plugin(), 0);
    lua_pushnumber(L, CountedPlugin::alive);
    return 1;
}

const ZE::zecLuaMethod kCountedMethods[] = {{"getAlive", ZE::luaMethod<getAlive>}, {nullptr, nullptr}};
const ZE::zecLuaClass CountedBinding::luaClass = {"CountedPluginManager", &ZE::zecLuaBindingNull::luaClass,
                                                  kCountedMethods};

int getCountedPluginManager(lua_State* L) {
    ZE::zecLuaBinder<CountedBinding>::push(L, new CountedBinding, true);
    return 1;
}

void registerCounted(moxcLuaManager& manager) {
    ++registrations;
    manager.registerLuaGlobalFunction(&getCountedPluginManager, "getCountedPluginManager");
    ZE::zecLuaBinder<CountedBinding>::registerClass(manager.state());
}

int stopCountedPlugin() { return g_counted.stop(); }

class ScriptPluginFrame : public test::LuaWorldTest {
protected:
    void SetUp() override {
        test::LuaWorldTest::SetUp();
        registrations = 0;
    }
    void TearDown() override {
        while (g_counted.plugin() != nullptr) g_counted.stop();
        test::LuaWorldTest::TearDown();
    }
};

TEST_F(ScriptPluginFrame, WithoutTheScriptRuntimeTheStartFailsLogsAndLeavesNoObject) {
    ASSERT_EQ(nullptr, moxcLuaManager::instance());
    EXPECT_EQ(-1, g_counted.start());
    EXPECT_EQ(nullptr, g_counted.plugin());
    EXPECT_EQ(0, g_counted.starts());
    EXPECT_EQ(0, CountedPlugin::alive);
    EXPECT_EQ(0, registrations);
    EXPECT_EQ(1u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_COUNTEDLUANOTFOUND COUNTED").size());

    // The next start tries the whole initialisation again.
    ASSERT_EQ(0, moxcLuaManager::create());
    EXPECT_EQ(0, g_counted.start());
    EXPECT_NE(nullptr, g_counted.plugin());
    EXPECT_EQ(1, registrations);
}

TEST_F(ScriptPluginFrame, StartsAreCountedAndTheLastStopDestroysTheObject) {
    EXPECT_EQ(0, g_counted.stop());  // before any start: nothing changes
    EXPECT_EQ(0, g_counted.starts());
    ASSERT_EQ(0, moxcLuaManager::create());
    ASSERT_EQ(0, g_counted.start());
    CountedPlugin* const first = g_counted.plugin();
    ASSERT_EQ(0, g_counted.start());
    EXPECT_EQ(first, g_counted.plugin());
    EXPECT_EQ(2, g_counted.starts());
    EXPECT_EQ(1, registrations);  // registered once, by the start that made the object
    EXPECT_EQ(1, CountedPlugin::alive);

    EXPECT_EQ(0, g_counted.stop());
    EXPECT_EQ(first, g_counted.plugin());
    EXPECT_EQ(0, g_counted.stop());
    EXPECT_EQ(nullptr, g_counted.plugin());
    EXPECT_EQ(0, g_counted.starts());
    EXPECT_EQ(0, CountedPlugin::alive);
    EXPECT_EQ(0, g_counted.stop());
}

TEST_F(ScriptPluginFrame, TheContextsClosedEventPerformsOneStop) {
    ASSERT_EQ(0, moxcLuaManager::create());
    ASSERT_EQ(0, g_counted.start());
    ASSERT_EQ(0, g_counted.start());
    moxcEventManager* events = m_world.context()->getEventManager();
    events->fireEvent(MOX_CONTEXT_CLOSED);
    EXPECT_EQ(1, g_counted.starts());  // one hook only, from the start that made the object
    EXPECT_NE(nullptr, g_counted.plugin());
    events->fireEvent(MOX_CONTEXT_CLOSED);  // the hook was a one-shot
    EXPECT_EQ(1, g_counted.starts());
}

TEST_F(ScriptPluginFrame, LinksReachOnlyTheObjectTheyWereMadeFor) {
    ASSERT_EQ(0, moxcLuaManager::create());
    const moxcScriptPluginLink<CountedPlugin> beforeStart(g_counted);
    ASSERT_EQ(0, g_counted.start());
    EXPECT_EQ(nullptr, beforeStart.get());
    const moxcScriptPluginLink<CountedPlugin> first(g_counted);
    const moxcScriptPluginLink<CountedPlugin> second(g_counted);
    EXPECT_EQ(g_counted.plugin(), first.get());
    EXPECT_EQ(first.get(), second.get());

    g_counted.stop();
    EXPECT_EQ(nullptr, first.get());
    ASSERT_EQ(0, g_counted.start());  // a new object at a new start
    EXPECT_EQ(nullptr, first.get());
    const moxcScriptPluginLink<CountedPlugin> restarted(g_counted);
    EXPECT_EQ(g_counted.plugin(), restarted.get());
}

TEST_F(ScriptPluginFrame, ScriptObjectsOfAStoppedPluginRaiseTheNullCallerError) {
    ASSERT_EQ(0, moxcLuaManager::create());
    ASSERT_EQ(0, g_counted.start());
    lua_State* L = moxcLuaManager::instance()->state();
    const std::string nullCaller = "error: [string \"case\"]:1: Null caller in CountedPluginManager:getAlive";
    test::runCases(L, {{"old = getCountedPluginManager() return old:getAlive()", "1"}});
    g_counted.stop();
    test::runCases(L, {{"return old:getAlive()", nullCaller}});
    ASSERT_EQ(0, g_counted.start());
    test::runCases(L, {
                          {"return old:getAlive()", nullCaller},
                          {"return getCountedPluginManager():getAlive()", "1"},
                      });
}

}  // namespace
}  // namespace MOX
