/*
 * Gives scripts the identity, controls and events of an input device, and holds what the device
 * classes build on. Construction goes through constructedDeviceOf to constructedDevice, which
 * checks the Lua arguments and yields the device to wrap. getControl hands its control on as an
 * InputControl object, and getEvent leaves its answer to pushEvent. Sensor methods take their
 * numbers from reading, and derived listings go through dumpAs, which nests the listing of this
 * class.
 */
#include "src/Lua/zecLuaBindingInputDevice.h"

#include <cstdio>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaBindingInputControl.h"

namespace MOX {

namespace {

const char kClass[] = "InputDevice";

// A number (or a string that reads as one) selects by identifier, any other string by name.
int getControl(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* const device = args.caller(self.device(), 1);
    ZE::zecInputControl* control = nullptr;
    if (lua_isnumber(L, 1))
        control = device->findControlById(args.nearestInteger(1));
    else if (lua_type(L, 1) == LUA_TSTRING)
        control = device->findControlByName(lua_tostring(L, 1));
    else
        args.raiseType();
    // A control that was not found is wrapped as well, so the script gets an InputControl object
    // whose isNull answers true, not nil.
    ZE::zecLuaBinder<zecLuaBindingInputControl>::push(L, new zecLuaBindingInputControl(control), true);
    return 1;
}

int getEvent(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* const device = args.caller(self.device(), 1);
    int id = 0;
    ZE::zesInputValue value;
    // value goes in by reference and id by address, so pushEvent reads what getEvent stored,
    // whichever argument is evaluated first.
    return pushEvent(L, device->getEvent(args.nearestInteger(1), id, value), value, &id);
}

constexpr auto kHeld = &zecLuaBindingInputDevice::device;

const ZE::zecLuaMethod kMethods[] = {
    {"isNull", ZE::luaIsNull<kHeld>},
    ZE_LUA_GETTERS(kHeld, ZE::zecInputDevice, update, getId, getName),
    {"getControlsNumber", ZE::luaGetter<kHeld, &ZE::zecInputDevice::getControlCount>},
    ZE_LUA_METHODS(getControl),
    {"getEventsNumber", ZE::luaGetter<kHeld, &ZE::zecInputDevice::getEventCount>},
    ZE_LUA_METHODS(getEvent),
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingInputDevice::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

ZE::zecInputDevice* zecLuaBindingInputDevice::constructedDevice(lua_State* L, const char* name) {
    const int count = lua_gettop(L);
    if (count == 0) return nullptr;
    if (count > 1) luaL_error(L, "%s%s", ZE::kLuaInvalidNumber, name);
    if (!lua_isuserdata(L, 1)) luaL_error(L, "%s%s", ZE::kLuaInvalidType, name);
    // Only an object of an input device class holds a device.
    auto* binding = ZE::getArgumentBinding<zecLuaBindingInputDevice>(L, 1);
    if (binding == nullptr) luaL_error(L, "%s%s", ZE::kLuaInvalidBinder, name);
    // This is null when the object passed is itself a null object, and the new object is then null
    // too.
    return binding->device();
}

ZE::zecInputDevice* zecLuaBindingInputDevice::constructedDeviceOf(lua_State* L, const char* className) {
    // The text takes the class name twice, 15 more characters and the ending zero, so names of up
    // to 40 characters fit: 2 * 40 + 16 = 96. A plain array also has nothing to free when
    // constructedDevice raises past it.
    char name[96];
    std::snprintf(name, sizeof(name), "%s:%s (constructor)", className, className);
    return constructedDevice(L, name);
}

zecLuaBindingInputDevice* zecLuaBindingInputDevice::luaConstruct(lua_State* L) {
    // Read before the allocation: a refused argument raises past it.
    ZE::zecInputDevice* device = constructedDeviceOf(L, kClass);
    return new zecLuaBindingInputDevice(device);
}

double zecLuaBindingInputDevice::reading(int position) const {
    const ZE::zecInputControl* control = m_device != nullptr ? m_device->getControlAt(position) : nullptr;
    if (control == nullptr) return 0.0;
    const ZE::zesInputValue& value = control->getValue();
    if (value.kind == ZE::ZE_INPUT_FLOAT) return value.asFloat();
    if (value.kind == ZE::ZE_INPUT_DOUBLE) return value.asDouble();
    // Other kinds are not converted: a control holding the int 5 reads as 0, which a script cannot
    // tell from a true reading of 0.
    return 0.0;
}

int zecLuaBindingInputDevice::dumpProperties(std::vector<std::string>& properties) {
    if (m_device == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[InputDevice]");
    appendPropertyPair(properties, "name", m_device->getName());
    appendFormattedPair(properties, "ID", "0x%x", static_cast<unsigned int>(m_device->getId()));
    appendFormattedPair(properties, "controlsNumber", "%d", m_device->getControlCount());
    appendFormattedPair(properties, "eventsNumber", "%d", m_device->getEventCount());
    return 4;
}

int zecLuaBindingInputDevice::dumpAs(const char* className, std::vector<std::string>& properties) {
    // Tested before the class line is added, so a null device leaves the list as it was.
    if (m_device == nullptr) return ZE::ZE_FAILED;
    properties.push_back(std::string("[") + className + "]");
    properties.emplace_back("KELVRA_BEGIN_NODE");
    // The qualified name avoids virtual dispatch. Derived classes override dumpProperties to call
    // dumpAs, so a virtual call would come back here without end.
    zecLuaBindingInputDevice::dumpProperties(properties);
    properties.emplace_back("KELVRA_END_NODE");
    // Counts the four nested pairs; the class line and the node marks are not pairs.
    return 4;
}

}  // namespace MOX
