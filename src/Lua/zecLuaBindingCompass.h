#pragma once
// The script-side view of a compass (a device this platform never creates), the class "Compass", made from an InputDevice
// object: `Compass`(getInputManager():getDevice(ZEINPUT_COMPASSDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingCompass : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingCompass);
};

}  // namespace MOX
