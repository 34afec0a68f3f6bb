// The class Timeline used from Lua chunks: scripts triggered, scheduled and
// delayed on the scene's timeline and run by its passes, the misuse errors in
// their order, and scripts refused when the object is not a script.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Lua/zecLuaBindingTimeline.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTimeline.h"
#include "src/moxCurrentScript.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// Scripts made here share one C++ run function that counts runs by script name, so a test can tell
// which of them the timeline ran and when. Chunks ask the timeline to run them, then the test
// fires the scene's events by hand and reads the counts. Nothing advances until the test updates
// the clock or fires an event, which makes the effect of one pass visible. Error texts begin with
// this prefix, which fixes the chunk's name and line.
const std::string kErrorAt = "error: [string \"case\"]:1: ";

// Global because the run function is a plain function pointer and cannot reach the fixture. SetUp
// clears it so that counts do not carry over between tests, and reading a name that never ran
// gives 0.
std::map<std::string, int> g_runs;

int countRun(moxsCurrentScript* record) {
    ++g_runs[record->script->getName()];
    // The script reports itself ended, so one activation adds one to its count.
    return MOX_SCRIPT_ENDED;
}

class LuaTimelineTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as the lines below use its Lua state and its world.
        LuaStateTest::SetUp();
        g_runs.clear();
        scene = m_world.scene();
        timeline = scene->getMainTimeline();
        ASSERT_NE(nullptr, timeline);
        ZE::zecLuaBinder<zecLuaBindingTimeline>::push(L, new zecLuaBindingTimeline(timeline), true);
        lua_setglobal(L, "line");
        // These names serve three times: as key in `scripts`, as Lua global and as key in
        // `g_runs`.
        for (const char* name : {"now", "next", "due", "later", "soon"}) scripts[name] = makeScript(name);
        // A scene object that is not a script, used to provoke the class error.
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(scene->createObject(MOX_CLASS_CAMERA)),
                                                     true);
        lua_setglobal(L, "camera");
    }
    moxcScript* makeScript(const char* name) {
        auto* script = dynamic_cast<moxcScript*>(scene->createObject(MOX_CLASS_SCRIPT));
        // A fatal gtest assertion needs a function returning void, so this one records the failure
        // and then returns null by hand.
        EXPECT_NE(nullptr, script);
        if (script == nullptr) return nullptr;
        script->setName(name);
        script->setRunFunction(&countRun);
        ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
        lua_setglobal(L, name);
        return script;
    }
    std::string run(const char* chunk) { return ZE::test::runChunk(L, chunk); }
    // One pass of the scene's clock and timeline.
    void pass() {
        // The clock moves first, so that the events fired next work with the new time. Preprocess
        // goes before process, and the trigger test depends on that split.
        scene->getTimeManager()->update();
        scene->getEventManager()->fireEvent(MOX_SCENE_PREPROCESS);
        scene->getEventManager()->fireEvent(MOX_SCENE_PROCESS);
    }

    moxcScene* scene = nullptr;
    moxcTimeline* timeline = nullptr;
    std::map<std::string, moxcScript*> scripts;
};

struct Case {
    const char* chunk;
    const char* result;
};

TEST_F(LuaTimelineTest, ScriptsRunWhenTheTimelineSaysSo) {
    // Gives the clock and the timeline a first time before a chunk reads it.
    pass();
    // The time is kept in a global and read back as a number, which avoids rounding through text.
    run("seen = line:getTime()");
    lua_getglobal(L, "seen");
    EXPECT_EQ(timeline->getTime(), lua_tonumber(L, -1));
    lua_pop(L, 1);
    // Scheduled times run scripts that are marked triggered only.
    for (const char* name : {"due", "later", "soon"}) scripts[name]->setTriggered(true);
    // Five ways to start a script: `now` at once, `next` without the immediate flag, `due` at time
    // 0, which has already passed, and `later` and `soon` 1000 ahead of the current time, one by
    // absolute time and one by delay.
    ASSERT_EQ("", run("line:triggerScript(now, true) line:triggerScript(next) line:scheduleScript(due, 0) "
                      "line:scheduleScript(later, line:getTime() + 1000) line:delayScript(soon, 1000) return ''"));
    EXPECT_TRUE(scripts["now"]->isTriggered());
    EXPECT_TRUE(timeline->hasScript(scripts["later"]));
    EXPECT_TRUE(timeline->hasScript(scripts["soon"]));
    // Only the process event is fired, with no clock update and no preprocess. That is enough for
    // the immediate trigger but not for the plain one, so `now` counts 1 and `next` still 0.
    scene->getEventManager()->fireEvent(MOX_SCENE_PROCESS);
    EXPECT_EQ(1, g_runs["now"]) << "an immediate trigger runs in this pass";
    EXPECT_EQ(0, g_runs["next"]);
    // Two whole passes give `next` and `due` the chance to run. They take far less than the delay
    // of 1000, so `later` and `soon` must still wait.
    pass();
    pass();
    // Still 1 after two more passes: a trigger is used up by its run.
    EXPECT_EQ(1, g_runs["now"]);
    EXPECT_EQ(1, g_runs["next"]);
    EXPECT_EQ(1, g_runs["due"]);
    EXPECT_EQ(0, g_runs["later"]);
    EXPECT_EQ(0, g_runs["soon"]);
    EXPECT_EQ("true", run("return line:getDeltaTime() >= 0"));
}

