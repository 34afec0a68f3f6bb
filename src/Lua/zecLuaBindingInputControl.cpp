/*
 * Carries the values of input controls over to Lua and exposes a single control to scripts.
 * pushInputValue maps a value's kind to a Lua type, and pushEvent builds on it to answer an event
 * query, for a control here and for a whole device in the InputDevice binding. The constructor
 * makes either a null object or a second object on the same control, and the methods that read the
 * control go through caller first. The listing writes the same values out as text.
 */
#include "src/Lua/zecLuaBindingInputControl.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

void pushInputValue(lua_State* L, const ZE::zesInputValue& value) {
    switch (value.kind) {
        case ZE::ZE_INPUT_BOOL: lua_pushboolean(L, value.asBool()); break;
        case ZE::ZE_INPUT_CHAR: {
            const char character = value.asChar();
            // The explicit length of 1 keeps a zero character as a one-character string, where
            // lua_pushstring would give an empty one.
            lua_pushlstring(L, &character, 1);
            break;
        }
        case ZE::ZE_INPUT_INT:
        case ZE::ZE_INPUT_UINT: lua_pushnumber(L, value.asInt()); break;
        case ZE::ZE_INPUT_FLOAT: lua_pushnumber(L, value.asFloat()); break;
        case ZE::ZE_INPUT_DOUBLE: lua_pushnumber(L, value.asDouble()); break;
        // An unknown kind still pushes one value, because callers return a fixed count of results.
        default: lua_pushnil(L);
    }
}

int pushEvent(lua_State* L, int result, const ZE::zesInputValue& value, const int* controlId) {
    lua_pushnumber(L, result);
    const bool found = result == ZE::ZE_OK;
    // The nils keep the count of answers the same after a failure: the value is third for a
    // device's event and second for a control's own.
    if (controlId != nullptr) {
        if (found)
            lua_pushnumber(L, *controlId);
        else
            lua_pushnil(L);
    }
    if (found)
        pushInputValue(L, value);
    else
        lua_pushnil(L);
    return controlId != nullptr ? 3 : 2;
}

namespace {

const char kClass[] = "InputControl";

int isNull(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // caller is not used here, since a null control is a valid case for this method. The count
    // error names the class InputDevice.
    if (args.count() != 0) ZE::zecLuaArguments(L, "InputDevice", "isNull").raiseCount();
    lua_pushboolean(L, self.control() == nullptr);
    return 1;
}

int getValue(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    pushInputValue(L, args.caller(self.control(), 0)->getValue());
    return 1;
}

int getEvent(zecLuaBindingInputControl& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputControl* const control = args.caller(self.control(), 1);
    ZE::zesInputValue value;
    // getEvent fills value before the body of pushEvent runs, and pushEvent takes value by
    // reference, so it sees the stored event whatever the order in which the arguments are
    // evaluated.
    return pushEvent(L, control->getEvent(args.nearestInteger(1), value), value);
}

constexpr auto kHeld = &zecLuaBindingInputControl::control;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(isNull),
    ZE_LUA_GETTERS(kHeld, ZE::zecInputControl, getId, getName),
    {"getOwner", ZE::luaCall<kHeld, &ZE::zecInputControl::getOwner, zecLuaBindingInputDevice>},
    {"getType", ZE::luaGetter<kHeld, &ZE::zecInputControl::getKind>},
    ZE_LUA_METHODS(getValue),
    {"getEventsCount", ZE::luaGetter<kHeld, &ZE::zecInputControl::getEventCount>},
    ZE_LUA_METHODS(getEvent),
    {nullptr, nullptr},
};

// Ends each error message that luaConstruct raises.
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
    // luaL_error does not return, so binding is not null here. Both objects now refer to the same
    // control, which may itself be null.
    return new zecLuaBindingInputControl(binding->control());
}

int zecLuaBindingInputControl::dumpProperties(std::vector<std::string>& properties) {
    if (m_control == nullptr) return ZE::ZE_FAILED;
    std::string value;
    properties.emplace_back("[InputControl]");
    appendPropertyPair(properties, "name", m_control->getName());
    // Identifiers are listed in hexadecimal: 26 becomes 0x1a.
    appendFormattedPair(properties, "ID", "0x%x", static_cast<unsigned int>(m_control->getId()));
    const ZE::zecInputDevice* owner = m_control->getOwner();
    appendPropertyPair(properties, "owner", owner != nullptr ? owner->getName() : "NULL");
    int pairs = 4;
    const ZE::zesInputValue& current = m_control->getValue();
    // A kind without a name leaves out both the type and the value.
    if (const char* kind = ZE::inputValueKindName(current.kind)) {
        properties.emplace_back("type");
        properties.emplace_back(kind);
        switch (current.kind) {
            case ZE::ZE_INPUT_BOOL: value = current.asBool() ? "true" : "false"; break;
            case ZE::ZE_INPUT_CHAR: value.assign(1, current.asChar()); break;
            case ZE::ZE_INPUT_INT:
            case ZE::ZE_INPUT_UINT: ZE::formatString(value, "%d", current.asInt()); break;
            // The format writes six decimals, so 0.5 is listed as 0.500000.
            case ZE::ZE_INPUT_FLOAT: ZE::formatString(value, "%f", static_cast<double>(current.asFloat())); break;
            default: ZE::formatString(value, "%f", current.asDouble());
        }
        appendPropertyPair(properties, "value", value);
        pairs = 5;
    }
    appendFormattedPair(properties, "eventsCount", "%d", m_control->getEventCount());
    return pairs;
}

}  // namespace MOX
