#pragma once
// The script-side view of an accelerometer (a device this platform never creates), the class "Accelerometer", made from an InputDevice
// object: `Accelerometer`(getInputManager():getDevice(ZEINPUT_ACCELEROMETERDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingAccel : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingAccel);
};

}  // namespace MOX
