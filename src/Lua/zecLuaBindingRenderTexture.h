#pragma once
// The script class "RenderTexture" of a render target drawing into a texture:
// the render-target methods without buffer count and video recording.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingRenderTarget.h"

namespace MOX {

class moxcRenderTexture;

class zecLuaBindingRenderTexture : public zecLuaBindingRenderTarget {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingRenderTexture, moxcRenderTexture, renderTexture);
};

}  // namespace MOX
