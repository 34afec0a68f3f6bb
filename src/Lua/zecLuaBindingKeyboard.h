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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingKeyboard(ZE::zecInputDevice* device);
    static zecLuaBindingKeyboard* luaConstruct(lua_State* L);

    ZE::zecKeyboard* keyboard() const { return static_cast<ZE::zecKeyboard*>(device()); }
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
