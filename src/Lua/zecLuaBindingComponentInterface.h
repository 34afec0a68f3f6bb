#pragma once
// The script-side view of the component channel, the class "ComponentInterface":
// the commands a host application queued for the scripts, and calls to named
// functions of that host. It wraps the process-wide holder, not its manager: in
// the player the holder has no manager, no command arrives and every call
// answers false.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingGlobalObject.h"

namespace MOX {

struct moxsComponentChannel;

class zecLuaBindingComponentInterface : public zecLuaBindingGlobalObject<moxsComponentChannel> {
public:
    MOX_LUA_GLOBAL_OBJECT_BINDING(zecLuaBindingComponentInterface, moxsComponentChannel, holder);
};

}  // namespace MOX
