// Lua scripts: turns of their coroutine (yield, end and reload, run-time
// error), files that do not compile or cannot be read, stopping, the class
// registration with its serializer and file loader, a scenario whose script
// runs on the scene's timeline every frame, and the element's parameters.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../Objects/moxTestScript.h"
#include "moxLuaTestWorld.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Loader/moxObjectLoader.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// "error: " and the message at the first line of a chunk.
std::string failure(const std::string& message) { return "error: [string \"case\"]:1: " + message; }

// Makes the manager before each test and keeps the script files in a temporary folder. Errors are
// collected in m_errors, while what scripts print arrives in m_lua of the base class.
class LuaScriptTest : public test::LuaWorldTest {
protected:
    void SetUp() override {
        LuaWorldTest::SetUp();
        ZE::g_logManager->addListener(&m_errors, 0);
        ASSERT_EQ(0, moxcLuaManager::create());
        L = moxcLuaManager::instance()->state();
    }
    void TearDown() override {
        // Has to go before the fixture is destroyed, since the log manager would otherwise keep a
        // pointer to a dead listener.
        ZE::g_logManager->removeListener(&m_errors);
        LuaWorldTest::TearDown();
    }
    // A Lua script of the scene attached to the scene, running the text.
    zecLuaScript* scriptOf(const std::string& name, const std::string& text) {
        // An existing file of that name is overwritten, so one name can serve several scripts in
        // turn.
        ZE::test::writeWholeFile(m_temp.file(name), text);
        // Null both when the scene makes nothing and when it makes an object of another class.
        auto* script = dynamic_cast<zecLuaScript*>(m_world.scene()->createObject(zecLuaScript::classId()));
        EXPECT_NE(nullptr, script);
        if (script == nullptr) return nullptr;
        script->setOwner(static_cast<moxcObject*>(m_world.scene()));
        // Expects the text to compile. Tests with broken or missing files therefore create the
        // script and call setResource themselves.
        EXPECT_EQ(0, script->setResource(m_temp.wfile(name)));
        return script;
    }
    // Used before and after an action to see whether a script was left behind in the scene or
    // removed.
    std::size_t luaScriptsInScene() const {
        std::size_t count = 0;
        for (const moxcObject* object : m_world.scene()->getObjects())
            if (object->getClassID() == zecLuaScript::classId()) ++count;
        return count;
    }
    // Runs in the manager's main state. Coroutines share its globals, so this reads what the
    // scripts have set.
    std::string global(const char* chunk) { return ZE::test::runChunk(L, chunk); }

    // Owned by the manager and valid until TearDown releases it.
    lua_State* L = nullptr;
    ZE::test::RecordingListener m_errors;
    // Lives as long as the test, because scripts read their files again when they are reloaded.
    ZE::test::ScopedTempDir m_temp;
};

// Every case runs its script for a fixed number of turns and then reads one global that tells how
// far it came.
TEST_F(LuaScriptTest, TurnsYieldEndAndFail) {
    struct Case {
        const char* text;
        // 1 for a turn that ended in a yield, 0 for one that reached the end of the script, -1 for
        // a failure.
        std::vector<int> turns;  // results of the successive turns
        bool enabledAfter;
        const char* state;  // a chunk whose value tells what the script did
        const char* expected;
        const char* logged;  // part of an error logged, or null
    };
    // Each text uses globals of its own because the cases share a state. In the third one steps
    // becomes 1 in the first turn and is not touched again until the script has ended in the
    // third; the fourth starts from the top and makes it 2.
    const std::vector<Case> cases = {
        // Ends at every turn and starts again from its beginning.
        {"ends = (ends or 0) + 1", {0, 0, 0}, true, "return ends", "3", nullptr},
        // Keeps its coroutine: the local goes on counting.
        {"local n = 0 while true do n = n + 1 looped = n coroutine.yield() end", {1, 1, 1, 1}, true, "return looped",
         "4", nullptr},
        // Two yields and then the end: the third turn reloads it.
        {"steps = (steps or 0) + 1 coroutine.yield() coroutine.yield()", {1, 1, 0, 1}, true, "return steps", "2",
         nullptr},
        // Fails on its third turn, then every turn fails at once.
        {"tries = (tries or 0) + 1 coroutine.yield() tries = tries + 1 coroutine.yield() tries = tries + 1 "
         "error('third turn')",
         {1, 1, -1, -1, -1}, false, "return tries", "3", "third turn"},
    };
    int index = 0;
    for (const Case& c : cases) {
        zecLuaScript* script = scriptOf("turns" + std::to_string(index++) + ".lua", c.text);
        ASSERT_NE(nullptr, script);
        std::vector<int> results;
        for (std::size_t i = 0; i < c.turns.size(); ++i) results.push_back(script->run());
        EXPECT_EQ(c.turns, results) << c.text;
        EXPECT_EQ(c.enabledAfter, script->isEnabled()) << c.text;
        // A script that failed is disabled and gives up its coroutine; one that merely ended holds
        // a fresh one.
        EXPECT_EQ(c.enabledAfter, script->holdsCoroutine()) << c.text;
        EXPECT_EQ(c.expected, global(c.state)) << c.text;
        if (c.logged != nullptr) {
            // Exactly one entry although three turns returned -1: the turns after the failure are
            // refused without logging it again.
            EXPECT_EQ(1u, m_errors.containing(ZE::ZE_LOG_ERROR, c.logged).size()) << c.text;
        }
    }
    // The collection after the turns keeps the coroutines of the live scripts.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The comma operator runs the script first and then reads the global. The inner parentheses
    // keep the macro from taking the comma as one between its arguments.
    EXPECT_EQ("5", (scriptOf("after.lua", "after = 5")->run(), global("return after")));
}

