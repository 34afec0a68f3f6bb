#pragma once
// Lua helpers for chunks that compare numbers: fmt(...) joins its values with
// spaces, numbers with `digits` significant digits (so equal up to about
// 10^-digits relative), magnitudes below `zero` as 0 and not-a-number as
// "nan"; failure(text) is what runChunk gives for an error raised at the
// chunk's first line.

#include <lua.hpp>

#include <cstdio>
#include <string>

namespace ZE {
namespace test {

inline void defineLuaFormat(lua_State* L, int digits = 6, double zero = 5e-7) {
    static const char chunk[] =
        "function fmt(...)\n"
        "  local t = {}\n"
        "  for i = 1, select('#', ...) do\n"
        "    local v = select(i, ...)\n"
        "    if type(v) ~= 'number' then t[i] = tostring(v)\n"
        "    elseif v ~= v then t[i] = 'nan'\n"
        "    elseif math.abs(v) < fmtZero then t[i] = '0'\n"
        "    else t[i] = string.format(fmtPattern, v) end\n"
        "  end\n"
        "  return table.concat(t, ' ')\n"
        "end\n";
    char pattern[16];
    std::snprintf(pattern, sizeof(pattern), "%%.%dg", digits);
    lua_pushstring(L, pattern);
    lua_setglobal(L, "fmtPattern");
    lua_pushnumber(L, zero);
    lua_setglobal(L, "fmtZero");
    luaL_dostring(L, chunk);
}

inline std::string failure(const std::string& message) { return "error: [string \"case\"]:1: " + message; }

}  // namespace test
}  // namespace ZE
