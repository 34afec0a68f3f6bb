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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingGps(ZE::zecInputDevice* device);
    static zecLuaBindingGps* luaConstruct(lua_State* L);

    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
