// The class Timer used from Lua chunks: its stopwatch states, the misuse
// errors, the Object methods it repeats, and which timers die with their
// binding (its own) and which stay (a scene's).

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/System/zePerformanceCounter.h"
#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingTimer.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTimer.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// Two kinds of timer are compared: one that a chunk creates with `Timer()` and one that belongs to
// the scene and is only wrapped. Chunks drive both through their states, while the tests also
// reach the C++ timer behind a Lua global to read exact values or to watch its destruction. The
// performance counter and the Lua manager must be set up before a timer is made. Cases in one
// table share the Lua state, so the globals that one sets are there for the next.
const std::string kErrorAt = "error: [string \"case\"]:1: ";

// Notes the destruction of the object it watches.
class Gone : public moxcObject::DependencyListener {
public:
    Gone(moxcObject* target, bool* gone) : DependencyListener(target, nullptr), m_gone(gone) {}
    void targetDestroyed() override { *m_gone = true; }

private:
    // Not owned, and it must outlive the watched object. The flags are locals of the test, which
    // are still in scope when it deletes the scene's timer.
    bool* m_gone;
};

class LuaTimerTest : public test::LuaWorldTest {
protected:
    void SetUp() override {
        LuaWorldTest::SetUp();
        // The player sets the counter's frequency at start-up.
        ASSERT_EQ(0, ZE::initPerformanceFrequency());
        ASSERT_EQ(0, moxcLuaManager::create());
        // The state belongs to the manager just created, so it can be fetched only after create()
        // has succeeded.
        L = moxcLuaManager::instance()->state();
        sceneTimer = dynamic_cast<moxcTimer*>(m_world.scene()->createObject(MOX_CLASS_TIMER));
        ASSERT_NE(nullptr, sceneTimer);
        sceneTimer->setName("lap");
        pushObject("lap", sceneTimer);
        // An object in the same kind of binding as `lap` but of another class, so that refusals
        // depend on the object itself.
        pushObject("cube", m_world.scene()->createObject(MOX_CLASS_OBJECT3D));
    }
    void pushObject(const char* name, moxcObject* object) {
        // Pushed as a plain Object binding, which has no timer methods. Chunks therefore write
        // `Timer(lap)` before they call any.
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(object), true);
        lua_setglobal(L, name);
    }
    std::string run(const char* chunk) { return ZE::test::runChunk(L, chunk); }
    // The timer of the Timer global `name`.
    moxcTimer* timerOf(const char* name) {
        lua_getglobal(L, name);
        auto* binding = ZE::getArgumentBinding<zecLuaBindingTimer>(L, -1);
        // The binding stays valid after the pop because the global still refers to it.
        lua_pop(L, 1);
        // Null when the global does not hold a Timer binding, which the callers assert against.
        return binding != nullptr ? binding->timer() : nullptr;
    }
    // A full collection runs the finalizers now instead of at some later allocation, so a test can
    // check the result on the next line.
    void collect() { lua_gc(L, LUA_GCCOLLECT, 0); }

    lua_State* L = nullptr;
    moxcTimer* sceneTimer = nullptr;
};

struct Case {
    const char* chunk;
    const char* result;
};

