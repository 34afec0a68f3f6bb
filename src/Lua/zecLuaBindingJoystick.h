#pragma once
// The script-side view of a game controller, the class "Joystick", made from an InputDevice
// object: `Joystick`(getInputManager():getDevice(ZEINPUT_JOYSTICK0)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeJoystick.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingJoystick : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingJoystick);

    ZE::zecJoystick* joystick() const { return static_cast<ZE::zecJoystick*>(device()); }
};

}  // namespace MOX
