// The player's frame loop with Lua scripts: one empty script turn beside a bare
// coroutine resume, and whole context frames of N scripts that each set the
// orientation of their own object (the cost per script should not grow with N).

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/moxLuaScript.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"

namespace {

using namespace MOX;

const char kEmptyLoop[] = "while true do coroutine.yield() end";
const char kTurningLoop[] =
    "local box = Object3D(getCurrentScriptOwner())\n"
    "local angle = 0\n"
    "while true do\n"
    "  angle = angle + 1\n"
    "  box:setOrientationEuler(0, angle, 0)\n"
    "  coroutine.yield()\n"
    "end\n";

test::SceneWorld* g_world = nullptr;

// The Lua manager for one benchmark run; it captures the standard output while it lives.
class LuaRuntime {
public:
    LuaRuntime() { moxcLuaManager::create(); }
    ~LuaRuntime() { moxcLuaManager::release(); }
    LuaRuntime(const LuaRuntime&) = delete;
    LuaRuntime& operator=(const LuaRuntime&) = delete;
};

// N objects of the playing scene, each with a triggered Lua script running the text.
class ScriptedObjects {
public:
    ScriptedObjects(int count, const char* text) {
        ZE::test::writeWholeFile(m_folder.file("script.lua"), text);
        const std::wstring path = m_folder.wfile("script.lua");
        moxcScene* scene = g_world->scene();
        for (int i = 0; i < count; ++i) {
            auto* object = dynamic_cast<moxcObject3D*>(scene->createObject(MOX_CLASS_OBJECT3D));
            auto* script = dynamic_cast<zecLuaScript*>(scene->createObject(zecLuaScript::classId()));
            m_made.push_back(script);
            m_made.push_back(object);
            script->setOwner(static_cast<moxcObject*>(object));
            script->setResource(path);
            script->trigger(false);
        }
        scene->play();
    }
    ~ScriptedObjects() {
        g_world->scene()->stop();
        for (moxcObject* object : m_made) g_world->scene()->deleteObject(object, true);
    }
    ScriptedObjects(const ScriptedObjects&) = delete;
    ScriptedObjects& operator=(const ScriptedObjects&) = delete;

    zecLuaScript* firstScript() const { return static_cast<zecLuaScript*>(m_made.front()); }

private:
    ZE::test::ScopedTempDir m_folder;
    std::vector<moxcObject*> m_made;
};

void BM_BareResumeAndYield(benchmark::State& state) {
    LuaRuntime runtime;
    lua_State* L = moxcLuaManager::instance()->state();
    lua_State* coroutine = lua_newthread(L);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_loadbuffer(coroutine, kEmptyLoop, sizeof kEmptyLoop - 1, "loop");
    for (auto _ : state) benchmark::DoNotOptimize(lua_resume(coroutine, 0));
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
}
BENCHMARK(BM_BareResumeAndYield);

void BM_EmptyScriptTurn(benchmark::State& state) {
    LuaRuntime runtime;
    ScriptedObjects scripted(1, kEmptyLoop);
    zecLuaScript* script = scripted.firstScript();
    for (auto _ : state) benchmark::DoNotOptimize(script->runNow());
}
BENCHMARK(BM_EmptyScriptTurn);

void BM_FrameOfTurningScripts(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    LuaRuntime runtime;
    ScriptedObjects scripted(count, kTurningLoop);
    moxcContext* context = g_world->context();
    // The first frames start the coroutines and fill the lists.
    for (int frame = 0; frame < 3; ++frame) context->frame();
    for (auto _ : state) context->frame();
    state.counters["per_script"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOfTurningScripts)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    test::SceneWorld world;
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    return 0;
}
