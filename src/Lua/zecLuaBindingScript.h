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
    static const ZE::zecLuaMethod<zecLuaBindingScript> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingScript> luaMetamethods[];

    zecLuaBindingScript() = default;
    explicit zecLuaBindingScript(moxcScript* script);

    // No argument: a null Script; one bound Object wrapping a script: the same script.
    static zecLuaBindingScript* luaConstruct(lua_State* L);

    moxcScript* script() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int getOwner(lua_State* L);
    int setOwner(lua_State* L);
    int enable(lua_State* L);
    int setFrameRate(lua_State* L);
    int getFrameRate(lua_State* L);
    int setPriority(lua_State* L);
    int getPriority(lua_State* L);
    int setInputParameter(lua_State* L);
    int getInputParameter(lua_State* L);
    int getInputParameterCount(lua_State* L);
    int setOutputParameter(lua_State* L);
    int getOutputParameter(lua_State* L);
    int getOutputParameterCount(lua_State* L);
    int setLocalParameter(lua_State* L);
    int getLocalParameter(lua_State* L);
    int getLocalParameterCount(lua_State* L);
    int trigger(lua_State* L);
    int stop(lua_State* L);
    int pause(lua_State* L);
    int resume(lua_State* L);

private:
    enum Group { INPUT, OUTPUT, LOCAL };
    // The script, or raises "Null caller in Script:<method>".
    moxcScript* caller(lua_State* L, const char* method) const;
    // caller, then raises unless the call has `count` arguments.
    moxcScript* callerWith(lua_State* L, const char* method, int count) const;
    // The argument at 1 when it is a number, or raises.
    double numberArgument(lua_State* L, const char* method) const;
    // The optional boolean argument at 1 (the fallback when absent), or raises.
    bool flagArgument(lua_State* L, const char* method, bool fallback) const;
    // The parameter of the group at the index argument, or raises.
    ScriptParameter* parameterArgument(lua_State* L, moxcScript* script, Group group, const char* valueError) const;
    int getParameter(lua_State* L, Group group, const char* method);
    int setParameter(lua_State* L, Group group, const char* method);
    int parameterCount(lua_State* L, Group group, const char* method);
};

}  // namespace MOX
