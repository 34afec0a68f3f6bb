#pragma once
// The script-side view of a script object, the class "Script": its owner,
// its run flags and scheduling, its typed parameters, and trigger, stop,
// pause and resume. Derives from Object and offers its methods.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcScript;
class ScriptParameter;

class zecLuaBindingScript : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;

    zecLuaBindingScript() = default;
    explicit zecLuaBindingScript(moxcScript* script);

    // No argument: a null Script; one bound Object wrapping a script: the same script.
    static zecLuaBindingScript* luaConstruct(lua_State* L);

    moxcScript* script() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int getOwner(lua_State* L, const ZE::zecLuaArguments& args);
    int setOwner(lua_State* L, const ZE::zecLuaArguments& args);
    int enable(lua_State* L, const ZE::zecLuaArguments& args);
    int setFrameRate(lua_State* L, const ZE::zecLuaArguments& args);
    int setPriority(lua_State* L, const ZE::zecLuaArguments& args);
    int setInputParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getInputParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getInputParameterCount(lua_State* L, const ZE::zecLuaArguments& args);
    int setOutputParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getOutputParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getOutputParameterCount(lua_State* L, const ZE::zecLuaArguments& args);
    int setLocalParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getLocalParameter(lua_State* L, const ZE::zecLuaArguments& args);
    int getLocalParameterCount(lua_State* L, const ZE::zecLuaArguments& args);
    int trigger(lua_State* L, const ZE::zecLuaArguments& args);
    int stop(lua_State* L, const ZE::zecLuaArguments& args);
    int pause(lua_State* L, const ZE::zecLuaArguments& args);
    int resume(lua_State* L, const ZE::zecLuaArguments& args);

private:
    enum Group { INPUT, OUTPUT, LOCAL };
    // The parameter of the group at the index argument, or raises.
    ScriptParameter* parameterArgument(lua_State* L, moxcScript* script, Group group, const char* valueError) const;
    int getParameter(lua_State* L, const ZE::zecLuaArguments& args, Group group);
    int setParameter(lua_State* L, const ZE::zecLuaArguments& args, Group group);
    int parameterCount(lua_State* L, const ZE::zecLuaArguments& args, Group group);
};

}  // namespace MOX
