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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingRenderWindow(moxcRenderWindow* window = nullptr);

    // No argument: a null RenderWindow; one bound object: the same engine
    // object, which must be a render window (or none).
    static zecLuaBindingRenderWindow* luaConstruct(lua_State* L);

    moxcRenderWindow* renderWindow() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
