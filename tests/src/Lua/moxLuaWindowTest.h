#pragma once
// Under a display: the context on a real window (GL render system) with the
// Lua manager made, its state in L, and a listener on the module "lua" whose
// messages are written to the error stream when the test failed.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/moxLuaManager.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

class LuaWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_EQ(0, log.result);
        ZE::g_logManager->addListener(&lua, ZE::g_logManager->addModuleName("lua"));
        world = std::make_unique<WindowWorld>();
        ASSERT_TRUE(world->ok());
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
    }
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        world.reset();
        if (HasFailure()) {
            for (const std::string& text : lua.messages()) std::cerr << text;
        }
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&lua);
    }

    ZE::test::LogCapture log;
    ZE::test::RecordingListener lua;
    std::unique_ptr<WindowWorld> world;
    lua_State* L = nullptr;
};

}  // namespace test
}  // namespace MOX
