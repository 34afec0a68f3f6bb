// The Lua manager in a context: its counted life and release on CLOSED, the
// collection on every 61st frame, coroutine turns with their errors and output
// in the log, and what scenario scripts can reach of the standard libraries.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Coeur/System/zeProfiler.h"
#include "moxLuaTestWorld.h"
#include "src/Managers/moxEventManager.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

// SetUp makes no manager here: the tests decide when it is created, since its life is part of what
// they check. Whatever is still alive at the end is released by the base class.
class LuaManagerTest : public test::LuaWorldTest {
protected:
    // Each call adds one to the manager's count. The result may be null when creation failed, so
    // callers assert on it before use.
    moxcLuaManager* start() {
        EXPECT_EQ(0, moxcLuaManager::create());
        return moxcLuaManager::instance();
    }
    // The tests look at the effects right after this call, so they count on the handlers having
    // run by then.
    void fire(int event) { m_world.context()->getEventManager()->fireEvent(event); }

    // A coroutine running the chunk (compiled as "script").
    lua_State* coroutineOf(moxcLuaManager* manager, const std::string& chunk) {
        lua_State* coroutine = nullptr;
        // The reference belongs to the test until it is handed to releaseThread; the coroutine
        // pointer alone would not keep Lua from collecting it.
        m_references.push_back(manager->newThread(&coroutine));
        // Leaves the compiled chunk on the coroutine's own stack, where the first resume finds it.
        // The name "script" returns in the error messages as [string "script"].
        EXPECT_EQ(0, luaL_loadbuffer(coroutine, chunk.data(), chunk.size(), "script"));
        return coroutine;
    }

    // References from newThread that still have to be given back.
    std::vector<int> m_references;
};

// The count goes 1, 2, 1, 0 through the first half: the instance must stay the same after the
// first release and be gone after the second. A release without a manager succeeds too.
TEST_F(LuaManagerTest, CountedLifeEndsAtTheLastReleaseOrAtClosed) {
    EXPECT_EQ(0, moxcLuaManager::release());  // none yet
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    ASSERT_NE(nullptr, manager->state());
    EXPECT_EQ(0, moxcLuaManager::create());
    EXPECT_EQ(0, moxcLuaManager::release());
    EXPECT_EQ(manager, moxcLuaManager::instance());
    EXPECT_EQ(0, moxcLuaManager::release());
    EXPECT_EQ(nullptr, moxcLuaManager::instance());

    ASSERT_EQ(0, startLuaModule(m_world.context()));
    ASSERT_NE(nullptr, moxcLuaManager::instance());
    // CLOSED takes the manager down without a release from the test, so the stopLuaModule after it
    // finds none and must still return 0.
    fire(MOX_CONTEXT_CLOSED);
    EXPECT_EQ(nullptr, moxcLuaManager::instance());
    EXPECT_EQ(0, stopLuaModule());
    EXPECT_EQ(nullptr, moxcLuaManager::instance());
}

// Counts collections through the finalizer of an object nobody refers to, and watches the profiler
// at the same time to see that each frame enters and leaves the section exactly once.
TEST_F(LuaManagerTest, FullCollectionOnEvery61stPostprocess) {
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    // newproxy is used because tables have no finalizers in Lua 5.1. The stop sits inside
    // makeGarbage because a full collection sets the collector going again, so it has to be
    // stopped anew for each round.
    lua_State* L = manager->state();
    // A finalized object made between collections tells when one ran; the
    // incremental collector is kept stopped.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "collected = 0\n"
                                           "function makeGarbage()\n"
                                           "  collectgarbage('stop')\n"
                                           "  local proxy = newproxy(true)\n"
                                           "  getmetatable(proxy).__gc = function() collected = collected + 1 end\n"
                                           "end\n"
                                           "makeGarbage()"));
    // Every frame is one visit of the collector's profiler section, left again.
    ZE::zecProfiler* profiler = ZE::zecProfiler::instance();
    ASSERT_NE(nullptr, profiler);
    // The section is looked up as a child of the node that is current now, so this has to be taken
    // before the first frame.
    const ZE::zesProfilerNode* outside = profiler->current();
    auto visits = [outside] {
        // Until the first visit the section may not exist; it then counts as 0 visits.
        const ZE::zesProfilerNode* section = outside->child("Lua Garbage collect");
        return section != nullptr ? section->visits : 0;
    };
    // The profiler is a single shared instance, so only the growth from here on is compared, not
    // the total.
    const int visitsBefore = visits();
    std::vector<int> collectedAt;
    // 122 is twice 61: the second collection shows that the frame count starts over after the
    // first.
    for (int frame = 1; frame <= 122; ++frame) {
        fire(MOX_CONTEXT_POSTPROCESS);
        EXPECT_EQ(visitsBefore + frame, visits()) << "frame " << frame;
        // Entering the section without leaving it would make it the current node and nest the next
        // frame's section below it.
        EXPECT_EQ(outside, profiler->current()) << "frame " << frame;
        // The script's count is compared with the collections noted so far. At frame 61 it reads
        // "1" against "0", so 61 is noted; from then on both are 1 until frame 122 makes it "2".
        if (ZE::test::runChunk(L, "return collected") != std::to_string(collectedAt.size())) {
            collectedAt.push_back(frame);
            // The finalized object is used up, so the next collection needs a new one to become
            // visible.
            ZE::test::runChunk(L, "makeGarbage()");
        }
    }
    EXPECT_EQ((std::vector<int>{61, 122}), collectedAt);
}

