// The bytes as the file of a scenario's Lua script: loaded by the "lua" file
// loader into a Lua script object of a fresh scene, then run for a few turns
// with a frame of the context between them. Every input gets a Lua state of its
// own (closing the scenario releases it). A script may loop for ever or grow
// without end, so this harness (and only it) bounds each input: a count hook
// raises once a budget of instructions is spent, and the state's allocator
// refuses to grow past a ceiling. The context renders: run under an X display.
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Coeur/Error/zeExceptionManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformLibrary.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaSceneWatch.h"
#include "src/moxContext.h"
#include "zeFuzzSupport.h"

namespace {

namespace zp = ZE::zePlatform;

const int kTurns = 4;
const int kHookInterval = 1000;          // instructions between two hook calls
const long kInstructionBudget = 2000;    // hook calls, so 2 million instructions per input
const long kMemoryCeiling = 64L << 20;   // bytes the state may grow by

// The bounds of the running input.
struct Bounds {
    long hookCalls = 0;
    long grown = 0;  // bytes allocated since the allocator was wrapped, less those freed
    lua_Alloc original = nullptr;
    void* originalData = nullptr;
};
Bounds g_bounds;

void budgetHook(lua_State* L, lua_Debug*) {
    if (--g_bounds.hookCalls > 0) return;
    // From now on every instruction of this coroutine raises, so a script that
    // catches the error with pcall cannot go on looping.
    lua_sethook(L, &budgetHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "instruction budget spent");
}

void* boundedAlloc(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* bounds = static_cast<Bounds*>(data);
    const long change = static_cast<long>(newSize) - static_cast<long>(block != nullptr ? oldSize : 0);
    // Lua 5.1 expects frees and shrinks to succeed.
    if (newSize > 0 && change > 0 && bounds->grown + change > kMemoryCeiling) return nullptr;
    void* result = bounds->original(bounds->originalData, block, oldSize, newSize);
    if (result != nullptr || newSize == 0) bounds->grown += change;
    return result;
}

// The player's context on a window of 320 x 240 (as the scenario harness). The
// log manager runs without listeners, so that every message is still formatted.
class World {
public:
    World() {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') fail("needs an X display (run it under xvfb-run -a)");
        // Mesa's software driver keeps memory that only its own globals point to;
        // one more reference keeps it loaded when Ogre closes its display.
        zp::zesLibraryError error;
        zp::openLibraryFile("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", error);

        ZE::g_logListenerMask = 0;
        m_logStarted = ZE::startLogManager() == 0;
        zp::zesWindowDescription description;
        description.className = "Kelvra2";
        description.caption = "Kelvra script fuzzing";
        description.width = 320;
        description.height = 240;
        m_window = zp::createWindow(description);
        if (m_window == 0) fail("no window");
        zp::showWindow(m_window);
        zp::pumpMessages();
        m_context = MOX::createContext();
        m_context->currentSettings().width = description.width;
        m_context->currentSettings().height = description.height;
        if (m_context->initialize(m_window, m_window, false) != 0) fail("the context does not start");
        // The player's crash guard would answer the faults the fuzzer is to report.
        ZE::zecExceptionManager::stop();
    }
    ~World() {
        m_context->shutdown();
        MOX::destroyContext();
        zp::destroyWindow(m_window);
        zp::pumpMessages();
        if (m_logStarted) ZE::stopLogManager();
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    MOX::moxcContext* context() const { return m_context; }

    // A scene and a Lua state with the bounds of a new input.
    lua_State* startInput() {
        m_context->createScene();
        if (m_context->getCurrentScene() == nullptr) fail("no scene");
        if (MOX::moxcLuaManager::create() != 0) fail("no Lua manager");
        lua_State* L = MOX::moxcLuaManager::instance()->state();
        g_bounds = Bounds();
        g_bounds.hookCalls = kInstructionBudget;
        g_bounds.original = lua_getallocf(L, &g_bounds.originalData);
        lua_setallocf(L, &boundedAlloc, &g_bounds);
        // Coroutines made from now on inherit the hook.
        lua_sethook(L, &budgetHook, LUA_MASKCOUNT, kHookInterval);
        return L;
    }
    // Closes the scenario, which releases the Lua manager, and its state with it.
    void endInput() {
        m_context->closeScenario();
        while (MOX::moxcLuaManager::instance() != nullptr) MOX::moxcLuaManager::release();
        zp::pumpMessages();
    }

private:
    [[noreturn]] static void fail(const char* why) {
        std::fprintf(stderr, "fuzz_lua_script: %s\n", why);
        std::exit(2);
    }

    bool m_logStarted = false;
    zp::zeWindowHandle m_window = 0;
    MOX::moxcContext* m_context = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::wstring path = ZE::fuzz::writeInput("script.lua", data, size);
    world.startInput();
    MOX::moxcObject* created = nullptr;
    if (MOX::loadLuaScriptFile(path, &created, nullptr) == 0) {
        // The script may delete itself through the scene: the watch then clears the pointer.
        auto* script = dynamic_cast<MOX::zecLuaScript*>(created);
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>* watch = nullptr;
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>::start(script, &script, &watch);
        // A turn that does not yield ends the run (the script finished or failed).
        for (int turn = 0; script != nullptr && turn < kTurns; ++turn) {
            if (script->runNow() != 1) break;
            world.context()->frame();
        }
        MOX::zecLuaSceneWatch<MOX::zecLuaScript>::stop(watch);
    }
    world.endInput();
    return 0;
}
