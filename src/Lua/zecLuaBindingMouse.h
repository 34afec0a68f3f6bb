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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingMouse(ZE::zecInputDevice* device);
    static zecLuaBindingMouse* luaConstruct(lua_State* L);

    ZE::zecMickey* mouse() const { return static_cast<ZE::zecMickey*>(device()); }
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
