// The class EventManager used from Lua chunks: lookups on the scene's and the
// context's managers, posted events delivered at the next PROCESS, one-shot and
// persistent script callbacks, the misuse errors in their order, and bindings
// that outlive their scene or their scripts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "src/Lua/zecLuaBindingEventManager.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxContext.h"
#include "src/moxCurrentScript.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// Runs per script name. The run function is a plain function pointer without access to the
// fixture, so the tally is global and SetUp clears it for each test.
std::map<std::string, int> g_runs;

// Takes the place of a script's body: it finds the running script through the record, counts the
// run under its name and reports that the script has ended.
int countRun(moxsCurrentScript* record) {
    ++g_runs[record->script->getName()];
    return MOX_SCRIPT_ENDED;
}

class LuaEventManagerTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        LuaStateTest::SetUp();
        g_runs.clear();
        scene = m_world.scene();
        ASSERT_NE(nullptr, scene);
        // Three managers are set up for the chunks: the scene's, the context's, and a null one for
        // the null-caller errors. The bindings are made with new and handed over with a true flag;
        // the fixture deletes none of them.
        pushGlobal("events", new zecLuaBindingEventManager(scene->getEventManager()));
        pushGlobal("contextEvents", new zecLuaBindingEventManager(m_world.context()->getEventManager()));
        pushGlobal("nullEvents", new zecLuaBindingEventManager(nullptr));
        once = makeScript("once");
        every = makeScript("every");
        // An object that is not a script, used to provoke the binder type error.
        moxcObject* cube = scene->createObject(MOX_CLASS_OBJECT3D);
        ASSERT_NE(nullptr, cube);
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(cube), true);
        lua_setglobal(L, "cube");
        // A binding that holds no object at all. It must be refused as a script just like the
        // cube.
        ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject, true);
        lua_setglobal(L, "nothing");
    }
    void pushGlobal(const char* name, zecLuaBindingEventManager* binding) {
        ZE::zecLuaBinder<zecLuaBindingEventManager>::push(L, binding, true);
        lua_setglobal(L, name);
    }
    // A script of the scene that counts its runs, also the global of its name.
    moxcScript* makeScript(const char* name) {
        auto* script = dynamic_cast<moxcScript*>(scene->createObject(MOX_CLASS_SCRIPT));
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null is returned by hand.
        EXPECT_NE(nullptr, script);
        if (script == nullptr) return nullptr;
        // The name does double duty: it is the key in g_runs and the Lua global that the chunks
        // use.
        script->setName(name);
        script->setRunFunction(&countRun);
        ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
        lua_setglobal(L, name);
        return script;
    }
    std::string run(const char* chunk) { return ZE::test::runChunk(L, chunk); }
    // What the scene does in a frame: collect posted events, then deliver them.
    void frame() {
        scene->getEventManager()->fireEvent(MOX_SCENE_PREPROCESS);
        scene->getEventManager()->fireEvent(MOX_SCENE_PROCESS);
    }

    moxcScene* scene = nullptr;
    moxcScript* once = nullptr;
    moxcScript* every = nullptr;
};

// The beginning of an error raised on the first line of a chunk.
const std::string kErrorAt = "error: [string \"case\"]:1: ";

struct Case {
    const char* chunk;
    const char* result;
};

