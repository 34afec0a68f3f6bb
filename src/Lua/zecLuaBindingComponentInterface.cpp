/*
 * Lets scripts take commands from a host application and call the host's functions by name. Both
 * methods check their Lua arguments first, then pass the bound holder to the MOX function of the
 * same name and turn its answer into Lua values.
 */
#include "src/Lua/zecLuaBindingComponentInterface.h"

#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/moxComponentComManager.h"

namespace MOX {

namespace {

const char kClass[] = "ComponentInterface";

// () -> false, or true and {CommandName = name, arg0 = ..., arg1 = ...}.
int pullCommand(zecLuaBindingComponentInterface& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    HostCommand command;
    // The MOX:: prefix picks the holder's function over this Lua body of the same name. A command
    // with an empty name counts as none.
    if (!MOX::pullCommand(binding.holder(), command) || command.name.empty()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    lua_createtable(L, 0, static_cast<int>(command.parameters.size()) + 1);
    lua_pushstring(L, command.name.c_str());
    lua_setfield(L, -2, "CommandName");
    for (size_t i = 0; i < command.parameters.size(); ++i) {
        // Parameters are numbered from 0, so two of them give arg0 and arg1. Each keeps its full
        // length, zero bytes included.
        const std::string key = "arg" + std::to_string(i);
        lua_pushlstring(L, command.parameters[i].data(), command.parameters[i].size());
        lua_setfield(L, -2, key.c_str());
    }
    return 2;
}

// (name, ...strings) -> boolean.
int executeAppFunc(zecLuaBindingComponentInterface& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    const int count = args.count();
    if (count < 1) args.raiseCount();
    // Every argument is checked before anything is built or called.
    for (int index = 1; index <= count; ++index) args.string(index);
    const std::string name = lua_tostring(L, 1);
    std::vector<std::string> arguments;
    // Starts at 2 because index 1 is the function's name; a call with the name alone passes an
    // empty list.
    for (int index = 2; index <= count; ++index) arguments.emplace_back(lua_tostring(L, index));
    lua_pushboolean(L, MOX::executeAppFunc(binding.holder(), name, arguments) ? 1 : 0);
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(pullCommand, executeAppFunc),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_GLOBAL_OBJECT_BINDING_DEFINITION(zecLuaBindingComponentInterface, "getComponentInterface", kMethods);

}  // namespace MOX
