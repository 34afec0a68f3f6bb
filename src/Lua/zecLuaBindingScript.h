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
    MOX_LUA_OBJECT_BINDING(zecLuaBindingScript, moxcScript, script);
};

}  // namespace MOX
