#pragma once
// The script-side view of an event manager, the class "EventManager": named
// events registered, looked up and posted, and scripts attached to them. The
// binding owns nothing; one around a scene's manager becomes null when the
// scene goes.

#include <lua.hpp>

#include <vector>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingSceneManager.h"

namespace MOX {

class moxcEventManager;

class zecLuaBindingEventManager : public zecLuaBindingSceneManager<moxcEventManager> {
public:
    MOX_LUA_SCENE_MANAGER_BINDING(zecLuaBindingEventManager, moxcEventManager);
};

}  // namespace MOX
