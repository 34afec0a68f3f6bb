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
    static const ZE::zecLuaClass luaClass;

    zecLuaBindingViewport() = default;
    explicit zecLuaBindingViewport(moxcViewport* viewport);

    // No argument: a null Viewport; one bound object: the same engine object,
    // which must be a viewport (or none).
    static zecLuaBindingViewport* luaConstruct(lua_State* L);

    moxcViewport* viewport() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setCamera(lua_State* L, const ZE::zecLuaArguments& args);
    int getCamera(lua_State* L, const ZE::zecLuaArguments& args);
    int getRenderTarget(lua_State* L, const ZE::zecLuaArguments& args);
    int setRenderTarget(lua_State* L, const ZE::zecLuaArguments& args);
    int setVisibilityMask(lua_State* L, const ZE::zecLuaArguments& args);
    int getVisibilityMask(lua_State* L, const ZE::zecLuaArguments& args);
    int setBackgroundColor(lua_State* L, const ZE::zecLuaArguments& args);
    int setBackgroundVideoRect(lua_State* L, const ZE::zecLuaArguments& args);
    int getBackgroundVideoRect(lua_State* L, const ZE::zecLuaArguments& args);
    int setActualBackgroundVideoRect(lua_State* L, const ZE::zecLuaArguments& args);
    int getActualBackgroundVideoRect(lua_State* L, const ZE::zecLuaArguments& args);
    int setZOrder(lua_State* L, const ZE::zecLuaArguments& args);
    int pick(lua_State* L, const ZE::zecLuaArguments& args);
    int setDimensions(lua_State* L, const ZE::zecLuaArguments& args);
    int setScheme(lua_State* L, const ZE::zecLuaArguments& args);
    int getScreenPosition(lua_State* L, const ZE::zecLuaArguments& args);
    int get3DPosition(lua_State* L, const ZE::zecLuaArguments& args);
    int enable(lua_State* L, const ZE::zecLuaArguments& args);
    int disactivate(lua_State* L, const ZE::zecLuaArguments& args);
};

}  // namespace MOX
