/*
 * Turns arguments on the Lua stack into C++ values. A failed type check leaves through a Lua
 * error, so the conversion after it can rely on the type; colours and masks get their check from
 * number().
 */
#include "src/Lua/zecLuaArguments.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace ZE {

int nearestLuaInteger(lua_Number value) {
    // The negated comparison also catches NaN, which becomes INT_MIN instead of reaching the cast.
    if (!(value > lua_Number(INT_MIN))) return INT_MIN;
    if (!(value < lua_Number(INT_MAX))) return INT_MAX;
    return static_cast<int>(std::nearbyint(value));
}

lua_Number zecLuaArguments::number(int index) const {
    // lua_tonumber answers 0 for what is not a number.
    const lua_Number value = lua_tonumber(m_L, index);
    // Only a zero is ambiguous, so other values skip the second lookup.
    if (value == 0 && !lua_isnumber(m_L, index)) raiseType();
    return value;
}

lua_Integer zecLuaArguments::truncatedInteger(int index) const {
    if (!lua_isnumber(m_L, index)) raiseType();
    return lua_tointeger(m_L, index);
}

bool zecLuaArguments::boolean(int index) const {
    if (!lua_isboolean(m_L, index)) raiseType();
    return lua_toboolean(m_L, index) != 0;
}

const char* zecLuaArguments::string(int index) const {
    if (!lua_isstring(m_L, index)) raiseType();
    // A number is converted to a string in its stack slot; the pointer holds while that value
    // stays there.
    return lua_tostring(m_L, index);
}

std::array<float, 4> zecLuaArguments::colour(int first) const {
    const auto red = static_cast<float>(number(first));
    const auto green = static_cast<float>(number(first + 1));
    const auto blue = static_cast<float>(number(first + 2));
    // An explicit nil counts as present and raises.
    return {red, green, blue, static_cast<float>(optionalNumber(first + 3, 1.0))};
}

unsigned int zecLuaArguments::mask(int index) const {
    const double mask = std::nearbyint(number(index));
    // NaN fails both comparisons.
    const bool inRange = mask >= double(INT32_MIN) && mask <= double(UINT32_MAX);
    // Going through 64 bits keeps negatives defined: -1 and 4294967295 both give 0xFFFFFFFF.
    return inRange ? static_cast<unsigned int>(static_cast<std::int64_t>(mask)) : 0xFFFFFFFFu;
}

}  // namespace ZE
