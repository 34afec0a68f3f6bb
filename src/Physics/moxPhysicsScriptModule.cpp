/*
 * Puts the global "Physics" into Lua states and finds the world a script call acts on. Opening
 * sets a flag and installs on the host's main state; a further state is served only while that
 * flag is set, and closing just clears it. The root hands out the manager and the Joint namespace
 * as parts of one static object, so they need no release. The world lookups answer null when there
 * is no Physics instance.
 */
#include <cmath>

#include "src/Physics/moxPhysics.h"
#include "src/Physics/moxPhysicsHost.h"
#include "src/Physics/moxPhysicsReaders.h"
#include "src/Physics/moxPhysicsScript.h"

namespace moxcPhysics {

namespace {

// The root object lives as long as the program, so that a global "Physics"
// left in a state after closing never points at freed memory.
ScriptRoot g_root;
bool g_open = false;

// Pushes the address of a member of the root with no release function, so Lua never frees it.
int getManager(void* object, lua_State* L) {
    return kManagerType.push(L, &static_cast<ScriptRoot*>(object)->manager, nullptr);
}

int getJoint(void* object, lua_State* L) {
    return kJointNamespaceType.push(L, &static_cast<ScriptRoot*>(object)->joint, nullptr);
}

template <const char* Word>
int pushWord(void*, lua_State* L) {
    lua_pushstring(L, Word);
    return 1;
}

// Named arrays, because a string literal cannot be a template argument for pushWord.
constexpr char kPoint[] = "point";
constexpr char kHinge[] = "hinge";
constexpr char kSlider[] = "slider";

ScriptClass buildRoot() {
    return ScriptClassBuilder()
        .readOnly("manager", getManager)
        .readOnly("Joint", getJoint)
        .function("Vehicle", guarded<constructVehicle>)
        .function("Actor", guarded<constructActor>)
        .finish();
}

ScriptClass buildJointNamespace() {
    return ScriptClassBuilder()
        .readOnly("JT_POINT", pushWord<kPoint>)
        .readOnly("JT_HINGE", pushWord<kHinge>)
        .readOnly("JT_SLIDER", pushWord<kSlider>)
        .function("Slider", guarded<constructSliderJoint>)
        .function("Hinge", guarded<constructHingeJoint>)
        .function("Point", guarded<constructPointJoint>)
        .finish();
}

}  // namespace

const ScriptType kRootType{"Physics", buildRoot};
const ScriptType kJointNamespaceType{"Physics.Joint", buildJointNamespace};

// The global "Physics" on L, unless it is there already.
void installOn(lua_State* L) {
    lua_getglobal(L, "Physics");
    bool present = false;
    // The global counts as ours only if its metatable is the one registered under the root type's
    // name. lua_getmetatable pushes nothing when there is none, so the two pops belong inside this
    // branch.
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1)) {
        lua_getfield(L, LUA_REGISTRYINDEX, kRootType.name);
        present = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    if (present) return;
    // The three types are set up before the root is pushed, so the first access to Physics.manager
    // or Physics.Joint finds its type ready.
    kRootType.setUp(L);
    kManagerType.setUp(L);
    kJointNamespaceType.setUp(L);
    kRootType.push(L, &g_root, nullptr);
    lua_setglobal(L, "Physics");
}

int openScriptModule() {
    // A second open does nothing. After a close, opening again finds the old global and keeps it.
    if (g_open) return 0;
    g_open = true;
    Host* h = host();
    if (lua_State* L = h ? h->mainState() : nullptr) installOn(L);
    return 0;
}

void registerScriptModule(lua_State* L) {
    if (g_open) installOn(L);
}

void closeScriptModule() { g_open = false; }

std::uint32_t readIdArgument(lua_State* L) {
    checkExactCount(L, 1);
    unsigned long id = 0;
    readUnsigned(L, 1, id, true);
    // Raises where the manager's idArgument would turn the same value into 0.
    if (id > 0xFFFFFFFFul) throw ScriptError("Invalid unsigned integer");
    return static_cast<std::uint32_t>(id);
}

World* currentScriptWorld() {
    Physics* physics = Physics::instance();
    return physics ? physics->currentWorld() : nullptr;
}

World* objectScriptWorld(moxcObject3D* object) {
    Physics* physics = Physics::instance();
    return physics ? physics->worldOf(object) : nullptr;
}

void pushVector(lua_State* L, const Vector3& value) { host()->pushVector3(L, value); }

}  // namespace moxcPhysics
