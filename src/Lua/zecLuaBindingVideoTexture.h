#pragma once
// The script class "VideoTexture" of a texture fed by a video capture: the
// Texture methods but reload, and the capture it shows.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingTexture.h"

namespace MOX {

class moxcVideoTexture;

class zecLuaBindingVideoTexture : public zecLuaBindingTexture {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingVideoTexture, moxcVideoTexture, videoTexture);
};

}  // namespace MOX
