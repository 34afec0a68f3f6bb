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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingTexture(moxcTexture* texture = nullptr);

    // No argument: a null Texture; one bound object: the same engine object,
    // which must be a texture (or none).
    static zecLuaBindingTexture* luaConstruct(lua_State* L);

    moxcTexture* texture() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
