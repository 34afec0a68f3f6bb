#pragma once
// The script-side view of a scene's clock, the class "TimeManager": scene and
// system times, frame number, deltas and the master video capture. The binding
// owns nothing and becomes null when the scene goes.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaBindingSceneManager.h"

namespace MOX {

class moxcTimeManager;

class zecLuaBindingTimeManager : public zecLuaBindingSceneManager<moxcTimeManager> {
public:
    MOX_LUA_SCENE_MANAGER_BINDING(zecLuaBindingTimeManager, moxcTimeManager);
};

}  // namespace MOX
