#pragma once
// Runs a Lua chunk in a protected call: what it returns as tostring gives it,
// or "error: " and the error message. Leaves the stack as it found it.

#include <lua.hpp>

#include <string>

namespace ZE {
namespace test {

inline std::string runChunk(lua_State* L, const std::string& chunk) {
    const int top = lua_gettop(L);
    std::string result;
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "case") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        result = std::string("error: ") + (message != nullptr ? message : "");
    } else {
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        result = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return result;
}

}  // namespace test
}  // namespace ZE
