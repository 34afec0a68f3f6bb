#include "src/Lua/zecLuaBinder.h"

#include <cstdio>

namespace ZE {

const char* const kLuaNullCaller = "Null caller in ";
const char* const kLuaInvalidNumber = "Invalid parameter number in ";
const char* const kLuaInvalidType = "Invalid parameter type in ";
const char* const kLuaInvalidBinder = "Invalid binder type in ";

namespace {

// Key (its address, as a light userdata) under which a class metatable holds
// its zecLuaClass. Scripts cannot make light userdata, so no table of theirs
// can pass for a class metatable.
const char kClassKey = 0;

// Field of mt holding a table that is its own metatable with the given mode;
// created when absent. Left on the stack.
void weakTable(lua_State* L, int mt, const char* field, const char* mode) {
    lua_getfield(L, mt, field);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, mt, field);
}

}  // namespace

int raiseLuaError(lua_State* L, const char* beginning, const char* className, const char* method) {
    return luaL_error(L, "%s%s:%s", beginning, className, method);
}

zecLuaBindingNull* luaBindingOf(lua_State* L, int index, const zecLuaClass& wanted) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(zesLuaUserdata)) return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
    lua_rawget(L, -2);
    const auto* cls = static_cast<const zecLuaClass*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    for (; cls != nullptr; cls = cls->base) {
        if (cls == &wanted) return static_cast<zesLuaUserdata*>(lua_touserdata(L, index))->binding;
    }
    return nullptr;
}

namespace luaBinderDetail {

void registerTables(lua_State* L, const zecLuaClass& cls, lua_CFunction toString, lua_CFunction construct) {
    lua_newtable(L);
    const int methods = lua_gettop(L);
    luaL_newmetatable(L, cls.name);
    const int mt = lua_gettop(L);
    lua_pushvalue(L, methods);
    lua_setglobal(L, cls.name);

    lua_pushvalue(L, methods);
    lua_setfield(L, mt, "__metatable");
    lua_pushvalue(L, methods);
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, toString);
    lua_setfield(L, mt, "__tostring");
    lua_pushcfunction(L, &collect);
    lua_setfield(L, mt, "__gc");
    lua_pushnumber(L, 255);
    lua_setfield(L, mt, "Kelvra Marker");
    lua_pushlightuserdata(L, const_cast<char*>(&kClassKey));
    lua_pushlightuserdata(L, const_cast<zecLuaClass*>(&cls));
    lua_rawset(L, mt);

    // Calling the class, or its "new", constructs.
    lua_newtable(L);
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, construct, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, methods, "new");
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, methods);
}

int pushBinding(lua_State* L, zecLuaBindingNull* binding, const char* className, bool collectable) {
    if (binding == nullptr) {
        lua_pushnil(L);
        return 0;
    }
    luaL_getmetatable(L, className);
    if (lua_isnil(L, -1)) luaL_error(L, "%s missing metatable", className);
    const int mt = lua_gettop(L);
    weakTable(L, mt, "userdata", "v");
    const int cache = lua_gettop(L);
    lua_pushlightuserdata(L, binding);
    lua_rawget(L, cache);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        auto* block = static_cast<zesLuaUserdata*>(lua_newuserdata(L, sizeof(zesLuaUserdata)));
        block->binding = binding;
        const int userdata = lua_gettop(L);
        lua_pushlightuserdata(L, binding);
        lua_pushvalue(L, userdata);
        lua_rawset(L, cache);
        lua_pushvalue(L, mt);
        lua_setmetatable(L, userdata);
        if (!collectable) {
            weakTable(L, mt, "do not trash", "k");
            lua_pushvalue(L, userdata);
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
    }
    lua_replace(L, mt);
    lua_settop(L, mt);
    return mt;
}

int collect(lua_State* L) {
    if (luaL_getmetafield(L, 1, "do not trash")) {
        lua_pushvalue(L, 1);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 0;
    }
    auto* block = static_cast<zesLuaUserdata*>(lua_touserdata(L, 1));
    if (block != nullptr && block->binding != nullptr) {
        delete block->binding;
        block->binding = nullptr;
    }
    return 0;
}

int toString(lua_State* L, const char* className) {
    auto* block = static_cast<zesLuaUserdata*>(luaL_checkudata(L, 1, className));
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(block->binding));
    lua_pushfstring(L, "%s (%s)", className, address);
    return 1;
}

void dropMethodTable(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_rawequal(L, 1, lua_upvalueindex(1))) lua_remove(L, 1);
}

}  // namespace luaBinderDetail
}  // namespace ZE
