#pragma once
// The script class "RenderWindow" of the player's window: the render-target
// methods without buffer count and video recording, the window's metrics with
// its position and the cursor in its client area.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingRenderTarget.h"

namespace MOX {

class moxcRenderWindow;

class zecLuaBindingRenderWindow : public zecLuaBindingRenderTarget {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingRenderWindow, moxcRenderWindow, renderWindow);
};

}  // namespace MOX
