/*
 * Gives Lua scripts the six axes and the button queries of a joystick, each entry naming an engine
 * method reached through joystick(), so no method needs a body here.
 */
#include "src/Lua/zecLuaBindingJoystick.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Joystick";

constexpr auto kHeld = &zecLuaBindingJoystick::joystick;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_GETTERS(kHeld, ZE::zecJoystick, getXAxis, getYAxis, getZAxis, getRXAxis, getRYAxis, getRZAxis),
    ZE_LUA_CALLS(kHeld, ZE::zecJoystick, isButtonDown, wasButtonPressed, wasButtonReleased),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingJoystick, deviceOfKind<ZE::zecJoystick>, kMethods);

}  // namespace MOX
