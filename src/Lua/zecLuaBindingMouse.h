#pragma once
// The script-side view of the system mouse, the class "Mouse", made from an InputDevice
// object: `Mouse`(getInputManager():getDevice(ZEINPUT_MOUSEDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeMickey.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingMouse : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingMouse);

    ZE::zecMickey* mouse() const { return static_cast<ZE::zecMickey*>(device()); }
};

}  // namespace MOX
