#pragma once
// The script class "Scene" of a scene: playing, pausing and stopping it, its
// render target, current camera and main viewport, ambient light and shadow
// settings, and its timeline, time manager and event manager. A scene is also
// a module, so the Module methods apply to it.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingModule.h"

namespace MOX {

class moxcScene;

class zecLuaBindingScene : public zecLuaBindingModule {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingScene, moxcScene, scene);
};

}  // namespace MOX
