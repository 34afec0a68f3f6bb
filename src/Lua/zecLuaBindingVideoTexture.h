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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingVideoTexture(moxcVideoTexture* texture = nullptr);

    // No argument: a null VideoTexture; one bound object: the same engine
    // object, which must be a video texture (or none).
    static zecLuaBindingVideoTexture* luaConstruct(lua_State* L);

    moxcVideoTexture* videoTexture() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
