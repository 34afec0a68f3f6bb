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

class zecLuaBindingScript : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingScript(moxcScript* script = nullptr);

    // No argument: a null Script; one bound Object wrapping a script: the same script.
    static zecLuaBindingScript* luaConstruct(lua_State* L);

    moxcScript* script() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
