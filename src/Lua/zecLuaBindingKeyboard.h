#pragma once
// The script-side view of the system keyboard, the class "Keyboard", made from an InputDevice
// object: `Keyboard`(getInputManager():getDevice(ZEINPUT_KEYBOARDDEVICE)). An object on any other
// kind of device is a null object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeKeyboard.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

class zecLuaBindingKeyboard : public zecLuaBindingInputDevice {
public:
    MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingKeyboard);

    ZE::zecKeyboard* keyboard() const { return static_cast<ZE::zecKeyboard*>(device()); }
};

}  // namespace MOX
