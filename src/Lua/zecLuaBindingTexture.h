#pragma once
// The script class "Texture" of a texture object: the attributes it stores
// (size, depth, mipmaps, gamma, FSAA, usage, pixel format), which take effect
// when the texture is created by hand (load) or read again from its file
// (reload).

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcTexture;

class zecLuaBindingTexture : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingTexture, moxcTexture, texture);
};

}  // namespace MOX
