// The bytes as the file of a scenario's Lua script: loaded by the "lua" file
// loader into a Lua script object of a fresh scene, then run for a few turns
// with a frame of the context between them. Every input gets a Lua state of its
// own (closing the scenario releases it). A script may loop for ever or grow
// without end, so this harness (and only it) bounds each input: a count hook
// raises once a budget of instructions is spent, and the state's allocator
// refuses to grow past a ceiling. The context renders: run under an X display.
#include <lua.hpp>

#include <cstdint>
#include <string>

#include "Coeur/Platform/zePlatformWindow.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Lua/zecLuaSceneWatch.h"
#include "src/moxContext.h"
#include "zeFuzzPlayerWorld.h"
#include "zeFuzzSupport.h"

namespace {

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

using ZE::fuzz::zecPlayerWorld;

// A scene and a Lua state with the bounds of a new input.
lua_State* startInput(const zecPlayerWorld& world) {
    MOX::moxcContext* context = world.context();
    context->createScene();
    if (context->getCurrentScene() == nullptr) world.fail("no scene");
    if (MOX::moxcLuaManager::create() != 0) world.fail("no Lua manager");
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
void endInput(const zecPlayerWorld& world) {
    world.context()->closeScenario();
    while (MOX::moxcLuaManager::instance() != nullptr) MOX::moxcLuaManager::release();
    ZE::zePlatform::pumpMessages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zecPlayerWorld world("fuzz_lua_script", "Kelvra script fuzzing");
    const std::wstring path = ZE::fuzz::writeInput("script.lua", data, size);
    startInput(world);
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
    endInput(world);
    return 0;
}
