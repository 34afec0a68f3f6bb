#include "src/Lua/zecLuaBindingRenderWindow.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Objects/moxRenderWindow.h"

namespace MOX {

namespace {

const char kClass[] = "RenderWindow";

// Width, height, colour depth, left, top.
int getMetrics(zecLuaBindingRenderWindow& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcRenderWindow* const window = args.caller(self.renderWindow(), 0);
    unsigned int width = 0, height = 0, depth = 0;
    int left = 0, top = 0;
    window->getMetrics(width, height, depth, left, top);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    lua_pushnumber(L, depth);
    lua_pushnumber(L, left);
    lua_pushnumber(L, top);
    return 5;
}

// Result, x, y.
int getLocalCursorCoordinates(zecLuaBindingRenderWindow& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcRenderWindow* const window = args.caller(self.renderWindow(), 0);
    int x = 0, y = 0;
    const int result = window->getLocalCursorCoordinates(x, y);
    if (result != 0) x = y = 0;
    lua_pushnumber(L, result);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 3;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcRenderWindow*, std::vector<std::string>&) { return 0; }

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(getMetrics, getLocalCursorCoordinates),
    {nullptr, nullptr},
};

}  // namespace

// A window's resource is not set from a script, and a window neither sets its buffer count nor
// records video; its getMetrics comes after getStatistics.
const char* const kHidden[] = {"setResource", MOX_LUA_RENDER_TARGET_RECORDING_METHODS, nullptr};

const ZE::zecLuaMove kMoves[] = {{"getMetrics", "getStatistics"}, {nullptr, nullptr}};

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingRenderWindow, moxcRenderWindow, renderWindow, zecLuaBindingRenderTarget,
                                  kMethods, kHidden, kMoves);

}  // namespace MOX
