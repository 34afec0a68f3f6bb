#pragma once
// The script-side view of a touch screen (a device this platform never creates), the class "TouchScreen", made from an InputDevice
// object: `TouchScreen`(getInputManager():getDevice(ZEINPUT_TOUCHSCREENDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingTouchScreen : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingTouchScreen);
};

}  // namespace MOX
