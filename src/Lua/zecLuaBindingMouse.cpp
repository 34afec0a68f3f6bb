/*
 * Gives scripts the mouse's movement, wheel, buttons and cursor position by forwarding table rows
 * to the device that the binding holds, with getCursorPosition written by hand because it answers
 * three values.
 */
#include "src/Lua/zecLuaBindingMouse.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Mouse";

// [window [, clientArea]]: result code, x, y (0, 0 on failure).
int getCursorPosition(zecLuaBindingMouse& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecMickey* const mouse = args.caller(self.mouse(), 0, 2);
    if (args.has(1) && !lua_isnumber(L, 1)) args.raiseType();
    // The window handle travels as a Lua number; 0 stands for an argument left out.
    const auto window = static_cast<ZE::zePlatform::zeWindowHandle>(args.has(1) ? lua_tonumber(L, 1) : 0);
    const bool clientArea = args.optionalBoolean(2, false);
    int x = 0, y = 0;
    const int result = mouse->getCursorPosition(window, clientArea, x, y);
    lua_pushnumber(L, result);
    // Result 0 means success. On other codes both coordinates are forced to 0, so a value written
    // before the failure does not reach the script.
    lua_pushnumber(L, result == 0 ? x : 0);
    lua_pushnumber(L, result == 0 ? y : 0);
    return 3;
}

constexpr auto kHeld = &zecLuaBindingMouse::mouse;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_GETTERS(kHeld, ZE::zecMickey, getXDisplacement, getYDisplacement, getWheelDelta),
    ZE_LUA_CALLS(kHeld, ZE::zecMickey, isButtonDown, wasButtonPressed, wasButtonReleased, wasButtonDblClicked),
    ZE_LUA_SETTERS(kHeld, ZE::zecMickey, setDblClickThreshold),
    ZE_LUA_METHODS(getCursorPosition),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingMouse, deviceOfKind<ZE::zecMickey>, kMethods);

}  // namespace MOX
