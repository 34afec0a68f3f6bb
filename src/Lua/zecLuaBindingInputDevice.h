#pragma once
// The script-side view of any input device, the class "InputDevice", and the
// base of the device classes (Keyboard, Mouse, Joystick, TouchScreen and the
// sensors). The binding never owns its device: the input manager does, until
// the player closes.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeInputDevice.h"
#include "src/Lua/zecLuaArguments.h"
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
    // constructedDevice with the name "Class:Class (constructor)".
    static ZE::zecInputDevice* constructedDeviceOf(lua_State* L, const char* className);

    ZE::zecInputDevice* device() const { return m_device; }
    // The reading of a sensor: the float or double value of the control at
    // that position of the device's array; 0 when there is none of those kinds.
    double reading(int position) const;
    int dumpProperties(std::vector<std::string>& properties) override;

protected:
    // A derived class's listing: its class line "[className]", then this class's part.
    int dumpAs(const char* className, std::vector<std::string>& properties);

private:
    ZE::zecInputDevice* m_device;
};

// What the constructor of a device class keeps of a device: one of kind D
// (a dynamic_cast), or only the device of identifier Id; else null.
template <class D>
ZE::zecInputDevice* deviceOfKind(ZE::zecInputDevice* device) {
    return dynamic_cast<D*>(device);
}
template <ZE::zeeInputDevice Id>
ZE::zecInputDevice* deviceOfId(ZE::zecInputDevice* device) {
    return device != nullptr && device->getId() == Id ? device : nullptr;
}

// The bodies of the sensors' own methods, which take no argument: the
// null-caller check, then a wrong count raises the error of *CountError.
// Operation's result (acquire, unacquire), or the reading at Position.
template <int (ZE::zecInputDevice::*Operation)()>
int luaDeviceOperation(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* const device = args.caller(self.device());
    if (args.count() != 0) args.raiseType();
    lua_pushnumber(L, (device->*Operation)());
    return 1;
}
template <int Position, const char* const* CountError = &ZE::kLuaInvalidType>
int luaDeviceReading(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    if (args.count() != 0) args.raise(*CountError);
    lua_pushnumber(L, self.reading(Position));
    return 1;
}

}  // namespace MOX

// The fixed part of a device class B: its Lua class, the constructor around a
// device (which keeps what Keep keeps of it), the Lua constructor and the
// listing. In the class:
//   MOX_LUA_INPUT_DEVICE_BINDING(zecLuaBindingKeyboard);
// and in its source file, after the table, with `kClass` its Lua name:
//   MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingKeyboard, deviceOfKind<ZE::zecKeyboard>, kMethods);
// The _PARTS form leaves luaConstruct to the class.
#define MOX_LUA_INPUT_DEVICE_BINDING(B)       \
    static const ZE::zecLuaClass luaClass;    \
    explicit B(ZE::zecInputDevice* device);   \
    static B* luaConstruct(lua_State* L);     \
    int dumpProperties(std::vector<std::string>& properties) override
#define MOX_LUA_INPUT_DEVICE_BINDING_PARTS(B, Keep, methods)                                           \
    B::B(ZE::zecInputDevice* device) : zecLuaBindingInputDevice(Keep(device)) {}                       \
    int B::dumpProperties(std::vector<std::string>& properties) { return dumpAs(kClass, properties); } \
    const ZE::zecLuaClass B::luaClass = {kClass, &zecLuaBindingInputDevice::luaClass, methods}
#define MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(B, Keep, methods)                               \
    B* B::luaConstruct(lua_State* L) {                                                   \
        ZE::zecInputDevice* device = constructedDeviceOf(L, kClass); /* before the new: it may raise */ \
        return new B(device);                                                             \
    }                                                                                     \
    MOX_LUA_INPUT_DEVICE_BINDING_PARTS(B, Keep, methods)
