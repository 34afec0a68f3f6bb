#include "src/Lua/zecLuaBindingInputDevice.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingInputControl.h"

namespace MOX {

namespace {

const char kClass[] = "InputDevice";

int isNull(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushboolean(L, self.device() == nullptr);
    return 1;
}

int update(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.device(), 0)->update());
    return 1;
}

int getId(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.device(), 0)->getId());
    return 1;
}

int getName(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushstring(L, args.caller(self.device(), 0)->getName().c_str());
    return 1;
}

int getControlsNumber(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.device(), 0)->getControlCount());
    return 1;
}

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
    ZE::zecLuaBinder<zecLuaBindingInputControl>::push(L, new zecLuaBindingInputControl(control), true);
    return 1;
}

int getEventsNumber(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.device(), 0)->getEventCount());
    return 1;
}

int getEvent(zecLuaBindingInputDevice& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* const device = args.caller(self.device(), 1);
    int id = 0;
    ZE::zesInputValue value;
    const int result = device->getEvent(args.nearestInteger(1), id, value);
    lua_pushnumber(L, result);
    if (result != 0) {
        lua_pushnil(L);
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, id);
        pushInputValue(L, value);
    }
    return 3;
}

const ZE::zecLuaMethod kMethods[] = {
    {"isNull", ZE::luaMethod<isNull>},
    {"update", ZE::luaMethod<update>},
    {"getId", ZE::luaMethod<getId>},
    {"getName", ZE::luaMethod<getName>},
    {"getControlsNumber", ZE::luaMethod<getControlsNumber>},
    {"getControl", ZE::luaMethod<getControl>},
    {"getEventsNumber", ZE::luaMethod<getEventsNumber>},
    {"getEvent", ZE::luaMethod<getEvent>},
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
    return binding->device();
}

zecLuaBindingInputDevice* zecLuaBindingInputDevice::luaConstruct(lua_State* L) {
    return new zecLuaBindingInputDevice(constructedDevice(L, "InputDevice:InputDevice (constructor)"));
}

double zecLuaBindingInputDevice::reading(int position) const {
    const ZE::zecInputControl* control = m_device != nullptr ? m_device->getControlAt(position) : nullptr;
    if (control == nullptr) return 0.0;
    const ZE::zesInputValue& value = control->getValue();
    if (value.kind == ZE::ZE_INPUT_FLOAT) return value.asFloat();
    if (value.kind == ZE::ZE_INPUT_DOUBLE) return value.asDouble();
    return 0.0;
}

int zecLuaBindingInputDevice::dumpProperties(std::vector<std::string>& properties) {
    if (m_device == nullptr) return ZE::ZE_FAILED;
    std::string value;
    properties.emplace_back("[InputDevice]");
    properties.emplace_back("name");
    properties.push_back(m_device->getName());
    properties.emplace_back("ID");
    ZE::formatString(value, "0x%x", static_cast<unsigned int>(m_device->getId()));
    properties.push_back(value);
    properties.emplace_back("controlsNumber");
    ZE::formatString(value, "%d", m_device->getControlCount());
    properties.push_back(value);
    properties.emplace_back("eventsNumber");
    ZE::formatString(value, "%d", m_device->getEventCount());
    properties.push_back(value);
    return 4;
}

int zecLuaBindingInputDevice::dumpAs(const char* classLine, std::vector<std::string>& properties) {
    if (m_device == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back(classLine);
    properties.emplace_back("KELVRA_BEGIN_NODE");
    zecLuaBindingInputDevice::dumpProperties(properties);
    properties.emplace_back("KELVRA_END_NODE");
    return 4;
}

}  // namespace MOX