TEST_F(LuaScriptTest, SyntaxErrorLogsTheCompilersLineAndRefusesTheScript) {
    const std::string text = "a = 1\n-- two\nlocal function f()\n  return 1\nend\nb = = 2\nc = 3\n";
    ZE::test::writeWholeFile(m_temp.file("broken.lua"), text);
    // -p only parses and writes no output file. luac reports on the error stream, which is joined
    // to the output that gets captured.
    const ZE::test::CommandResult checked =
        ZE::test::runCommand("luac5.1 -p " + ZE::test::shellQuote(m_temp.file("broken.lua")) + " 2>&1");
    ASSERT_NE(0, checked.exitCode);
    std::smatch found;
    // The first number between colons is the line. The dot stops at the end of a line, so the
    // message carries no newline.
    ASSERT_TRUE(std::regex_search(checked.output, found, std::regex(":([0-9]+): (.*)")));
    const std::string line = found[1];
    const std::string message = found[2];

    auto* script = dynamic_cast<zecLuaScript*>(m_world.scene()->createObject(zecLuaScript::classId()));
    ASSERT_NE(nullptr, script);
    // -1 for a text that does not compile; a file that cannot be read gives -13 in the next test.
    EXPECT_EQ(-1, script->setResource(m_temp.wfile("broken.lua")));
    // Starts at the bracket that closes the chunk name, since luac puts a different name before
    // the line number.
    const std::vector<std::string> errors = m_errors.containing(ZE::ZE_LOG_ERROR, "]:" + line + ": " + message);
    EXPECT_EQ(1u, errors.size()) << "luac: " << checked.output;
    EXPECT_TRUE(script->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));
    EXPECT_FALSE(script->isEnabled());
    EXPECT_EQ(-1, script->run());
    // Still one: running the refused script fails quietly.
    EXPECT_EQ(1u, m_errors.containing(ZE::ZE_LOG_ERROR, message).size());

    // Through the file loader the script is removed again from the current scene.
    moxcLoaderManager* loader = m_world.context()->getLoaderManager();
    // Taken after the direct attempt above, whose refused script remains in the scene and is
    // counted here.
    const std::size_t before = luaScriptsInScene();
    // Given a value other than null on purpose, so that the null below can only come from
    // loadFile.
    moxcObject* created = m_world.scene();
    EXPECT_EQ(-1, loader->loadFile(m_temp.wfile("broken.lua"), &created, nullptr));
    EXPECT_EQ(nullptr, created);
    EXPECT_EQ(before, luaScriptsInScene());
    // The state goes on running other scripts.
    EXPECT_EQ(0, scriptOf("fine.lua", "fine = true")->run());
    EXPECT_EQ("true", global("return fine"));
}

