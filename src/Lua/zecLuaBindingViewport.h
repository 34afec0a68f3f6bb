#pragma once
// The script class "Viewport": one viewport of a render target seen from a
// script: its camera and target, its rectangle, background colour and
// background-video rectangle, z-order, material scheme, and the conversions
// between pixels, screen coordinates and world points, including the 3D
// object under a pixel.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcViewport;

class zecLuaBindingViewport : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingViewport, moxcViewport, viewport);
};

}  // namespace MOX
