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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingCompass(ZE::zecInputDevice* device);
    static zecLuaBindingCompass* luaConstruct(lua_State* L);

    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
