#include "src/Lua/zecLuaBindingMouse.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Mouse";

// [window [, clientArea]]: result code, x, y (0, 0 on failure).
int getCursorPosition(zecLuaBindingMouse& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecMickey* const mouse = args.caller(self.mouse(), 0, 2);
    if (args.has(1) && !lua_isnumber(L, 1)) args.raiseType();
    const auto window = static_cast<ZE::zePlatform::zeWindowHandle>(args.has(1) ? lua_tonumber(L, 1) : 0);
    const bool clientArea = args.optionalBoolean(2, false);
    int x = 0, y = 0;
    const int result = mouse->getCursorPosition(window, clientArea, x, y);
    lua_pushnumber(L, result);
    lua_pushnumber(L, result == 0 ? x : 0);
    lua_pushnumber(L, result == 0 ? y : 0);
    return 3;
}

constexpr auto kHeld = &zecLuaBindingMouse::mouse;

const ZE::zecLuaMethod kMethods[] = {
    {"getXDisplacement", ZE::luaGetter<kHeld, &ZE::zecMickey::getXDisplacement>},
    {"getYDisplacement", ZE::luaGetter<kHeld, &ZE::zecMickey::getYDisplacement>},
    {"getWheelDelta", ZE::luaGetter<kHeld, &ZE::zecMickey::getWheelDelta>},
    {"isButtonDown", ZE::luaCall<kHeld, &ZE::zecMickey::isButtonDown>},
    {"wasButtonPressed", ZE::luaCall<kHeld, &ZE::zecMickey::wasButtonPressed>},
    {"wasButtonReleased", ZE::luaCall<kHeld, &ZE::zecMickey::wasButtonReleased>},
    {"wasButtonDblClicked", ZE::luaCall<kHeld, &ZE::zecMickey::wasButtonDblClicked>},
    {"setDblClickThreshold", ZE::luaSetter<kHeld, &ZE::zecMickey::setDblClickThreshold>},
    {"getCursorPosition", ZE::luaMethod<getCursorPosition>},
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingMouse, deviceOfKind<ZE::zecMickey>, kMethods);

}  // namespace MOX
