#pragma once
// The script-side view of any input device, the class "InputDevice", and the
// base of the device classes (Keyboard, Mouse, Joystick, TouchScreen and the
// sensors). The binding never owns its device: the input manager does, until
// the player closes.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeInputDevice.h"
#include "src/Lua/zecLuaBinder.h"

namespace MOX {

class zecLuaBindingInputDevice : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingInputDevice(ZE::zecInputDevice* device) : m_device(device) {}

    // No argument: a null device; an object of an input device class: its device.
    static zecLuaBindingInputDevice* luaConstruct(lua_State* L);
    // The device a constructor's arguments name (null for none), or raises the
    // constructor's errors, each followed by `name` ("Keyboard:Keyboard (constructor)").
    static ZE::zecInputDevice* constructedDevice(lua_State* L, const char* name);

    ZE::zecInputDevice* device() const { return m_device; }
    // The reading of a sensor: the float or double value of the control at
    // that position of the device's array; 0 when there is none of those kinds.
    double reading(int position) const;
    int dumpProperties(std::vector<std::string>& properties) override;

protected:
    // A derived class's listing: its class line, then this class's part.
    int dumpAs(const char* classLine, std::vector<std::string>& properties);

private:
    ZE::zecInputDevice* m_device;
};

}  // namespace MOX
