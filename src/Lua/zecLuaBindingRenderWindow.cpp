#include "src/Lua/zecLuaBindingRenderWindow.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Objects/moxRenderWindow.h"

namespace MOX {

namespace {
const char kClass[] = "RenderWindow";
}  // namespace

const ZE::zecLuaClass zecLuaBindingRenderWindow::luaClass = {kClass, &zecLuaBindingRenderTarget::luaClass};

// A window's resource is not set from a script: no setResource entry.
const ZE::zecLuaMethod<zecLuaBindingRenderWindow> zecLuaBindingRenderWindow::luaMethods[] = {
    {"setName", &zecLuaBindingRenderWindow::setName},
    {"getName", &zecLuaBindingRenderWindow::getName},
    {"getClassID", &zecLuaBindingRenderWindow::getClassID},
    {"attachScript", &zecLuaBindingRenderWindow::attachScript},
    {"attachLuaScriptFromFile", &zecLuaBindingRenderWindow::attachLuaScriptFromFile},
    {"getScript", &zecLuaBindingRenderWindow::getScript},
    {"getScriptCount", &zecLuaBindingRenderWindow::getScriptCount},
    {"getAnimationCount", &zecLuaBindingRenderWindow::getAnimationCount},
    {"getAnimation", &zecLuaBindingRenderWindow::getAnimation},
    {"playAnimation", &zecLuaBindingRenderWindow::playAnimation},
    {"stopAnimation", &zecLuaBindingRenderWindow::stopAnimation},
    {"attachTo", &zecLuaBindingRenderWindow::attachTo},
    {"getModule", &zecLuaBindingRenderWindow::getModule},
    {"getScene", &zecLuaBindingRenderWindow::getScene},
    {"isNull", &zecLuaBindingRenderWindow::isNull},
    {"addViewport", &zecLuaBindingRenderWindow::addViewport},
    {"getViewport", &zecLuaBindingRenderWindow::getViewport},
    {"getViewportCount", &zecLuaBindingRenderWindow::getViewportCount},
    {"pickViewport", &zecLuaBindingRenderWindow::pickViewport},
    {"dump", &zecLuaBindingRenderWindow::dump},
    {"setAutoUpdate", &zecLuaBindingRenderWindow::setAutoUpdate},
    {"update", &zecLuaBindingRenderWindow::update},
    {"setSwapBuffers", &zecLuaBindingRenderWindow::setSwapBuffers},
    {"getSwapBuffers", &zecLuaBindingRenderWindow::getSwapBuffers},
    {"swapBuffers", &zecLuaBindingRenderWindow::swapBuffers},
    {"getStatistics", &zecLuaBindingRenderWindow::getStatistics},
    {"getMetrics", &zecLuaBindingRenderWindow::getMetrics},
    {"getLocalCursorCoordinates", &zecLuaBindingRenderWindow::getLocalCursorCoordinates},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingRenderWindow> zecLuaBindingRenderWindow::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingRenderWindow::zecLuaBindingRenderWindow(moxcRenderWindow* window) : zecLuaBindingRenderTarget(window) {}

moxcRenderWindow* zecLuaBindingRenderWindow::renderWindow() const { return dynamic_cast<moxcRenderWindow*>(object()); }

zecLuaBindingRenderWindow* zecLuaBindingRenderWindow::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingRenderWindow, moxcRenderWindow>(L, kClass);
}

moxcRenderWindow* zecLuaBindingRenderWindow::windowCaller(lua_State* L, const char* method) const {
    moxcRenderWindow* window = renderWindow();
    if (window == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    return window;
}

int zecLuaBindingRenderWindow::getMetrics(lua_State* L) {
    const moxcRenderWindow* const window = windowCaller(L, "getMetrics");
    ZE::zecLuaArguments(L, kClass, "getMetrics").expectCount(0);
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

int zecLuaBindingRenderWindow::getLocalCursorCoordinates(lua_State* L) {
    const moxcRenderWindow* const window = windowCaller(L, "getLocalCursorCoordinates");
    ZE::zecLuaArguments(L, kClass, "getLocalCursorCoordinates").expectCount(0);
    int x = 0, y = 0;
    const int result = window->getLocalCursorCoordinates(x, y);
    if (result != 0) x = y = 0;
    lua_pushnumber(L, result);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 3;
}

int zecLuaBindingRenderWindow::dumpProperties(std::vector<std::string>& properties) {
    if (renderWindow() == nullptr) return -1;
    properties.emplace_back("[RenderWindow]");
    return nestBaseDump(properties, [&] { return zecLuaBindingRenderTarget::dumpProperties(properties); });
}

}  // namespace MOX