TEST_F(LuaEventManagerTest, LookupsAndRegistration) {
    // The cases run in order and build on each other. The two managers number their events
    // separately, so PLAY is 11 in the scene and 12 in the context. DOOR_OPEN gets 14 in the
    // context, keeps 14 when registered again, and stays unknown to the scene. Events can be given
    // by name, by number or as a numeric string, so '11' finds PLAY, and names are case-sensitive.
    // Unknown names and numbers out of range give -8, but ending a monitoring that was never
    // started gives 0, even through an Object binding of the script.
    const Case cases[] = {
        {"return events:getEventID('PLAY')", "11"},
        {"return contextEvents:getEventID('PLAY')", "12"},
        {"return events:getEventID('play')", "-1"},
        {"return contextEvents:registerEvent('DOOR_OPEN')", "14"},
        {"return contextEvents:registerEvent('DOOR_OPEN')", "14"},
        {"return contextEvents:getEventID('DOOR_OPEN')", "14"},
        {"return contextEvents:isRegisteredEvent('DOOR_OPEN')", "true"},
        {"return events:isRegisteredEvent('DOOR_OPEN')", "false"},
        {"return events:getEvent(6)", "PROCESS"},
        {"return events:getEvent('11')", "PLAY"},
        {"return events:getEvent(18)", "UNKNOWN EVENT"},
        {"return events:getEvent(-1)", "UNKNOWN EVENT"},
        {"return events:fireEvent('NOPE')", "-8"},
        {"return events:fireEvent(18)", "-8"},
        {"return events:fireEvent('PLAY')", "0"},
        {"return events:listenEvent('NOPE', once)", "-8"},
        {"return events:monitorEvent(40, every)", "-8"},
        {"return events:stopMonitoringEvent('NOPE', every)", "-8"},
        {"return events:stopMonitoringEvent('PLAY', every)", "0"},
        {"return events:stopMonitoringEvent('PLAY', Object(every))", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, run(c.chunk)) << c.chunk;
    // The id handed out to Lua is the one the C++ side sees, as both work on the same manager.
    EXPECT_EQ(14, m_world.context()->getEventManager()->getEventId("DOOR_OPEN"));
}

TEST_F(LuaEventManagerTest, MisuseIsRefusedInOrder) {
    // Several chunks break more than one rule, and the text shows which check comes first: null
    // caller, then parameter number, then parameter type, then binder type.
    // nullEvents:getEventID(1, 2) also has too many arguments, yet reports the null caller. The io
    // table is not a bound object and so is a type error, while contextEvents, cube and nothing
    // are bound objects of an unsuitable kind. getEvent('PLAY') fails because that method takes
    // only numbers or numeric strings.
    const Case cases[] = {
        {"return EventManager()", "Call to EventManager:EventManager (constructor), use getEventManager instead"},
        {"return nullEvents:getEventID(1, 2)", "Null caller in EventManager:getEventID"},
        {"return nullEvents:listenEvent({}, 3)", "Null caller in EventManager:listenEvent"},
        {"return events:registerEvent()", "Invalid parameter number in EventManager:registerEvent"},
        {"return events:fireEvent('PLAY', once)", "Invalid parameter number in EventManager:fireEvent"},
        {"return events:monitorEvent('PLAY')", "Invalid parameter number in EventManager:monitorEvent"},
        {"return events:listenEvent({}, {})", "Invalid parameter type in EventManager:listenEvent"},
        {"return events:listenEvent('PLAY', 'once')", "Invalid parameter type in EventManager:listenEvent"},
        {"return events:monitorEvent(true, io)", "Invalid parameter type in EventManager:monitorEvent"},
        {"return events:monitorEvent('PLAY', contextEvents)", "Invalid binder type in EventManager:monitorEvent"},
        {"return events:monitorEvent('PLAY', cube)", "Invalid binder type in EventManager:monitorEvent"},
        {"return events:listenEvent('PLAY', nothing)", "Invalid binder type in EventManager:listenEvent"},
        {"return events:stopMonitoringEvent({}, once)", "Invalid parameter type in EventManager:stopMonitoringEvent"},
        {"return events:registerEvent({})", "Invalid parameter type in EventManager:registerEvent"},
        {"return events:getEvent('PLAY')", "Invalid parameter type in EventManager:getEvent"},
        {"return events:fireEvent(nil)", "Invalid parameter type in EventManager:fireEvent"},
    };
    for (const Case& c : cases) EXPECT_EQ(kErrorAt + c.result, run(c.chunk)) << c.chunk;
}

TEST_F(LuaEventManagerTest, AttachedScriptsRunWhenThePostedEventIsDelivered) {
    // The two scripts are attached to the same event, one by name and one by its number 11. The
    // zeros are the success codes of the three calls.
    ASSERT_EQ("0 0 0", run("return events:listenEvent('PLAY', once) .. ' ' .. events:monitorEvent(11, every) .. "
                           "' ' .. events:fireEvent('PLAY')"));
    EXPECT_TRUE(g_runs.empty()) << "posting ran scripts at once";
    frame();
    // The empty map was checked before this line on purpose, since reading a missing name with []
    // adds an entry with the value 0.
    EXPECT_EQ(1, g_runs["once"]);
    EXPECT_EQ(1, g_runs["every"]);
    ASSERT_EQ("0", run("return events:fireEvent('11')"));
    frame();
    // The second delivery tells the two kinds apart: listenEvent was used up by the first one,
    // while monitorEvent keeps its script attached and counts 2.
    EXPECT_EQ(1, g_runs["once"]);
    EXPECT_EQ(2, g_runs["every"]);
    // Monitoring ends before the event is posted, so this delivery must find no script left.
    ASSERT_EQ("0 0", run("return events:stopMonitoringEvent('PLAY', every) .. ' ' .. events:fireEvent(11)"));
    frame();
    EXPECT_EQ(2, g_runs["every"]);
    // One more frame with nothing posted, to show that no event is delivered twice and no callback
    // lingers.
    frame();
    EXPECT_EQ(1, g_runs["once"]);
}

TEST_F(LuaEventManagerTest, DeletedScriptsLeaveTheEventLists) {
    // The same script is attached twice to the context's event and once to the scene's, so that
    // its deletion has to clear both lists of both managers. The script once adds a one-shot entry
    // in the scene.
    ASSERT_EQ("0 0 0 0", run("return contextEvents:monitorEvent('PLAY', every) .. ' ' .. "
                             "contextEvents:listenEvent('PLAY', every) .. ' ' .. events:monitorEvent('PLAY', every) "
                             ".. ' ' .. events:listenEvent('PLAY', once)"));
    // The bindings and the members once and every remain after the deletions, but the test does
    // not use them again.
    ASSERT_EQ(0, scene->deleteObject(every, false));
    ASSERT_EQ(0, scene->deleteObject(once, false));
    ASSERT_EQ("0 0", run("return contextEvents:fireEvent('PLAY') .. ' ' .. events:fireEvent('PLAY')"));
    // frame() drives only the scene's manager, so the context's own pair of events is fired by
    // hand, in the same order.
    moxcEventManager* context = m_world.context()->getEventManager();
    context->fireEvent(MOX_CONTEXT_PREPROCESS);
    context->fireEvent(MOX_CONTEXT_PROCESS);
    frame();
    // An entry for either name would mean that a list still led to a deleted script.
    EXPECT_TRUE(g_runs.empty());
}

TEST_F(LuaEventManagerTest, ABindingOfASceneManagerGoesNullWithTheScene) {
    // The call must work first; otherwise the error below could come from a binding that was null
    // all along.
    ASSERT_EQ("11", run("return events:getEventID('PLAY')"));
    m_world.context()->destroyScenes();
    // The same Lua global now reports a null caller, so the binding notices that its manager is
    // gone instead of using the old pointer. The context's manager does not belong to the scene
    // and still answers.
    EXPECT_EQ(kErrorAt + "Null caller in EventManager:getEventID", run("return events:getEventID('PLAY')"));
    EXPECT_EQ("12", run("return contextEvents:getEventID('PLAY')"));
}

TEST_F(LuaEventManagerTest, PropertyListing) {
    std::vector<std::string> listing;
    // An event manager has no properties to list, so the count is 0 and only the header is
    // written. Without a manager the result is -1 and even the header is left out.
    EXPECT_EQ(0, zecLuaBindingEventManager(scene->getEventManager()).dumpProperties(listing));
    EXPECT_EQ((std::vector<std::string>{"[EventManager]"}), listing);
    std::vector<std::string> nothing;
    EXPECT_EQ(-1, zecLuaBindingEventManager(nullptr).dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace MOX
