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

const ZE::zecLuaMethod kMethods[] = {
    {"getMetrics", ZE::luaMethod<getMetrics>},
    {"getLocalCursorCoordinates", ZE::luaMethod<getLocalCursorCoordinates>},
    {nullptr, nullptr},
};

}  // namespace

// A window's resource is not set from a script, and a window neither sets its buffer count nor
// records video; its getMetrics comes after getStatistics.
const char* const kHidden[] = {"setResource",
                               "setBufferCount",
                               "startVideoRecord",
                               "pauseVideoRecord",
                               "resumeVideoRecord",
                               "stopVideoRecord",
                               "setVideoRecordConfig",
                               "setVideoRecordConfigWMV",
                               "setVideoRecordConfigMOV",
                               "getVideoRecordStatus",
                               nullptr};

const ZE::zecLuaMove kMoves[] = {{"getMetrics", "getStatistics"}, {nullptr, nullptr}};

const ZE::zecLuaClass zecLuaBindingRenderWindow::luaClass = {kClass, &zecLuaBindingRenderTarget::luaClass, kMethods,
                                                             kHidden, kMoves};

zecLuaBindingRenderWindow::zecLuaBindingRenderWindow(moxcRenderWindow* window) : zecLuaBindingRenderTarget(window) {}

// The construction takes render windows only.
moxcRenderWindow* zecLuaBindingRenderWindow::renderWindow() const { return static_cast<moxcRenderWindow*>(object()); }

zecLuaBindingRenderWindow* zecLuaBindingRenderWindow::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingRenderWindow, moxcRenderWindow>(L, kClass);
}

int zecLuaBindingRenderWindow::dumpProperties(std::vector<std::string>& properties) {
    if (renderWindow() == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[RenderWindow]");
    return nestBaseDump(properties, [&] { return zecLuaBindingRenderTarget::dumpProperties(properties); });
}

}  // namespace MOX
