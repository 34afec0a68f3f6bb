#pragma once
// The class "WebInterface": the scripts' door to the hosting page (its command
// queue, page calls and error status, through the player's web interface) and
// to the HTTP requests of the current context's download manager.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingGlobalObject.h"

namespace MOX {

class moxcWebInterface;

class zecLuaBindingWebInterface : public zecLuaBindingGlobalObject<moxcWebInterface> {
public:
    MOX_LUA_GLOBAL_OBJECT_BINDING(zecLuaBindingWebInterface, moxcWebInterface, web);
};

}  // namespace MOX
