// The class TimeManager used from Lua chunks: the scene clock's values as of
// its last update, the master capture refused for an unknown id, the misuse
// errors, and a binding that goes null with its scene.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingTimeManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

const std::string kErrorAt = "error: [string \"case\"]:1: ";

class LuaTimeManagerTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        clock = m_world.scene()->getTimeManager();
        ASSERT_NE(nullptr, clock);
        ZE::zecLuaBinder<zecLuaBindingTimeManager>::push(L, new zecLuaBindingTimeManager(clock), true);
        lua_setglobal(L, "clock");
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(m_world.scene()), true);
        lua_setglobal(L, "scene");
    }
    std::string run(const char* chunk) { return ZE::test::runChunk(L, chunk); }

    // Borrowed from the scene, so it dangles once destroyScenes() has run.
    moxcTimeManager* clock = nullptr;
};

struct Case {
    const char* chunk;
    const char* result;
};

TEST_F(LuaTimeManagerTest, ValuesOfTheLastUpdate) {
    // The reset has to come before the first reading, as zeros are expected for all three values.
    clock->reset();
    EXPECT_EQ("0 0 0", run("return clock:getFrameNumber() .. ' ' .. clock:getDeltaTime() .. ' ' .. "
                           "clock:getTimeCode()"));
    // Two updates after the reset give frame number 2, which the first two cases expect.
    clock->update();
    clock->update();
    // Times depend on the machine, so the cases check only relations between them, such as a total
    // no smaller than its last step.
    const Case cases[] = {
        {"return clock:getFrameNumber()", "2"},
        {"return TimeManager(clock):getFrameNumber()", "2"},
        {"return clock:getDeltaTime() >= 0 and clock:getRealDeltaTime() >= 0", "true"},
        {"return clock:getTime() >= clock:getDeltaTime()", "true"},
        {"return clock:isNull()", "false"},
        {"return TimeManager():isNull()", "true"},
        {"return clock:setMasterVideo(99)", "-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, run(c.chunk)) << c.chunk;
    // The refused id 99 was not stored: the master is still -1.
    EXPECT_EQ(-1, clock->getMasterVideo());
    lua_getglobal(L, "clock");
    lua_getfield(L, -1, "getRealTime");
    // The stack holds the binding and then the method. The insert moves the method below, so the
    // binding becomes the call's single argument, as a colon call would do it.
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    // Compared as a double with no text in between, so the equality is exact.
    EXPECT_EQ(clock->getRealTime(), lua_tonumber(L, -1));
    lua_pop(L, 1);
}

TEST_F(LuaTimeManagerTest, MisuseIsRefused) {
    // The null check comes before the others: the setMasterVideo call on an empty TimeManager also
    // has a wrong count and a wrong type, yet reports the null caller. Texts are compared whole,
    // letter case included.
    const Case cases[] = {
        {"return TimeManager():getTime()", "Null caller in TimeManager:getTime"},
        {"return TimeManager():setMasterVideo('x', 2)", "Null caller in TimeManager:setMasterVideo"},
        {"return clock:getFrameNumber(1)", "Invalid parameter number in TimeManager:getFrameNumber"},
        {"return clock:setMasterVideo()", "Invalid parameter number in TimeManager:setMasterVideo"},
        {"return clock:setMasterVideo('one')", "Invalid parameter tYpe in TimeManager:setMasterVideo"},
        {"return TimeManager(clock, clock)", "Invalid parameter number in TimeManager:TimeManager (constructor)"},
        {"return TimeManager(7)", "Invalid parameter type in TimeManager:TimeManager (constructor)"},
        {"return TimeManager(scene)", "Invalid binder type in TimeManager:TimeManager (constructor)"},
    };
    for (const Case& c : cases) EXPECT_EQ(kErrorAt + c.result, run(c.chunk)) << c.chunk;
}

TEST_F(LuaTimeManagerTest, ABindingGoesNullWithItsScene) {
    // `kept` is a second binding made from the first, so the test shows that both lose their
    // target.
    ASSERT_EQ("false", run("kept = TimeManager(clock) return kept:isNull()"));
    m_world.context()->destroyScenes();
    EXPECT_EQ("true true", run("return tostring(clock:isNull()) .. ' ' .. tostring(kept:isNull())"));
    EXPECT_EQ(kErrorAt + "Null caller in TimeManager:getTime", run("return kept:getTime()"));
}

TEST_F(LuaTimeManagerTest, PropertyListing) {
    // One update on a fresh clock makes the frame number "1" in the listing.
    clock->update();
    auto text = [](double value) {
        char out[32];
        std::snprintf(out, sizeof out, "%f", value);
        return std::string(out);
    };
    std::vector<std::string> listing;
    zecLuaBindingTimeManager binding(clock);
    // The result counts name and value pairs without the header: 7 pairs make 15 strings.
    EXPECT_EQ(7, binding.dumpProperties(listing));
    EXPECT_EQ((std::vector<std::string>{"[TimeManager]", "time code", std::to_string(clock->getTimeCode()),
                                        "real time code", std::to_string(clock->getRealTimeCode()), "frame number",
                                        "1", "delta time", text(clock->getDeltaTime()), "real delta time",
                                        text(clock->getRealDeltaTime()), "time", text(clock->getTime()), "real time",
                                        text(clock->getRealTime())}),
              listing);
    std::vector<std::string> nothing;
    // A null binding answers -1 and leaves the vector untouched.
    EXPECT_EQ(-1, zecLuaBindingTimeManager(nullptr).dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
