#pragma once
// The script-side view of a GPS receiver (a device this platform never creates), the class "Gps", made from an InputDevice
// object: `Gps`(getInputManager():getDevice(ZEINPUT_GPSDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingGps : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingGps);
};

}  // namespace MOX
