#pragma once
// A context with its scene, the log manager with a listener on the module
// "lua", and the release of the Lua manager at the end. While the manager
// lives the standard output is captured: what the test framework printed then
// reaches the log, and is written to the error stream when the test failed.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/moxLuaManager.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace test {

class LuaWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, m_log.result);
        m_luaModule = ZE::g_logManager->addModuleName("lua");
        ZE::g_logManager->addListener(&m_lua, m_luaModule);
        ASSERT_NE(nullptr, m_world.context());
    }
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        if (HasFailure()) {
            for (const std::string& text : m_lua.messages()) std::cerr << text;
        }
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&m_lua);
    }

    ZE::test::LogCapture m_log;
    SceneWorld m_world;
    ZE::test::RecordingListener m_lua;
    int m_luaModule = 0;
};

// One table-driven case: a chunk and what runChunk gives for it.
struct LuaCase {
    std::string chunk;
    std::string expected;
};

// Expects each chunk to give its result.
inline void runCases(lua_State* L, const std::vector<LuaCase>& cases) {
    for (const LuaCase& c : cases) EXPECT_EQ(c.expected, ZE::test::runChunk(L, c.chunk)) << c.chunk;
}

// The same with the Lua manager made, its state in L; run checks a table of cases.
class LuaStateTest : public LuaWorldTest {
protected:
    void SetUp() override {
        LuaWorldTest::SetUp();
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
    }
    void run(const std::vector<LuaCase>& cases) { runCases(L, cases); }

    lua_State* L = nullptr;
};

}  // namespace test
}  // namespace MOX