// A finalizer that raises during the manager's own collections (the frame's
// and the last one at CLOSED) is a logged script error; Lua used to end the process.
TEST_F(LuaManagerTest, FinalizerErrorsOfItsCollectionsAreLogged) {
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    // The proxy is garbage as soon as the chunk ends. Its finalizer is defined on the second line
    // of the chunk, hence the ":2:" in the logged message.
    const char* makeGarbage = "collectgarbage('stop')\n"
                              "getmetatable(newproxy(true)).__gc = function() error('finalizer failed') end";
    ASSERT_EQ("nil", ZE::test::runChunk(manager->state(), makeGarbage));
    // Just enough frames for the first collection.
    for (int frame = 1; frame <= 61; ++frame) fire(MOX_CONTEXT_POSTPROCESS);
    const std::vector<std::string> logged = {"ERR_LUAERROR [string \"case\"]:2: finalizer failed"};
    EXPECT_EQ(logged, m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_LUA"));
    // A finalizer runs once per object, so a second one is made and left for the collection at
    // CLOSED.
    ASSERT_EQ("nil", ZE::test::runChunk(manager->state(), makeGarbage));
    fire(MOX_CONTEXT_CLOSED);
    EXPECT_EQ(nullptr, moxcLuaManager::instance());
    // One error more than before. The manager is gone as well, so the raising finalizer did not
    // keep it from closing.
    EXPECT_EQ(2u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_LUA").size());
}

// Uses three kinds of coroutine: one that prints and yields, one that fails with a message and one
// that fails with a table.
TEST_F(LuaManagerTest, TurnsLogErrorsAndOutput) {
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    lua_State* printing = coroutineOf(manager, "print('first turn')\ncoroutine.yield()\nprint('second', 2)");
    EXPECT_EQ(LUA_YIELD, manager->resume(printing));
    // Each print call becomes one message, its arguments parted by a tab and closed by a newline.
    // The second text must not be there yet, since the coroutine has only reached its yield.
    EXPECT_EQ((std::vector<std::string>{"first turn\n"}), m_lua.messages());
    EXPECT_EQ(0, manager->resume(printing));
    EXPECT_EQ((std::vector<std::string>{"first turn\n", "second\t2\n"}), m_lua.messages());
    EXPECT_TRUE(m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_LUA").empty());

    lua_State* failing = coroutineOf(manager, "local x = 1\nundefinedFunction(x)");
    EXPECT_EQ(LUA_ERRRUN, manager->resume(failing));
    EXPECT_EQ((std::vector<std::string>{
                  "ERR_LUAERROR [string \"script\"]:2: attempt to call global 'undefinedFunction' (a nil value)"}),
              m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_LUA"));
    // The same turn without the manager: the error value is the one more.
    lua_State* raw = coroutineOf(manager, "local x = 1\nundefinedFunction(x)");
    // Resumed directly, so nothing is logged for this one and its stack shows what Lua leaves
    // behind by itself.
    ASSERT_EQ(LUA_ERRRUN, lua_resume(raw, 0));
    // One value fewer than on the raw stack: the manager took the error value off after logging
    // it.
    EXPECT_EQ(lua_gettop(raw) - 1, lua_gettop(failing));

    // An error value without text is logged empty, never read as a string.
    lua_State* table = coroutineOf(manager, "error({})");
    EXPECT_EQ(LUA_ERRRUN, manager->resume(table));
    // The failed call above and this one; the raw turn in between added nothing.
    EXPECT_EQ(2u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_LUA").size());
    for (int reference : m_references) manager->releaseThread(reference);
}

// Publishes a number, a string and a function, then reads all three back in a single chunk.
TEST_F(LuaManagerTest, PublishedNamesReachScripts) {
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    manager->setLuaGlobalNumber("eFailed", -1);
    // The value comes first and the name second, the other way round from setLuaGlobalNumber.
    manager->setLuaGlobalString("Kelvra", "playerName");
    // The lambda captures nothing, which is what lets it convert to the plain function pointer Lua
    // needs.
    manager->registerLuaGlobalFunction(
        [](lua_State* L) -> int {
            lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
            return 1;
        },
        "twice");
    // 21 doubled gives 42. The type of Object shows that the table of that binding class is in the
    // state as well.
    const char* chunk = "return eFailed .. ' ' .. playerName .. ' ' .. twice(21) .. ' ' .. type(Object)";
    EXPECT_EQ("-1 Kelvra 42 table", ZE::test::runChunk(manager->state(), chunk));
}

TEST_F(LuaManagerTest, ScriptsReachNoProcessFileOrNativeCode) {
    ZE::test::ScopedTempDir folder;
    // A would-be C module on a path the script chooses itself, a Lua module in
    // source form and the same module precompiled by luac.
    ZE::test::writeWholeFile(folder.file("native.so"), "not a library");
    ZE::test::writeWholeFile(folder.file("answer.lua"), "return {value = 42}\n");
    // The output keeps the .lua ending, so only its content tells it from source text and the
    // refusal cannot rest on the name.
    ASSERT_EQ(0, ZE::test::runCommand("luac5.1 -o " + ZE::test::shellQuote(folder.file("compiled.lua")) + " " +
                                      ZE::test::shellQuote(folder.file("answer.lua")))
                     .exitCode);
    // Put before a chunk that needs the folder; Lua replaces the question mark by the name given
    // to require.
    const std::string path = "package.path = '" + folder.file("?.lua") + "'\n";
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    struct Case {
        std::string chunk;
        std::string expected;
    };
    // All cases run in one state and in this order, so a path set by one stays for the next.
    // runChunk gives the first result only, so the cases use select(2, ...) to reach an error
    // message behind a nil. Stock Lua 5.1 has four entries in package.loaders; here two remain.
    // The reader that returns 'return ', '4' and '2' shows that pieces are joined with nothing
    // between them. The sum near the end is 5 + 2 + 3 + 1.
    const std::vector<Case> cases = {
        {"return io == nil and package.loaded.io == nil", "true"},
        {"return os.execute == nil and os.remove == nil and os.rename == nil and os.exit == nil and "
         "os.tmpname == nil and os.setlocale == nil",
         "true"},
        {"return type(os.clock()) .. type(os.date()) .. type(os.difftime(2, 1)) .. type(os.time()) .. "
         "type(os.getenv('PATH'))",
         "numberstringnumbernumberstring"},
        {"return package.loadlib == nil and package.cpath == '' and #package.loaders", "2"},
        {"package.cpath = '" + folder.file("?.so") + "'\nreturn (select(2, pcall(require, 'native')))"
             ":find('native.so', 1, true) == nil",
         "true"},
        {"return dofile == nil and loadfile == nil", "true"},
        {path + "return require('answer').value", "42"},
        {path + "local ok, message = pcall(require, 'compiled')\n"
                "return tostring(ok) .. ' ' .. tostring(message:find('precompiled chunks are not accepted', 1, true) ~= nil)",
         "false true"},
        {path + "return (select(2, pcall(require, 'missing')):find('no file', 1, true) ~= nil)", "true"},
        {"local names = {} for k in pairs(debug) do names[#names + 1] = k end return table.concat(names)",
         "traceback"},
        {"return package.loaded.debug == debug and package.loaded.os == os", "true"},
        {"return select(2, loadstring(string.dump(function() end)))", "precompiled chunks are not accepted"},
        {"local dumped = string.dump(function() end)\nreturn select(2, load(function() local d = dumped dumped = nil "
         "return d end))",
         "precompiled chunks are not accepted"},
        {"local parts = {'return ', '4', '2'} local i = 0\nreturn load(function() i = i + 1 return parts[i] end)()",
         "42"},
        {"return loadstring('return 1 +', 'piece')", "nil"},
        {"return select(2, loadstring('return 1 +', 'piece'))",
         "[string \"piece\"]:1: unexpected symbol near '<eof>'"},
        {"return loadstring('return ...')(5) + math.floor(2.5) + #string.rep('a', 3) + #table.concat({'b'})", "11"},
        {"local co = coroutine.create(function(a) return a * 2 end)\nreturn select(2, coroutine.resume(co, 4))", "8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ZE::test::runChunk(manager->state(), c.chunk)) << c.chunk;
    }
}

// A text read in many small pieces (3.6 MB in pieces of 18 bytes) loads in
// linear time; joining each piece to the text so far took minutes.
TEST_F(LuaManagerTest, LoadGathersManyPiecesQuickly) {
    moxcLuaManager* manager = start();
    ASSERT_NE(nullptr, manager);
    // The steady clock is not moved by changes of the system time.
    const auto begin = std::chrono::steady_clock::now();
    // The reader gives 200000 comment lines, then the return statement, then nil, which ends the
    // text. Comments compile to nothing, so the time goes into gathering and scanning.
    EXPECT_EQ("42", ZE::test::runChunk(manager->state(),
                                       "local i = 0\n"
                                       "return load(function() i = i + 1 if i <= 200000 then return '-- a comment line\\n' "
                                       "elseif i == 200001 then return 'return 42' end end)()"));
    // A wide limit that still tells the two ways apart: copying the text so far for each piece
    // would move about 200000 times 1.8 MB, some 360 GB.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

}  // namespace
}  // namespace MOX
