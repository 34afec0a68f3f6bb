/*
 * Dispatches Lua access on physics userdata to native members described by a table per class. A
 * ScriptType builds its description on first use, and setUp turns it into a metatable whose
 * closures carry the type as their first upvalue. Each access then checks the receiver with fetch,
 * which also removes it from the stack, looks up the key, and runs the member through callMember,
 * so that C++ exceptions become Lua errors only after the member's objects are destroyed.
 * Metatables are kept per Lua registry, while the descriptions are shared by every state in the
 * process.
 */
#include "src/Physics/moxPhysicsScriptClass.h"

#include "src/Physics/moxPhysicsReaders.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace moxcPhysics {

namespace {

// The position in this list is the event number: 0 is "__tostring", matching
// ScriptClass::kToString. Reordering it would attach handlers to the wrong metamethods.
const char* const kEventNames[14] = {"__tostring", "__call", "__concat", "__len", "__unm", "__add", "__sub",
                                     "__mul",      "__div",  "__mod",    "__pow", "__eq",  "__lt",  "__le"};

const ScriptType& typeOf(lua_State* L) {
    return *static_cast<const ScriptType*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Runs a member, raising what it throws once its C++ objects are gone.
int callMember(lua_State* L, ScriptMember member, void* object) {
    struct Call {
        ScriptMember member;
        void* object;
    } call{member, object};
    return runRaisingErrors(
        L, [](void* context, lua_State* state) {
            const Call& c = *static_cast<const Call*>(context);
            return c.member(c.object, state);
        },
        &call);
}

// The key at 1, removed, into `key` (a number is taken as its text).
void takeKey(lua_State* L, char* key, size_t size) {
    // The text is copied because Lua may collect the string once it leaves the stack. Keys longer
    // than 255 characters are cut to fit. A fixed buffer also needs no destructor, which
    // luaL_error's jump could skip.
    std::snprintf(key, size, "%s", luaL_checkstring(L, 1));
    lua_remove(L, 1);
}

// The temporary std::string that lookup needs is created and destroyed inside this call, before a
// caller can raise a Lua error.
const ScriptClass::Entry& entryOf(const ScriptType& type, const char* key) {
    return type.description().lookup(key);
}

int indexObject(lua_State* L) {
    const ScriptType& type = typeOf(L);
    void* object = type.fetch(L);
    char key[256];
    takeKey(L, key, sizeof key);
    const ScriptClass::Entry& entry = entryOf(type, key);
    switch (entry.kind) {
        case ScriptClass::Function:
            lua_pushcfunction(L, entry.function);
            return 1;
        case ScriptClass::Method:
            lua_pushlightuserdata(L, const_cast<ScriptType*>(&type));
            lua_pushlightuserdata(L, const_cast<ScriptClass::Entry*>(&entry));
            // The entry pointer stays valid as an upvalue because descriptions are never freed or
            // changed while scripts run. The receiver is checked again at call time, since a
            // script can store the method and call it with a different first argument.
            lua_pushcclosure(
                L,
                [](lua_State* S) {
                    const ScriptType& owner = typeOf(S);
                    const auto* method = static_cast<const ScriptClass::Entry*>(lua_touserdata(S, lua_upvalueindex(2)));
                    void* receiver = owner.fetch(S);
                    return callMember(S, method->first, receiver);
                },
                2);
            return 1;
        case ScriptClass::Property:
            if (entry.first) return callMember(L, entry.first, object);
            return luaL_error(L, "Property '%s' is not readable", key);
        case ScriptClass::None:
            break;
    }
    return luaL_error(L, "Invalid key '%s'", key);
}

int assignObject(lua_State* L) {
    const ScriptType& type = typeOf(L);
    void* object = type.fetch(L);
    char key[256];
    takeKey(L, key, sizeof key);
    const ScriptClass::Entry& entry = entryOf(type, key);
    if (entry.kind != ScriptClass::Property) return luaL_error(L, "Invalid key '%s'", key);
    if (!entry.second) return luaL_error(L, "Property '%s' is not writable", key);
    return callMember(L, entry.second, object);
}

int collectObject(lua_State* L) {
    auto* handle = static_cast<ScriptHandle*>(luaL_checkudata(L, 1, typeOf(L).name));
    // Clearing the handle afterwards makes a second __gc call on the same value do nothing instead
    // of releasing the object twice.
    if (handle->release) handle->release(handle->object);
    handle->object = nullptr;
    handle->release = nullptr;
    return 0;
}

int eventOfObject(lua_State* L) {
    const ScriptType& type = typeOf(L);
    const int number = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    void* object = type.fetch(L);
    return callMember(L, type.description().event(number).first, object);
}

}  // namespace

// Uses find rather than operator[], so asking for an unknown name does not add an entry. The
// shared static lets a reference be returned in that case too.
const ScriptClass::Entry& ScriptClass::lookup(const std::string& name) const {
    static const Entry none;
    const auto found = m_entries.find(name);
    return found == m_entries.end() ? none : found->second;
}

ScriptClassBuilder& ScriptClassBuilder::property(const char* name, ScriptMember getter, ScriptMember setter) {
    ScriptClass::Entry& entry = m_class.m_entries[name];
    entry = ScriptClass::Entry{nullptr, getter, setter, ScriptClass::Property};
    return *this;
}

ScriptClassBuilder& ScriptClassBuilder::method(const char* name, ScriptMember body) {
    m_class.m_entries[name] = ScriptClass::Entry{nullptr, body, nullptr, ScriptClass::Method};
    return *this;
}

ScriptClassBuilder& ScriptClassBuilder::function(const char* name, lua_CFunction body) {
    m_class.m_entries[name] = ScriptClass::Entry{body, nullptr, nullptr, ScriptClass::Function};
    return *this;
}

ScriptClassBuilder& ScriptClassBuilder::event(int number, ScriptMember body) {
    m_class.m_events[number] = ScriptClass::Entry{nullptr, body, nullptr, ScriptClass::Method};
    return *this;
}

const ScriptClass& ScriptType::description() const {
    // Built once per class, kept until the program ends.
    static std::map<const ScriptType*, std::unique_ptr<ScriptClass>> descriptions;
    // Keyed by the ScriptType's address, so two types that share a build function still get
    // separate descriptions.
    std::unique_ptr<ScriptClass>& held = descriptions[this];
    if (!held) held = std::make_unique<ScriptClass>(build());
    return *held;
}

bool ScriptType::setUp(lua_State* L) const {
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    if (!lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pop(L, 1);
    // Built before the metatable is registered: if building throws, no half-filled metatable stays
    // behind for the next call to mistake for a finished one.
    const ScriptClass& cls = description();
    luaL_newmetatable(L, name);
    const struct {
        const char* key;
        lua_CFunction function;
    } basics[] = {{"__index", indexObject}, {"__newindex", assignObject}, {"__gc", collectObject}};
    for (const auto& basic : basics) {
        lua_pushlightuserdata(L, const_cast<ScriptType*>(this));
        lua_pushcclosure(L, basic.function, 1);
        lua_setfield(L, -2, basic.key);
    }
    for (int number = 0; number < 14; ++number) {
        if (cls.event(number).kind == ScriptClass::None) continue;
        lua_pushlightuserdata(L, const_cast<ScriptType*>(this));
        lua_pushinteger(L, number);
        lua_pushcclosure(L, eventOfObject, 2);
        lua_setfield(L, -2, kEventNames[number]);
    }
    lua_pop(L, 1);
    return true;
}

int ScriptType::push(lua_State* L, void* object, int (*release)(void*)) const {
    setUp(L);
    auto* handle = static_cast<ScriptHandle*>(lua_newuserdata(L, sizeof(ScriptHandle)));
    handle->object = object;
    handle->release = release;
    // The metatable is attached only after both handle fields are set, so __gc cannot see
    // uninitialised ones. A null release leaves the object to its owner.
    lua_getfield(L, LUA_REGISTRYINDEX, name);
    lua_setmetatable(L, -2);
    return 1;
}

void* ScriptType::fetch(lua_State* L) const {
    auto* handle = static_cast<ScriptHandle*>(luaL_checkudata(L, 1, name));
    void* object = handle->object;
    // Removing the receiver moves the rest down by one: for obj.key = v the stack becomes key, v,
    // and for obj:method(a) the argument a is at 1.
    lua_remove(L, 1);
    return object;
}

}  // namespace moxcPhysics
