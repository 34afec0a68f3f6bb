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
    static const ZE::zecLuaMethod<zecLuaBindingViewport> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingViewport> luaMetamethods[];

    zecLuaBindingViewport() = default;
    explicit zecLuaBindingViewport(moxcViewport* viewport);

    // No argument: a null Viewport; one bound object: the same engine object,
    // which must be a viewport (or none).
    static zecLuaBindingViewport* luaConstruct(lua_State* L);

    moxcViewport* viewport() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setCamera(lua_State* L);
    int getCamera(lua_State* L);
    int getRenderTarget(lua_State* L);
    int setRenderTarget(lua_State* L);
    int setVisibilityMask(lua_State* L);
    int getVisibilityMask(lua_State* L);
    int setBackgroundColor(lua_State* L);
    int setBackgroundVideoRect(lua_State* L);
    int getBackgroundVideoRect(lua_State* L);
    int setActualBackgroundVideoRect(lua_State* L);
    int getActualBackgroundVideoRect(lua_State* L);
    int setZOrder(lua_State* L);
    int getCurrentZOrder(lua_State* L);
    int pick(lua_State* L);
    int getLeft(lua_State* L);
    int getTop(lua_State* L);
    int getWidth(lua_State* L);
    int getHeight(lua_State* L);
    int getActualLeft(lua_State* L);
    int getActualTop(lua_State* L);
    int getActualWidth(lua_State* L);
    int getActualHeight(lua_State* L);
    int setDimensions(lua_State* L);
    int setScheme(lua_State* L);
    int getCurrentScheme(lua_State* L);
    int getScreenPosition(lua_State* L);
    int get3DPosition(lua_State* L);
    int enable(lua_State* L);
    int getEnabled(lua_State* L);
    int disactivate(lua_State* L);

private:
    // The engine object, or raises the null-caller error of the method.
    moxcViewport* caller(lua_State* L, const char* method) const;
};

}  // namespace MOX