// Goes through both ways of loading, setResource and the file loader, with a path that does not
// exist and with one that exists but is no file.
TEST_F(LuaScriptTest, AMissingOrUnreadableFileIsAnError) {
    std::filesystem::create_directory(m_temp.file("folder.lua"));  // a folder named like a script
    const std::vector<std::string> paths = {m_temp.file("missing.lua"), m_temp.file("folder.lua")};
    moxcLoaderManager* loader = m_world.context()->getLoaderManager();
    for (const std::string& path : paths) {
        auto* script = dynamic_cast<zecLuaScript*>(m_world.scene()->createObject(zecLuaScript::classId()));
        ASSERT_NE(nullptr, script);
        // The same value as eIOFailed among the constants scripts see.
        EXPECT_EQ(-13, script->setResource(ZE::utf8ToWide(path))) << path;
        // The message names the path. The loader below would log it again, so the count is taken
        // before that.
        EXPECT_EQ(1u, m_errors.containing(ZE::ZE_LOG_ERROR, path).size()) << path;
        EXPECT_TRUE(script->hasFlags(MOX_OBJECT_RESOURCE_REFUSED)) << path;
        EXPECT_FALSE(script->isEnabled()) << path;
        EXPECT_FALSE(script->holdsCoroutine()) << path;
        EXPECT_EQ(-1, script->run()) << path;

        const std::size_t before = luaScriptsInScene();
        moxcObject* created = m_world.scene();
        EXPECT_EQ(-13, loader->loadFile(ZE::utf8ToWide(path), &created, nullptr)) << path;
        EXPECT_EQ(nullptr, created);
        EXPECT_EQ(before, luaScriptsInScene()) << path;
    }
    // A script loaded again from a good file runs again.
    zecLuaScript* script = scriptOf("good.lua", "good = 1");
    // The first text never runs. Reading 2 afterwards shows that reload went back to the file and
    // did not reuse the compiled text.
    ZE::test::writeWholeFile(m_temp.file("good.lua"), "good = 2");
    EXPECT_EQ(0, script->reload());
    EXPECT_EQ(0, script->run());
    EXPECT_EQ("2", global("return good"));
}

// A stop during the script's own turn would pull the coroutine away under it, so it is refused; at
// any other time it sends the script back to its first line.
TEST_F(LuaScriptTest, StopReloadsUnlessTheScriptIsRunning) {
    zecLuaScript* script = scriptOf("steps.lua", "step = 1 coroutine.yield() step = 2 coroutine.yield() step = 3");
    ASSERT_EQ(1, script->run());
    // The context's record of the script in its turn. The test fills it by hand to stand in for a
    // call from inside the script.
    moxsCurrentScript* running = m_world.context()->getCurrentScript();
    ASSERT_NE(nullptr, running);
    // From inside its own turn: refused, the coroutine goes on.
    running->script = script;
    // Set so that the refusal can be seen to leave it alone.
    script->setTriggered(true);
    EXPECT_EQ(-5, script->stop());
    // Cleared again, so the stop further down counts as one from elsewhere.
    running->script = nullptr;
    EXPECT_TRUE(script->isTriggered());
    // Yields at the second step: the coroutine went on where it was and did not start over.
    ASSERT_EQ(1, script->run());
    EXPECT_EQ("2", global("return step"));
    // From elsewhere: the next turn starts again from the beginning.
    EXPECT_EQ(0, script->stop());
    EXPECT_FALSE(script->isTriggered());
    // A second stop in a row has nothing left to stop and says so.
    EXPECT_EQ(-1, script->stop());
    ASSERT_EQ(1, script->run());
    // Without the reload this turn would have gone on to step 3.
    EXPECT_EQ("1", global("return step"));
}