TEST_F(LuaTimelineTest, ConstructorAndObjectMethods) {
    // The table mixes normal results and error messages. A script is refused by the constructor
    // although it arrives in a valid binding, because its class is not that of a timeline.
    const Case cases[] = {
        {"return line:getClassID()", "768"},
        {"return Timeline():isNull()", "true"},
        {"return Timeline(Object(line)):getClassID()", "768"},
        {"return Timeline(now)", "Invalid parameter class in Timeline Constructor !"},
        {"return Timeline(line, line)", "Invalid parameter number in Timeline:Timeline (constructor)"},
        {"return Timeline('line')", "Invalid parameter type in Timeline:Timeline (constructor)"},
        {"return Timeline(Vector3())", "Invalid binder type in Timeline:Timeline (constructor)"},
        // The Object methods a timeline repeats.
        {"return line:getScene():getName() == line:getModule():getName()", "true"},
        {"return tostring(line:getScript(0):isNull()) .. ' ' .. tostring(line:getAnimation(0):isNull())",
         "true true"},
        {"return line:attachLuaScriptFromFile('missing.lua'):isNull()", "true"},
        {"return Timeline():getScene()", "Null caller in Object:getScene"},
        {"return line:getScript()", "Invalid parameter number in Object:getScript"},
        {"return line:attachLuaScriptFromFile({})", "Invalid parameter type in Object:attachLuaScriptFromFile"},
    };
    for (const Case& c : cases) {
        const std::string result = run(c.chunk);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        const bool raised = result.rfind("error: ", 0) == 0;
        // The prefix is added only if the chunk raised. For `line:getScript()` the table holds
        // just the message, and the comparison is made with the prefix and the message joined.
        EXPECT_EQ(raised ? kErrorAt + c.result : std::string(c.result), result) << c.chunk;
    }
}

TEST_F(LuaTimelineTest, MisuseIsRefusedInOrder) {
    // Checks run in a fixed order: null caller, argument count, then type, binder and class of the
    // first parameter, then the type of the second. `line:delayScript('now', {})` has two wrong
    // arguments and reports the first. A null Object passes the binder check and fails on class.
    const Case cases[] = {
        {"Timeline():delayScript(now, 1)", "Null caller in Timeline:delayScript"},
        {"Timeline():getTime()", "Null caller in Timeline:getTime"},
        {"line:scheduleScript(now)", "Invalid parameter number in Timeline:scheduleScript"},
        {"line:triggerScript()", "Invalid parameter number in Timeline:triggerScript"},
        {"line:triggerScript(now, true, 1)", "Invalid parameter number in Timeline:triggerScript"},
        {"line:getDeltaTime(1)", "Invalid parameter number in Timeline:getDeltaTime"},
        {"line:delayScript('now', {})", "First Parameter of invalid type in Timeline:delayScript"},
        {"line:delayScript(Vector3(), {})", "First Parameter of invalid binder in Timeline:delayScript"},
        {"line:scheduleScript(camera, 1)", "First Parameter of invalid class in Timeline:scheduleScript"},
        {"line:scheduleScript(Object(), 1)", "First Parameter of invalid class in Timeline:scheduleScript"},
        {"line:scheduleScript(now, '1x')", "Second Parameter of invalid type in Timeline:scheduleScript"},
        {"line:triggerScript(now, 1)", "Second Parameter of invalid type in Timeline:triggerScript"},
    };
    for (const Case& c : cases) EXPECT_EQ(kErrorAt + c.result, run(c.chunk)) << c.chunk;
    // Several refused calls named `now`, and none of them left it on the timeline.
    EXPECT_FALSE(timeline->hasScript(scripts["now"]));
}

TEST_F(LuaTimelineTest, PropertyListing) {
    pass();
    char time[32];
    char delta[32];
    std::snprintf(time, sizeof time, "%f", timeline->getTime());
    std::snprintf(delta, sizeof delta, "%f", timeline->getDeltaTime());
    // This local string hides the fixture's `scene` pointer, so the scene is reached through
    // `m_world`. The timeline's module is the scene itself, hence the same name twice in the
    // listing.
    const std::string scene = m_world.scene()->getName();
    std::vector<std::string> listing;
    zecLuaBindingTimeline binding(timeline);
    // Two pairs of its own and four from the nested Object listing. The headers and the node
    // markers are not counted.
    EXPECT_EQ(6, binding.dumpProperties(listing));
    EXPECT_EQ((std::vector<std::string>{"[Timeline]", "time", time, "delta time", delta, "KELVRA_BEGIN_NODE",
                                        "[Object]", "name", timeline->getName(), "resource", "", "module", scene,
                                        "scene", scene, "KELVRA_END_NODE"}),
              listing);
    std::vector<std::string> nothing;
    // A default binding has no timeline, so it answers -1 and adds nothing.
    EXPECT_EQ(-1, zecLuaBindingTimeline().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
