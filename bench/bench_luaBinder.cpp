// The cost of the script binding against plain Lua: a bound method call beside
// a raw C function on the same userdata (a value's method and a scenario
// object's getter), and the construction of bound value
// objects beside Lua tables of the same numbers. Each benchmark runs a Lua loop
// of kLoop steps in a fresh state set up the same way; after the runs the
// program prints the ratios of the pairs.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaBindingParticles.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Objects/moxParticles.h"

namespace {

using MOX::zecLuaBindingParticles;
using MOX::zecLuaBindingQuaternion;
using MOX::zecLuaBindingVector3;

constexpr int kLoop = 1000;

// magnitude() of a Vector3 userdata with no check at all: the floor of a call,
// reached as a method of Vector3 (RawCall) or as a local (RawLocalCall).
int rawMagnitude(lua_State* L) {
    const auto* v = static_cast<zecLuaBindingVector3*>(static_cast<ZE::zesLuaUserdata*>(lua_touserdata(L, 1))->binding);
    lua_pushnumber(L, std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z));
    return 1;
}

// isPlaying() of a Particles userdata with no check at all.
int rawIsPlaying(lua_State* L) {
    const auto* binding =
        static_cast<zecLuaBindingParticles*>(static_cast<ZE::zesLuaUserdata*>(lua_touserdata(L, 1))->binding);
    lua_pushboolean(L, binding->particles()->isPlaying());
    return 1;
}

// The particles object the Particles global `fx` wraps (no context, no scene),
// kept to the program's end.
MOX::moxcParticles& particles() {
    static auto* object = new MOX::moxcParticles(nullptr);
    return *object;
}

// A state with the standard libraries, Vector3, Quaternion and Particles
// registered, the globals `rawMagnitude`, `v` and `w` (two Vector3), `p` and
// `q` (two Quaternion), `fx` (a Particles, whose class has the method
// rawIsPlaying), and the function that `loopBody` makes from its chunk on top
// of the stack, ready to be called with the loop count.
class LoopState {
public:
    explicit LoopState(const char* loopBody) : L(luaL_newstate()) {
        luaL_openlibs(L);
        ZE::zecLuaBinder<zecLuaBindingVector3>::registerClass(L);
        ZE::zecLuaBinder<zecLuaBindingQuaternion>::registerClass(L);
        ZE::zecLuaBinder<zecLuaBindingParticles>::registerClass(L);
        ZE::zecLuaBinder<zecLuaBindingParticles>::push(L, new zecLuaBindingParticles(&particles()), true);
        lua_setglobal(L, "fx");
        lua_register(L, "rawMagnitude", &rawMagnitude);
        lua_register(L, "rawIsPlaying", &rawIsPlaying);
        const std::string chunk = std::string(
                                      "Vector3.rawMagnitude = rawMagnitude\n"
                                      "Particles.rawIsPlaying = rawIsPlaying\n"
                                      "v = Vector3(1, 2, 3) w = Vector3(4, 5, 6)\n"
                                      "p = Quaternion(0, 0.6, 0, 0.8) q = Quaternion(0.6, 0, 0, 0.8)\n"
                                      "local rawMagnitude, v, w, p, q, fx = rawMagnitude, v, w, p, q, fx\n"
                                      "local magnitude = Vector3.magnitude\n"
                                      "return function(n) for i = 1, n do ") +
                                  loopBody + " end end";
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        m_loop = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LoopState(const LoopState&) = delete;
    LoopState& operator=(const LoopState&) = delete;
    ~LoopState() { lua_close(L); }

    void run(int n) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_loop);
        lua_pushinteger(L, n);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }

private:
    lua_State* L;
    int m_loop;
};

void runLoop(benchmark::State& state, const char* loopBody) {
    LoopState lua(loopBody);
    for (auto _ : state) lua.run(kLoop);
    state.SetItemsProcessed(state.iterations() * kLoop);
}

void RawCall(benchmark::State& state) { runLoop(state, "v:rawMagnitude()"); }
void BoundCall(benchmark::State& state) { runLoop(state, "v:magnitude()"); }
void RawLocalCall(benchmark::State& state) { runLoop(state, "rawMagnitude(v)"); }
void BoundLocalCall(benchmark::State& state) { runLoop(state, "magnitude(v)"); }
void RawObjectGetter(benchmark::State& state) { runLoop(state, "fx:rawIsPlaying()"); }
void BoundObjectGetter(benchmark::State& state) { runLoop(state, "fx:isPlaying()"); }
void BoundCallWithObjectArgument(benchmark::State& state) { runLoop(state, "v:dotProduct(w)"); }
void Table3(benchmark::State& state) { runLoop(state, "local t = {1, 2, 3}"); }
void Vector3Construction(benchmark::State& state) { runLoop(state, "local t = Vector3(1, 2, 3)"); }
void Vector3Sum(benchmark::State& state) { runLoop(state, "local t = v + w"); }
void Table4(benchmark::State& state) { runLoop(state, "local t = {1, 0, 0, 0}"); }
void QuaternionConstruction(benchmark::State& state) { runLoop(state, "local t = Quaternion(1, 0, 0, 0)"); }
void QuaternionProduct(benchmark::State& state) { runLoop(state, "local t = p * q"); }

BENCHMARK(RawCall);
BENCHMARK(BoundCall);
BENCHMARK(RawLocalCall);
BENCHMARK(BoundLocalCall);
BENCHMARK(RawObjectGetter);
BENCHMARK(BoundObjectGetter);
BENCHMARK(BoundCallWithObjectArgument);
BENCHMARK(Table3);
BENCHMARK(Vector3Construction);
BENCHMARK(Vector3Sum);
BENCHMARK(Table4);
BENCHMARK(QuaternionConstruction);
BENCHMARK(QuaternionProduct);

// The console report, keeping the fastest CPU time of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedCPUTime();
            const auto found = m_fastest.find(name);
            m_fastest[name] = found == m_fastest.end() ? time : std::min(found->second, time);
        }
    }

    // "name / base: ratio (goal)" when both ran.
    void printRatio(const char* name, const char* base, const char* goal) const {
        const auto top = m_fastest.find(name);
        const auto bottom = m_fastest.find(base);
        if (top == m_fastest.end() || bottom == m_fastest.end()) return;
        std::printf("%s / %s: %.2fx (%s)\n", name, base, top->second / bottom->second, goal);
    }

private:
    std::map<std::string, double> m_fastest;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("BoundCall", "RawCall", "goal <= 1.5x, at most 2x");
    reporter.printRatio("BoundLocalCall", "RawLocalCall", "the same without the method lookup");
    reporter.printRatio("BoundObjectGetter", "RawObjectGetter", "a scenario object's getter, at most 1.8x");
    reporter.printRatio("Vector3Construction", "Table3", "at most 1.5x");
    reporter.printRatio("QuaternionConstruction", "Table4", "close to a table");
    return 0;
}
