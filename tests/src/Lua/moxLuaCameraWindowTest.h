#pragma once
// Under a display: the camera in the window (CameraInWindowTest) with the Lua
// manager made, its state in L with fmt defined, a listener on the module
// "lua" whose messages are written to the error stream when the test failed,
// and bindings set as globals.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "Coeur/Log/zeLogManager.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaBinder.h"
#include "support/zeLogCapture.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"
#include "zeLuaTestFormat.h"

namespace MOX {
namespace test {

class LuaCameraWindowTest : public CameraInWindowTest {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        // What the test framework prints while the manager captures the output reaches this listener.
        ZE::g_logManager->addListener(&lua, ZE::g_logManager->addModuleName("lua"));
        CameraInWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
        ZE::test::defineLuaFormat(L, 5, 1e-5);
    }
    void TearDown() override {
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        if (HasFailure()) {
            for (const std::string& text : lua.messages()) std::cerr << text;
        }
        if (ZE::g_logManager) ZE::g_logManager->removeListener(&lua);
    }
    // A new binding of class B around the object, as the global `name`.
    template <class B, class E>
    void setGlobal(const char* name, E* object) {
        ZE::zecLuaBinder<B>::push(L, new B(object), true);
        lua_setglobal(L, name);
    }

    ZE::test::LogCapture log;
    ZE::test::RecordingListener lua;
    lua_State* L = nullptr;
};

}  // namespace test
}  // namespace MOX
