#include "src/Lua/zecLuaBindingInputControl.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

void pushInputValue(lua_State* L, const ZE::zesInputValue& value) {
    switch (value.kind) {
        case ZE::ZE_INPUT_BOOL: lua_pushboolean(L, value.asBool()); break;
        case ZE::ZE_INPUT_CHAR: {
            const char character = value.asChar();
            lua_pushlstring(L, &character, 1);
            break;
        }
        case ZE::ZE_INPUT_INT:
        case ZE::ZE_INPUT_UINT: lua_pushnumber(L, value.asInt()); break;
        case ZE::ZE_INPUT_FLOAT: lua_pushnumber(L, value.asFloat()); break;
        case ZE::ZE_INPUT_DOUBLE: lua_pushnumber(L, value.asDouble()); break;
        default: lua_pushnil(L);
    }
}

namespace {

const char kClass[] = "InputControl";

int isNull(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    if (args.count() != 0) ZE::zecLuaArguments(L, "InputDevice", "isNull").raiseCount();
    lua_pushboolean(L, self.control() == nullptr);
    return 1;
}

int getId(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.control(), 0)->getId());
    return 1;
}

int getName(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushstring(L, args.caller(self.control(), 0)->getName().c_str());
    return 1;
}

int getOwner(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* owner = args.caller(self.control(), 0)->getOwner();
    ZE::zecLuaBinder<zecLuaBindingInputDevice>::push(L, new zecLuaBindingInputDevice(owner), true);
    return 1;
}

int getType(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.control(), 0)->getKind());
    return 1;
}

int getValue(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    pushInputValue(L, args.caller(self.control(), 0)->getValue());
    return 1;
}

int getEventsCount(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.control(), 0)->getEventCount());
    return 1;
}

int getEvent(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputControl* const control = args.caller(self.control(), 1);
    ZE::zesInputValue value;
    const int result = control->getEvent(args.nearestInteger(1), value);
    lua_pushnumber(L, result);
    if (result != 0)
        lua_pushnil(L);
    else
        pushInputValue(L, value);
    return 2;
}

const ZE::zecLuaMethod kMethods[] = {
    {"isNull", ZE::luaMethod<isNull>},
    {"getId", ZE::luaMethod<getId>},
    {"getName", ZE::luaMethod<getName>},
    {"getOwner", ZE::luaMethod<getOwner>},
    {"getType", ZE::luaMethod<getType>},
    {"getValue", ZE::luaMethod<getValue>},
    {"getEventsCount", ZE::luaMethod<getEventsCount>},
    {"getEvent", ZE::luaMethod<getEvent>},
    {nullptr, nullptr},
};

const char kConstructor[] = "InputControl:InputControl (constructor)";

}  // namespace

const ZE::zecLuaClass zecLuaBindingInputControl::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingInputControl* zecLuaBindingInputControl::luaConstruct(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 0) return new zecLuaBindingInputControl(nullptr);
    if (count > 1) luaL_error(L, "%s%s", ZE::kLuaInvalidNumber, kConstructor);
    if (!lua_isuserdata(L, 1)) luaL_error(L, "%s%s", ZE::kLuaInvalidType, kConstructor);
    // Only an InputControl object holds a control.
    auto* binding = ZE::getArgumentBinding<zecLuaBindingInputControl>(L, 1);
    if (binding == nullptr) luaL_error(L, "%s%s", ZE::kLuaInvalidBinder, kConstructor);
    return new zecLuaBindingInputControl(binding->control());
}

int zecLuaBindingInputControl::dumpProperties(std::vector<std::string>& properties) {
    if (m_control == nullptr) return ZE::ZE_FAILED;
    std::string value;
    properties.emplace_back("[InputControl]");
    properties.emplace_back("name");
    properties.push_back(m_control->getName());
    properties.emplace_back("ID");
    ZE::formatString(value, "0x%x", static_cast<unsigned int>(m_control->getId()));
    properties.push_back(value);
    properties.emplace_back("owner");
    properties.push_back(m_control->getOwner() != nullptr ? m_control->getOwner()->getName() : "NULL");
    int pairs = 4;
    const ZE::zesInputValue& current = m_control->getValue();
    if (const char* kind = ZE::inputValueKindName(current.kind)) {
        properties.emplace_back("type");
        properties.emplace_back(kind);
        switch (current.kind) {
            case ZE::ZE_INPUT_BOOL: value = current.asBool() ? "true" : "false"; break;
            case ZE::ZE_INPUT_CHAR: value.assign(1, current.asChar()); break;
            case ZE::ZE_INPUT_INT:
            case ZE::ZE_INPUT_UINT: ZE::formatString(value, "%d", current.asInt()); break;
            case ZE::ZE_INPUT_FLOAT: ZE::formatString(value, "%f", static_cast<double>(current.asFloat())); break;
            default: ZE::formatString(value, "%f", current.asDouble());
        }
        properties.emplace_back("value");
        properties.push_back(value);
        pairs = 5;
    }
    properties.emplace_back("eventsCount");
    ZE::formatString(value, "%d", m_control->getEventCount());
    properties.push_back(value);
    return pairs;
}

}  // namespace MOX
