#pragma once
// The script-side view of the input manager, the class "InputManager", made by
// the global function getInputManager only.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeInputManager.h"
#include "src/Lua/zecLuaBindingGlobalObject.h"

namespace MOX {

class zecLuaBindingInputManager : public zecLuaBindingGlobalObject<ZE::zecInputManager> {
public:
    MOX_LUA_GLOBAL_OBJECT_BINDING(zecLuaBindingInputManager, ZE::zecInputManager, manager);
};

}  // namespace MOX
