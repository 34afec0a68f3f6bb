/*
 * Lets scripts drive an engine overlay through the binding object that holds it. Each row of
 * kMethods pairs a script name with a body. The hand-written bodies ask args.caller for the
 * overlay, naming the argument counts they take, then read the arguments, call the overlay and
 * return how many results they leave on the Lua stack. Plain getters and setters need no body of
 * their own, since generic wrappers build them from kHeld and a moxcOverlay method. No state is
 * kept here: what a script changes lives in the overlay.
 */
#include "src/Lua/zecLuaBindingOverlay.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxOverlay.h"

namespace MOX {

namespace {

const char kClass[] = "Overlay";

// file (relative to the running script), overlay name [, copy = false]; the
// engine's code, ZE_BAD_INDEX for a file name that cannot be resolved.
int setResource(zecLuaBindingOverlay& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcOverlay* const overlay = args.caller(self.overlay(), 2, 3);
    // lua_isstring also accepts numbers, so a numeric file or overlay name passes and lua_tostring
    // turns it into text in its stack slot.
    if (!lua_isstring(L, 1)) luaL_error(L, "Invalid first parameter type in Overlay:setResource, it should be a string");
    if (!lua_isstring(L, 2)) luaL_error(L, "Invalid second parameter type in Overlay:setResource, it should be a string");
    if (args.has(3) && !lua_isboolean(L, 3))
        luaL_error(L, "Invalid third parameter type in Overlay:setResource, it should be a boolean");
    // Both pointers refer to text owned by Lua and stay valid while the arguments remain on the
    // stack, so neither argument may be popped before setResource has returned.
    const char* file = lua_tostring(L, 1);
    const char* name = lua_tostring(L, 2);
    const bool copy = args.has(3) && lua_toboolean(L, 3);
    int result;
    {
        // The inner block ends the life of the wide string before lua_pushnumber runs. A Lua error
        // may leave by longjmp, which skips destructors, so the argument checks above also come
        // before any string is built. If the path does not resolve, the overlay is not called and
        // keeps what it shows.
        std::wstring full;
        result = resolveScriptRelativePath(full, ZE::utf8ToWide(file)) != 0 ? ZE::ZE_BAD_INDEX
                                                                             : overlay->setResource(full, name, copy);
    }
    lua_pushnumber(L, result);
    return 1;
}

// The viewport of the optional argument at index: null for none (the main
// window's first one); a non-userdata raises the type error, a userdata that
// holds no Viewport the binder error.
const moxcViewport* viewportArgument(const ZE::zecLuaArguments& args, int index) {
    return args.has(index) ? args.binding<zecLuaBindingViewport>(index)->viewport() : nullptr;
}

// x, y in pixels [, viewport]
template <void (moxcOverlay::*Move)(double, double, const moxcViewport*)>
int movePixels(zecLuaBindingOverlay& self, lua_State*, const ZE::zecLuaArguments& args) {
    // One body serves both setScrollPixel and scrollPixel; the template argument picks the engine
    // method, so a change to the argument handling reaches both.
    moxcOverlay* const overlay = args.caller(self.overlay(), 2, 3);
    const double x = args.number(1);
    const double y = args.number(2);
    (overlay->*Move)(x, y, viewportArgument(args, 3));
    return 0;
}

int getScroll(zecLuaBindingOverlay& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcOverlay* overlay = args.caller(self.overlay(), 0);
    double x = 0.0, y = 0.0;
    const int result = overlay->getScroll(x, y);
    return ZE::luaAnswer(L, result, x, y);
}

// [viewport]
int getScrollPixel(zecLuaBindingOverlay& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The viewport is the first argument here, not the third as in movePixels, because nothing is
    // passed in but the viewport; x and y are results.
    const moxcOverlay* overlay = args.caller(self.overlay(), 0, 1);
    double x = 0.0, y = 0.0;
    const int result = overlay->getScrollPixel(x, y, viewportArgument(args, 1));
    return ZE::luaAnswer(L, result, x, y);
}

// A negative z-order counts as 0; the rest is taken as an unsigned 16-bit number.
int setZOrder(zecLuaBindingOverlay& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcOverlay* const overlay = args.caller(self.overlay(), 1);
    const int z = args.nearestInteger(1);
    // The clamp must come before the cast, which keeps the low 16 bits: -3 gives 0 instead of
    // 65533. There is no upper clamp, so 65535 is the largest value kept as it is and 65536 wraps
    // to 0.
    overlay->setZOrder(static_cast<unsigned short>(z < 0 ? 0 : z));
    return 0;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcOverlay* self, std::vector<std::string>& properties) {
    double x = 0.0, y = 0.0;
    // The codes of both scroll calls are ignored, so the listing goes on if one fails; the zeros
    // set beforehand are then printed unless the call wrote something else.
    self->getScroll(x, y);
    double pixelX = 0.0, pixelY = 0.0;
    self->getScrollPixel(pixelX, pixelY, nullptr);
    // Printed as a signed 16-bit number, so a z-order of 40000 is listed as -25536.
    appendFormattedPair(properties, "Z Order", "%hd", static_cast<short>(self->getZOrder()));
    appendBooleanPair(properties, "visible", self->isVisible());
    appendFormattedPair(properties, "visibility mask", "0x%x", self->getVisibilityMask());
    appendFormattedPair(properties, "scroll", "%f %f", x, y);
    appendFormattedPair(properties, "scroll pixel", "%f %f", pixelX, pixelY);
    appendFormattedPair(properties, "rotate", "%f", self->getRotate());
    appendFormattedPair(properties, "scale", "%f %f", double(self->getScaleX()), double(self->getScaleY()));
    // Must equal the number of append calls above; scroll, scroll pixel and scale put two numbers
    // into one pair and count once.
    return 7;
}

// The accessor that takes a binding to its overlay. It is constexpr because the wrappers in the
// table take it as a template argument.
constexpr auto kHeld = &zecLuaBindingOverlay::overlay;

// The row of null pointers ends the table and must stay last. getVisible is written out because
// its script name differs from the engine's isVisible, while the macros take the name from the
// method. The visibility mask has get and set wrappers of its own.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(setResource, setZOrder),
    ZE_LUA_GETTERS(kHeld, moxcOverlay, getZOrder, isInitialised),
    {"getVisible", ZE::luaGetter<kHeld, &moxcOverlay::isVisible>},
    ZE_LUA_SETTERS(kHeld, moxcOverlay, setVisible),
    ZE_LUA_ROWS(luaMaskGetter, kHeld, moxcOverlay, getVisibilityMask),
    ZE_LUA_ROWS(luaMaskSetter, kHeld, moxcOverlay, setVisibilityMask),
    ZE_LUA_SETTERS(kHeld, moxcOverlay, setScroll),
    ZE_LUA_METHODS_OF(movePixels, moxcOverlay, setScrollPixel),
    ZE_LUA_METHODS(getScroll, getScrollPixel),
    ZE_LUA_SETTERS(kHeld, moxcOverlay, scroll),
    ZE_LUA_METHODS_OF(movePixels, moxcOverlay, scrollPixel),
    ZE_LUA_SET_GET(kHeld, moxcOverlay, Rotate),
    ZE_LUA_SETTERS(kHeld, moxcOverlay, rotate, setScale),
    ZE_LUA_GETTERS(kHeld, moxcOverlay, getScaleX, getScaleY),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingOverlay, moxcOverlay, overlay, zecLuaBindingObject, kMethods);

}  // namespace MOX