TEST_F(LuaScriptTest, AScriptLoadingItselfInItsTurnFinishesTheTurnThenStartsAgain) {
    // The first turn loads the file again and forces a collection while the old coroutine is still
    // running. That coroutine must reach its yield; only the next turn begins the new one.
    zecLuaScript* script = scriptOf("self.lua",
                                    "runs = (runs or 0) + 1\n"
                                    "if runs == 1 then me:setResource('self.lua') collectgarbage('collect') end\n"
                                    "coroutine.yield()\n"
                                    "finished = runs\n");
    // Gives the script itself to Lua as the global "me", which its text uses to call setResource.
    ZE::zecLuaBinder<zecLuaBindingScript>::push(L, new zecLuaBindingScript(script), true);
    lua_setglobal(L, "me");
    std::vector<int> results;
    for (int turn = 0; turn < 3; ++turn) {
        results.push_back(script->runNow());
        // Between the turns the replaced coroutine may be collected, but the one in use must
        // survive.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    // Turn one yields in the old coroutine, turn two starts from the top with runs = 2 and yields,
    // turn three sets finished and ends. Had the old coroutine gone on, turn two would have
    // returned 0 and finished would be 1.
    EXPECT_EQ((std::vector<int>{1, 1, 0}), results);
    EXPECT_EQ("2 2", global("return runs .. ' ' .. finished"));
    EXPECT_TRUE(script->isEnabled());
}

// A script that deletes itself (alone, with its module, or as a made object
// purged by the scene's stop) finishes its turn and goes when it ends; nothing
// touches it afterwards (the address sanitizer sees that).
TEST_F(LuaScriptTest, AScriptDeletedInItsOwnTurnGoesWhenTheTurnEnds) {
    // Three ways to the same end; how only labels the messages, the two flags prepare the script
    // and text is the line that deletes it.
    const struct {
        const char* how;
        bool inModule;
        bool made;
        const char* text;
    } cases[] = {
        {"itself", false, false, "getCurrentScene():deleteObject(getCurrentScript())"},
        {"its module", true, false, "getCurrentScene():deleteObject(getCurrentScript():getModule())"},
        {"the scene's stop", false, true, "getCurrentScene():stop()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The forced collection follows the deletion directly, so a coroutine released too early
        // would be lost before it could set after. The line behind the yield must not be reached.
        zecLuaScript* script = scriptOf("gone.lua", std::string("before = 1\n") + c.text +
                                                        "\ncollectgarbage('collect')\nafter = 1\n"
                                                        "coroutine.yield()\nnever = 1\n");
        ASSERT_NE(nullptr, script);
        // Moves the script from the scene to a new module, so that deleting the module takes the
        // script along.
        if (c.inModule) script->setOwner(test::createIn<moxcModule>(m_world.scene(), MOX_CLASS_MODULE));
        // Adds the flag to those already set, making the script one of the objects the scene's
        // stop purges.
        if (c.made) script->setFlags(script->getFlags() | MOX_OBJECT_SYSTEM);
        // Tells whether the object still exists. After the turn the script pointer is dangling,
        // and only this may be asked.
        test::Watched watched(script);
        // The cases share the globals, so values from the case before would hide a failure.
        ASSERT_EQ("nil", global("before, after, never = nil, nil, nil"));
        // The turn still reports its yield, although the script is gone when the call returns.
        EXPECT_EQ(MOX_SCRIPT_YIELD_PERIOD, script->runNow());
        EXPECT_TRUE(watched.gone());
        // tostring is needed because joining a nil to a string raises an error in Lua.
        EXPECT_EQ("1 1 nil", global("return tostring(before) .. ' ' .. tostring(after) .. ' ' .. tostring(never)"));
        EXPECT_EQ(0u, luaScriptsInScene());
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
}

// Calls the attach method from Lua with good and bad files; a file that cannot be used gives a
// Script whose isNull is true and raises no error.
TEST_F(LuaScriptTest, ObjectsAttachLuaScriptsFromFiles) {
    moxcObject* cube = m_world.scene()->createObject(MOX_CLASS_OBJECT3D);
    ASSERT_NE(nullptr, cube);
    ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(cube), true);
    lua_setglobal(L, "cube");
    ZE::test::writeWholeFile(m_temp.file("good.lua"), "attached = (attached or 0) + 1");
    ZE::test::writeWholeFile(m_temp.file("broken.lua"), "attached = = 1");
    struct Case {
        std::string file;
        const char* expected;  // what the returned Script's isNull says
        int scripts;           // the cube's scripts afterwards
    };
    // The cases build on each other: the cube keeps the script of the first one, the three
    // failures leave the count at 1, and attaching the same file again adds a second script.
    const std::vector<Case> cases = {
        {m_temp.file("good.lua"), "false", 1},
        {m_temp.file("broken.lua"), "true", 1},
        {m_temp.file("missing.lua"), "true", 1},
        {"relative.lua", "true", 1},  // no running script to take a folder from
        {m_temp.file("good.lua"), "false", 2},
    };
    for (const Case& c : cases) {
        const std::size_t before = luaScriptsInScene();
        // The result is kept in a global so that isNull can be called on it in the same chunk.
        const std::string chunk = "made = cube:attachLuaScriptFromFile('" + c.file + "') return made:isNull()";
        EXPECT_EQ(c.expected, global(chunk.c_str())) << c.file;
        EXPECT_EQ(c.scripts, cube->getScriptCount()) << c.file;
        // A failed attach must not leave its half-made script in the scene: with one script
        // before, there is still one after.
        EXPECT_EQ(before + (std::string(c.expected) == "false" ? 1 : 0), luaScriptsInScene()) << c.file;
    }
    EXPECT_EQ("true", global("return cube:getScript(1):getClassID() == CID_LUASCRIPT"));
    auto* attached = dynamic_cast<zecLuaScript*>(cube->getScript(0));
    ASSERT_NE(nullptr, attached);
    EXPECT_EQ(0, attached->run());
    // One run gives 1, so attaching alone ran neither of the two scripts.
    EXPECT_EQ("1", global("return attached"));
    // An argument of the wrong type is a mistake in the calling script and raises an error, unlike
    // a file that fails to load.
    EXPECT_EQ(failure("Invalid parameter type in Object:attachLuaScriptFromFile"),
              global("return cube:attachLuaScriptFromFile({})"));
}

// Finds the class, its serializer and its file loader while the manager is there, then releases it
// and expects each of the three lookups to give null.
TEST_F(LuaScriptTest, ClassIsRegisteredWhileTheManagerLives) {
    moxcContext* context = m_world.context();
    moxcLoaderManager* loader = context->getLoaderManager();
    EXPECT_TRUE(context->inheritsFrom(zecLuaScript::classId(), MOX_CLASS_SCRIPT));
    moxcObject* made = m_world.scene()->createObject(zecLuaScript::classId());
    ASSERT_NE(nullptr, dynamic_cast<zecLuaScript*>(made));
    EXPECT_EQ("luascript", made->getClassName());
    EXPECT_EQ(made, m_world.scene()->findObject(made->getName()));
    moxcObjectSerializer* serializer = loader->getSerializerByType(zecLuaScript::classId());
    ASSERT_NE(nullptr, serializer);
    EXPECT_EQ("luascript", serializer->getTypeName());
    EXPECT_NE(nullptr, loader->getFileLoader(L"lua"));
    // Removed while its class is still registered, before the manager goes.
    m_world.scene()->deleteObject(made, true);

    while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
    // Creating by the same id now gives null, so code that makes scripts has to cope with that
    // once the manager is released.
    EXPECT_EQ(nullptr, context->createObject(zecLuaScript::classId()));
    EXPECT_EQ(nullptr, loader->getSerializerByType(zecLuaScript::classId()));
    EXPECT_EQ(nullptr, loader->getFileLoader(L"lua"));
}

// Loads a scenario with a triggered script, one without a trigger and one that does not compile,
// then plays five frames.
TEST_F(LuaScriptTest, ScenarioScriptRunsOnTheTimelineEveryFrame) {
    std::filesystem::create_directory(m_temp.file("scripts"));
    ZE::test::writeWholeFile(m_temp.file("scripts/count.lua"),
                             "while true do\n  turns = (turns or 0) + 1\n  print('turn ' .. turns)\n"
                             "  coroutine.yield()\nend\n");
    ZE::test::writeWholeFile(m_temp.file("scripts/idle.lua"), "idle = (idle or 0) + 1\n");
    ZE::test::writeWholeFile(m_temp.file("scripts/broken.lua"), "x = = 1\n");
    ZE::test::writeWholeFile(m_temp.file("scenario.dpd"),
                             "<kelvra><scene>"
                             "<object3d name=\"holder\">"
                             "<luascript name=\"counter\" file=\"scripts/count.lua\" trigger=\"true\" priority=\"3\"/>"
                             "</object3d>"
                             "<luascript name=\"idle\" file=\"scripts\\idle.lua\"/>"
                             "<luascript name=\"broken\" file=\"scripts/broken.lua\" trigger=\"true\"/>"
                             "</scene></kelvra>");
    moxcScene* scene = m_world.scene();
    // Returns 0 in spite of the broken script: one refused file does not stop the scenario from
    // loading.
    ASSERT_EQ(0, m_world.context()->getLoaderManager()->loadScenario(m_temp.wfile("scenario.dpd"), scene));
    auto* counter = dynamic_cast<zecLuaScript*>(scene->findObject("counter"));
    auto* idle = dynamic_cast<zecLuaScript*>(scene->findObject("idle"));
    auto* broken = dynamic_cast<zecLuaScript*>(scene->findObject("broken"));
    ASSERT_NE(nullptr, counter);
    ASSERT_NE(nullptr, idle);
    ASSERT_NE(nullptr, broken);
    // An element inside an object is attached to that object, one directly below the scene to the
    // scene itself.
    EXPECT_EQ(scene->findObject("holder"), counter->getAttachedObject());
    EXPECT_EQ(scene, idle->getAttachedObject());
    EXPECT_EQ(3, counter->getPriority());
    EXPECT_TRUE(counter->getTriggerOnPlay());
    // Without the attribute a script is not started by play.
    EXPECT_FALSE(idle->getTriggerOnPlay());
    // The broken script stays attached, disabled and flagged.
    EXPECT_FALSE(broken->isEnabled());
    EXPECT_TRUE(broken->hasFlags(MOX_OBJECT_RESOURCE_REFUSED));

    scene->play();
    EXPECT_TRUE(counter->isTriggered());
    // One turn for each frame, as the script yields once in every round of its loop.
    for (int frame = 0; frame < 5; ++frame) test::runSceneFrame(scene);
    EXPECT_EQ("5", global("return turns"));
    // Never triggered, so the first line of its file did not run.
    EXPECT_EQ("nil", global("return idle"));
    // What the script prints reaches the log module "lua". One entry for the fifth turn and none
    // for a sixth bounds the number of turns from both sides.
    EXPECT_EQ(1u, m_lua.containing("turn 5").size());
    EXPECT_EQ(0u, m_lua.containing("turn 6").size());
}

// Reads an element with parameters, checks the objects made from it and writes the script back to
// XML.
TEST_F(LuaScriptTest, ScenarioElementCarriesParametersAndIsWrittenUnderItsTag) {
    ZE::test::writeWholeFile(m_temp.file("run.lua"), "ran = true\n");
    // The value of an object parameter is the name of another object of the scenario. The empty
    // param element adds to neither of the parameter lists counted below.
    ZE::test::writeWholeFile(m_temp.file("scenario.dpd"),
                             "<kelvra><scene><object3d name=\"holder\">"
                             "<luascript name=\"run\" file=\"run.lua\" priority=\"2\">"
                             "<inputparameter type=\"object\" value=\"holder\"/>"
                             "<localparameter type=\"Double\" value=\"1.5\"/><param/>"
                             "</luascript></object3d></scene></kelvra>");
    moxcScene* scene = m_world.scene();
    moxcLoaderManager* loader = m_world.context()->getLoaderManager();
    ASSERT_EQ(0, loader->loadScenario(m_temp.wfile("scenario.dpd"), scene));
    auto* run = dynamic_cast<zecLuaScript*>(scene->findObject("run"));
    ASSERT_NE(nullptr, run);
    moxcObject* holder = scene->findObject("holder");
    EXPECT_EQ(holder, run->getAttachedObject());
    EXPECT_EQ(2, run->getPriority());
    EXPECT_TRUE(run->isEnabled());
    ASSERT_EQ(1, run->getInputParameterCount());
    // The name has been resolved to the very object, not kept as text.
    EXPECT_EQ(holder, run->getInputParameter(0)->getObject());
    ASSERT_EQ(1, run->getLocalParameterCount());
    // 1.5 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(1.5, run->getLocalParameter(0)->getDouble());

    TiXmlDocument document;
    moxcLoadingContext writer(loader);
    // Saves this one script, so the root of the document is the script's own element.
    ASSERT_EQ(0, writer.saveObject(&document, run));
    const TiXmlElement* written = document.RootElement();
    ASSERT_NE(nullptr, written);
    // The tag of the class and not that of the general script, so that loading the text makes a
    // Lua script again.
    EXPECT_STREQ("luascript", written->Value());
    EXPECT_STREQ("2", written->Attribute("priority"));
    EXPECT_EQ(m_temp.file("run.lua"), written->Attribute("file"));  // the world's scene has another folder
    const TiXmlElement* input = written->FirstChildElement("inputparameter");
    ASSERT_NE(nullptr, input);
    EXPECT_STREQ("object", input->Attribute("type"));
    // The object goes back to its name on writing.
    EXPECT_STREQ("holder", input->Attribute("value"));
    const TiXmlElement* local = written->FirstChildElement("localparameter");
    ASSERT_NE(nullptr, local);
    // Written with six decimals, so the text differs from the 1.5 that was read while the value is
    // the same.
    EXPECT_STREQ("1.500000", local->Attribute("value"));
}

}  // namespace
}  // namespace MOX
