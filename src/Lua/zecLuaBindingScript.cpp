/*
 * Gives Lua scripts access to a moxcScript: its owner, frame rate, priority, run control and three
 * groups of typed parameters. The table kMethods maps Lua names to functions; those written here
 * fetch the held script through args.caller, then check the Lua arguments, then touch the engine
 * object. The parameter methods are templates over a group number and share parameterArgument,
 * which keeps the bounds check in one place. The property listing walks the same groups and turns
 * values into text with valueText. Misuse ends in a Lua error that leaves the function at once,
 * and the code after each check relies on that.
 */
#include "src/Lua/zecLuaBindingScript.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxScript.h"

namespace MOX {

namespace {

const char kClass[] = "Script";
// The parameter groups, as groupCount and groupParameter number them.
enum Group { INPUT, OUTPUT, LOCAL };
// Indexed by the Group number, so the titles must keep the order of the enum.
const char* const kGroupTitles[] = {"input parameters", "output parameters", "local parameters"};
// Indexed by the parameter's kind in the listing, so the order must match the values of
// ScriptParameter's kinds. A kind for which valueText answers false does not reach this table.
const char* const kTypeNames[] = {"string", "double", "int", "object", "vector", "quaternion"};

// Every number other than 0 and 1 falls to the local parameters, so a further group would need its
// own case both here and in groupParameter.
int groupCount(const moxcScript* script, int group) {
    switch (group) {
        case 0: return script->getInputParameterCount();
        case 1: return script->getOutputParameterCount();
        default: return script->getLocalParameterCount();
    }
}

// Does not test the index itself: parameterArgument and the listing both keep it below groupCount
// of the same group before they call.
ScriptParameter* groupParameter(const moxcScript* script, int group, unsigned int index) {
    switch (group) {
        case 0: return script->getInputParameter(index);
        case 1: return script->getOutputParameter(index);
        default: return script->getLocalParameter(index);
    }
}

// The listing's text of a parameter's value; false for a type without one.
bool valueText(const ScriptParameter& parameter, std::string& out) {
    switch (parameter.getKind()) {
        case ScriptParameter::STRING: out = parameter.getString(); return true;
        case ScriptParameter::DOUBLE: out = formattedText("%f", parameter.getDouble()); return true;
        case ScriptParameter::INT: out = std::to_string(parameter.getInt()); return true;
        // An object parameter may be empty. It is then listed as NULL rather than dropped, so its
        // pair still counts.
        case ScriptParameter::OBJECT: {
            const moxcObject* object = parameter.getObject();
            out = object != nullptr ? object->getName() : "NULL";
            return true;
        }
        case ScriptParameter::VECTOR3: {
            const double* v = parameter.getVector3();
            out = formattedText("%f %f %f", v[0], v[1], v[2]);
            return true;
        }
        case ScriptParameter::QUATERNION: {
            const double* q = parameter.getQuaternion();
            out = formattedText("%f %f %f %f", q[0], q[1], q[2], q[3]);
            return true;
        }
        default: return false;
    }
}

// Raises the text as it stands, the script position first; never returns.
int raise(lua_State* L, const char* text) { return luaL_error(L, "%s", text); }

// The userdata test comes before the lookup, so a number or a string gives a type error, and only
// a userdata without a usable object gives a binder error.
int setOwner(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScript* held = args.caller(binding.script(), 1);
    if (!lua_isuserdata(L, 1)) args.raiseType();
    // Looked up as the base class Object, so the owner need not be of one particular derived
    // class. The test below also refuses the script as its own owner.
    zecLuaBindingObject* owner = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    // A binding of another class or of no object gives no owner to attach to.
    if (owner == nullptr || owner->object() == nullptr || owner->object() == held) args.raiseBinder();
    held->setOwner(owner->object());
    return 0;
}

// The argument may be left out: enable() means enable(true). The number that setEnabled answers
// goes back to the caller.
int enable(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScript* held = args.caller(binding.script(), 0, 1);
    lua_pushnumber(L, held->setEnabled(args.optionalBoolean(1, true)));
    return 1;
}

int setPriority(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScript* held = args.caller(binding.script(), 1);
    // Called only for its check of the argument; the result is dropped, and the value is read
    // below as an integer.
    args.number(1);
    held->setPriority(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

// The parameter of the group at the index argument, or raises.
ScriptParameter* parameterArgument(lua_State* L, moxcScript* held, int group, const char* valueError) {
    // Strings that Lua can convert count as numbers too, so "2" passes as index 2.
    if (!lua_isnumber(L, 1)) raise(L, "Invalid parameter type in ScriptParameter::getParameter");
    const lua_Integer index = lua_tointeger(L, 1);
    // Indices start at 0: with three parameters, 0 to 2 pass while -1 and 3 raise. The test runs
    // on the signed value, before the cast to unsigned would turn -1 into a huge index.
    if (index < 0 || index >= groupCount(held, group)) raise(L, valueError);
    return groupParameter(held, group, static_cast<unsigned int>(index));
}

// The group is a template argument because luaMethod takes the function itself as one, so each
// group needs its own instance. The misuse texts are shared and therefore name getParameter
// whichever group was asked.
template <int group>
int getParameter(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScript* held = args.caller(binding.script());
    if (lua_gettop(L) != 1) raise(L, "Invalid parameter number in Script::getParameter");
    const ScriptParameter* parameter =
        parameterArgument(L, held, group, "Invalid parameter value in Script:getParameter");
    switch (parameter->getKind()) {
        case ScriptParameter::STRING: lua_pushstring(L, parameter->getString().c_str()); break;
        case ScriptParameter::DOUBLE: lua_pushnumber(L, parameter->getDouble()); break;
        case ScriptParameter::INT: lua_pushnumber(L, parameter->getInt()); break;
        case ScriptParameter::VECTOR3: {
            const double* v = parameter->getVector3();
            // The three numbers are copied into a Vector3 value, so changing that value in Lua
            // leaves the parameter as it was until it is set again.
            ZE::zecLuaBinder<zecLuaBindingVector3>::pushValue(L, {v[0], v[1], v[2]});
            break;
        }
        case ScriptParameter::OBJECT:
            // An empty object parameter is wrapped as well: the script gets an Object binding
            // around a null pointer, not nil.
            ZE::zecLuaBinder<zecLuaBindingObject>::push(L, new zecLuaBindingObject(parameter->getObject()), true);
            break;
        case ScriptParameter::QUATERNION: return raise(L, "Not implemented (Script::getParameter / quaternion)");
        default: return raise(L, "Internal error in Script:getParameter");
    }
    return 1;
}

// The kind the parameter already has decides what argument 2 must be; setting a value does not
// choose a new kind. Each case checks the Lua value before it writes, so a refused value leaves
// the parameter unchanged.
template <int group>
int setParameter(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScript* held = args.caller(binding.script());
    if (lua_gettop(L) != 2) raise(L, "Invalid parameter number in Script::setParameter");
    ScriptParameter* parameter = parameterArgument(L, held, group, "Invalid parameter value in Script:setParameter");
    const char* const wrongType = "Invalid parameter type in Script:setParameter";
    switch (parameter->getKind()) {
        case ScriptParameter::STRING:
            // Numbers pass this test as well, and lua_tostring turns them into text: 12 given to a
            // string parameter is stored as "12".
            if (!lua_isstring(L, 2)) return raise(L, wrongType);
            parameter->setString(lua_tostring(L, 2));
            break;
        case ScriptParameter::DOUBLE:
            if (!lua_isnumber(L, 2)) return raise(L, wrongType);
            parameter->setDouble(lua_tonumber(L, 2));
            break;
        case ScriptParameter::INT:
            if (!lua_isnumber(L, 2)) return raise(L, wrongType);
            parameter->setInt(static_cast<int>(lua_tointeger(L, 2)));
            break;
        case ScriptParameter::VECTOR3: {
            if (!lua_isuserdata(L, 2)) return raise(L, wrongType);
            // A userdata of another class passes the test above but gives no Vector3 binding here,
            // hence the second, different error text.
            const zecLuaBindingVector3* v = ZE::getArgumentBinding<zecLuaBindingVector3>(L, 2);
            if (v == nullptr) return raise(L, "Invalid binder type in Script:setParameter");
            parameter->setVector3(v->x, v->y, v->z);
            break;
        }
        case ScriptParameter::OBJECT: {
            // Any scenario object; a null Object empties the parameter.
            if (!lua_isuserdata(L, 2)) return raise(L, wrongType);
            const zecLuaBindingObject* bound = ZE::getArgumentBinding<zecLuaBindingObject>(L, 2);
            if (bound == nullptr) return raise(L, "Invalid binder type in Script:setParameter");
            parameter->setObject(bound->object());
            break;
        }
        case ScriptParameter::QUATERNION: return raise(L, "Not implemented (Script::setParameter / quaternion)");
        default: return raise(L, "Internal error in Script::setParameter");
    }
    return 0;
}

template <int group>
int parameterCount(zecLuaBindingScript& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, groupCount(args.caller(binding.script()), group));
    return 1;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcScript* held, std::vector<std::string>& properties) {
    // Counts pairs only, not the node markers or group titles. A script with an owner and two
    // input parameters that have text gives 1 + 2 + 2 = 5.
    int pairs = 0;
    if (held->getAttachedObject() != nullptr) {
        appendPropertyPair(properties, "owner", held->getAttachedObject()->getName());
        ++pairs;
    }
    appendFormattedPair(properties, "framerate", "%f", held->getFrameRate());
    appendPropertyPair(properties, "priority", std::to_string(held->getPriority()));
    pairs += 2;
    for (int group = 0; group < 3; ++group) {
        const int count = groupCount(held, group);
        // An empty group writes no node at all, not even its title.
        if (count == 0) continue;
        properties.emplace_back("KELVRA_BEGIN_NODE");
        properties.emplace_back(kGroupTitles[group]);
        for (int index = 0; index < count; ++index) {
            const ScriptParameter* parameter = groupParameter(held, group, static_cast<unsigned int>(index));
            std::string value;
            // Skips before either string is added, so type name and value stay paired between the
            // title and the end marker.
            if (parameter == nullptr || !valueText(*parameter, value)) continue;
            properties.emplace_back(kTypeNames[parameter->getKind()]);
            properties.push_back(value);
            ++pairs;
        }
        properties.emplace_back("KELVRA_END_NODE");
    }
    return pairs;
}

// Tells the shared wrappers how to get from the binding to the engine object. It is used as a
// template argument, so it must be a compile-time constant.
constexpr auto kHeld = &zecLuaBindingScript::script;

// The null pair ends the table. The getOwner row is spelled out because the engine method has
// another name, and the parameter rows because each names a template instance.
const ZE::zecLuaMethod kMethods[] = {
    {"getOwner", ZE::luaCall<kHeld, &moxcScript::getAttachedObject, zecLuaBindingObject>},
    ZE_LUA_METHODS(setOwner, enable),
    ZE_LUA_SET_GET(kHeld, moxcScript, FrameRate),
    ZE_LUA_METHODS(setPriority),
    ZE_LUA_GETTERS(kHeld, moxcScript, getPriority),
    {"setInputParameter", ZE::luaMethod<setParameter<INPUT>>},
    {"getInputParameter", ZE::luaMethod<getParameter<INPUT>>},
    {"getInputParameterCount", ZE::luaMethod<parameterCount<INPUT>>},
    {"setOutputParameter", ZE::luaMethod<setParameter<OUTPUT>>},
    {"getOutputParameter", ZE::luaMethod<getParameter<OUTPUT>>},
    {"getOutputParameterCount", ZE::luaMethod<parameterCount<OUTPUT>>},
    {"setLocalParameter", ZE::luaMethod<setParameter<LOCAL>>},
    {"getLocalParameter", ZE::luaMethod<getParameter<LOCAL>>},
    {"getLocalParameterCount", ZE::luaMethod<parameterCount<LOCAL>>},
    // Without an owner in a scene trigger does nothing.
    {"trigger", ZE::luaFlagSetter<kHeld, &moxcScript::trigger, false>},
    ZE_LUA_ROWS(luaAnyCountAction, kHeld, moxcScript, stop, pause, resume),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingScript, moxcScript, script, zecLuaBindingObject, kMethods);

}  // namespace MOX
