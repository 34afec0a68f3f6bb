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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingTouchScreen(ZE::zecInputDevice* device);
    static zecLuaBindingTouchScreen* luaConstruct(lua_State* L);

    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