TEST_F(LuaTimerTest, StatesAndObjectMethods) {
    // The order of the cases matters, as they pass `own` from state to state. A new timer is
    // neither stopped nor paused. Pausing it while stopped has no effect, so isPaused() gives
    // false there, and the same call gives true once start() has set it going again.
    const Case cases[] = {
        {"own = Timer() return own:getClassID()", "1024"},
        {"return tostring(own:isStopped()) .. ' ' .. tostring(own:isPaused())", "false false"},
        {"own:restart() return own:getTime() >= 0 and own:getTime() < 0.5", "true"},
        {"own:stop() return own:isStopped()", "true"},
        {"own:pause() return own:isPaused()", "false"},
        {"own:start() return tostring(own:isStopped()) .. ' ' .. tostring(own:getTime() < 0.5)", "false true"},
        {"own:pause() return own:isPaused()", "true"},
        {"own:setName('stopwatch') return own:getName()", "stopwatch"},
        {"return Timer(lap):getName()", "lap"},
        {"return Timer(Timer(lap)):getClassID()", "1024"},
        // The Object methods a timer repeats: its own timer lies in no module.
        {"return tostring(own:getModule():isNull()) .. ' ' .. tostring(own:getScene():isNull())", "true true"},
        {"return Timer(lap):getScene():getName() == Timer(lap):getModule():getName()", "true"},
        {"return tostring(own:getScript(0):isNull()) .. ' ' .. tostring(own:getAnimation(0):isNull())",
         "true true"},
        {"return own:attachLuaScriptFromFile('missing.lua'):isNull()", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, run(c.chunk)) << c.chunk;
}

TEST_F(LuaTimerTest, APausedTimerHoldsItsValueAndAStoppedOneRestartsFromZero) {
    ASSERT_EQ("true", run("own = Timer() own:pause() return own:isPaused()"));
    moxcTimer* own = timerOf("own");
    ASSERT_NE(nullptr, own);
    run("held = own:getTimeMs()");
    // Long enough for a running timer to show a different value, so equality afterwards means that
    // it really stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("true", run("return own:getTimeMs() == held"));
    const double held = own->getTimeMs();
    run("own:start()");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The timer goes on from the held value. The sleep lasts at least 20 ms and 15 are demanded,
    // which leaves 5 for differences between the clocks.
    EXPECT_GE(own->getTimeMs(), held + 15.0);
    // At least 15 ms were on the timer just before, so a value below 15 shows that stop and start
    // began again from zero.
    ASSERT_EQ("true", run("own:stop() own:start() return own:getTimeMs() < 15"));
}

TEST_F(LuaTimerTest, MisuseIsRefused) {
    // An explicit nil counts as an argument, so `start(nil)` fails on the number of parameters.
    // `cube` is refused by the constructor for its class, and as the caller of isPaused because
    // its binding is not a Timer.
    const Case cases[] = {
        {"return Timer(lap, lap)", "Invalid constructor for Timer"},
        {"return Timer(3)", "Invalid parameter type in Timer:Timer (constructor)"},
        {"return Timer(Vector3(1, 2, 3))", "Invalid binder type in Timer:Timer (constructor)"},
        {"return Timer(cube)", "Invalid binder type in Timer:Timer (constructor)"},
        {"return Timer():getTime(1)", "Invalid parameter number in Timer:getTime"},
        {"return Timer():start(nil)", "Invalid parameter number in Timer:start"},
        {"return Timer(lap):getScript('x')", "Invalid parameter type in Object:getScript"},
        {"return Timer(lap):getModule(1)", "Invalid parameter number in Object:getModule"},
        {"return Timer.isPaused(cube)", "bad argument #1 to 'isPaused' (Timer expected, got userdata)"},
    };
    for (const Case& c : cases) EXPECT_EQ(kErrorAt + c.result, run(c.chunk)) << c.chunk;
}

TEST_F(LuaTimerTest, OnlyItsOwnTimerDiesWithTheBinding) {
    ASSERT_EQ("1024 1024", run("own = Timer() other = Timer(lap) return own:getClassID() .. ' ' .. "
                               "other:getClassID()"));
    bool ownGone = false;
    bool lapGone = false;
    moxcTimer* own = timerOf("own");
    ASSERT_NE(nullptr, own);
    ASSERT_NE(sceneTimer, own);
    // The listeners must be in place before the globals are dropped, or the destruction would go
    // unnoticed.
    moxcObject::addDependencyListener(own, std::make_unique<Gone>(own, &ownGone));
    moxcObject::addDependencyListener(sceneTimer, std::make_unique<Gone>(sceneTimer, &lapGone));
    // Drops the last references to both bindings, so one collection takes both. The pointer `own`
    // must not be used after it.
    run("own = nil other = nil");
    collect();
    EXPECT_TRUE(ownGone);
    EXPECT_FALSE(lapGone);
    // The scene can still find its timer by name, so only the wrapper went away.
    EXPECT_EQ(sceneTimer, m_world.scene()->findObject("lap"));

    // Multiplying by 0 gives a fixed text whatever the elapsed time, and the call still proves
    // that the new binding reaches the timer.
    ASSERT_EQ("0", run("kept = Timer(lap) return kept:getTime() * 0"));
    ASSERT_EQ(0, m_world.scene()->deleteObject(sceneTimer, false));
    // Deleting the timer in C++ turns the Lua binding null, so a later call raises an error
    // instead of touching a dead object.
    EXPECT_EQ(kErrorAt + "Null caller in Timer:start", run("kept:start()"));
    EXPECT_EQ("true", run("return kept:isNull()"));
}

TEST_F(LuaTimerTest, PropertyListing) {
    // Paused first, so that the values formatted here and those in the listing are read from a
    // timer that stands still.
    sceneTimer->pause();
    char time[32];
    char timeMs[32];
    std::snprintf(time, sizeof time, "%f", sceneTimer->getTime());
    std::snprintf(timeMs, sizeof timeMs, "%f", sceneTimer->getTimeMs());
    const std::string scene = m_world.scene()->getName();
    std::vector<std::string> listing;
    zecLuaBindingTimer binding(sceneTimer, false);
    // Four pairs of the timer and four of the nested Object listing.
    EXPECT_EQ(8, binding.dumpProperties(listing));
    EXPECT_EQ((std::vector<std::string>{"[Timer]", "time", time, "time ms", timeMs, "paused", "true", "stopped",
                                        "false", "KELVRA_BEGIN_NODE", "[Object]", "name", "lap", "resource", "",
                                        "module", scene, "scene", scene, "KELVRA_END_NODE"}),
              listing);
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingTimer(nullptr, true).dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
