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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingRenderTexture(moxcRenderTexture* texture = nullptr);

    // No argument: a null RenderTexture; one bound object: the same engine
    // object, which must be a render texture (or none).
    static zecLuaBindingRenderTexture* luaConstruct(lua_State* L);

    moxcRenderTexture* renderTexture() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
