/*
 * Turns script calls on a viewport into calls on the moxcViewport that the binding holds. Each
 * function gets that viewport and checks the argument count, reads the arguments from the Lua
 * stack, calls the engine and returns how many results it pushed. Engine objects go back to the
 * script wrapped in new bindings, while plain values are pushed as numbers, strings or booleans.
 * kMethods ties the script names to these functions, and the definition at the end hands that
 * table to the binding class. No state is kept here between calls.
 */
#include "src/Lua/zecLuaBindingViewport.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingMaterial.h"
#include "src/Lua/zecLuaBindingObject3D.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxObject3D.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxViewport.h"

namespace MOX {

namespace {

// Class text of the invalid-binder error in get3DPosition.
const char kClass[] = "Viewport";
// The methods whose null-caller text joins class and method with "::".
const char kClassColon[] = "Viewport:";

// The engine object of kind E of the bound object argument (or none) handed to Set; its code.
template <class E, int (moxcViewport::*Set)(E*)>
int setEngineObject(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 1);
    // The setter runs first and its code is then pushed, so the script can test whether the object
    // was accepted. The camera, the render target and the background texture share this path.
    lua_pushnumber(L, (self->*Set)(engineObjectArgument<E>(args, 1)));
    return 1;
}

int setBackgroundColor(zecLuaBindingViewport& binding, lua_State*, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 3, 4);
    // The four components are read starting at argument 1. With only three arguments, the fourth
    // component is whatever colour() supplies for a missing alpha.
    const std::array<float, 4> colour = args.colour(1);
    self->setBackgroundColour(colour[0], colour[1], colour[2], colour[3]);
    return 0;
}

int addCompositor(zecLuaBindingViewport& binding, lua_State*, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 1, 2);
    const std::string name = args.string(1);
    // -1 stands for a position that the script left out; a given one is rounded to an integer.
    const int position = args.has(2) ? args.nearestInteger(2) : -1;
    self->addCompositor(name, position);
    return 0;
}

// The background video's rectangle, in fractions of the viewport (float) or
// in pixels (int): up to four values, 0 for each one left out.
template <class T, void (moxcViewport::*Set)(T, T, T, T)>
int setVideoRect(zecLuaBindingViewport& binding, lua_State*, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 0, 4);
    T values[4];
    // Lua arguments count from 1 and the array from 0. For example, setBackgroundVideoRect(0.25,
    // 0.5) fills the array with 0.25, 0.5, 0, 0, so the two missing values become 0 rather than
    // keeping their former setting.
    for (int i = 0; i < 4; ++i) values[i] = args.has(i + 1) ? ZE::luaBinderDetail::readArgument<T>(args, i + 1) : T{};
    (self->*Set)(values[0], values[1], values[2], values[3]);
    return 0;
}

// Get fills its four references and all four are answered as separate results, not as a table. T
// must match the engine getter: float for the fractions, int for the pixels.
template <class T, void (moxcViewport::*Get)(T&, T&, T&, T&) const>
int getVideoRect(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 0);
    T left, top, right, bottom;
    (self->*Get)(left, top, right, bottom);
    return ZE::luaAnswer(L, left, top, right, bottom);
}

int pick(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 2, 3);
    const lua_Integer x = args.truncatedInteger(1);
    const lua_Integer y = args.truncatedInteger(2);
    // Left out, the third argument is true, so a script has to pass false explicitly to get the
    // other kind of pick.
    const bool boxOnly = args.optionalBoolean(3, true);
    moxcObject3D* picked = self->pick(static_cast<int>(x), static_cast<int>(y), boxOnly);
    // Each call makes a new binding, so picking the same object twice gives the script two
    // bindings around one engine object. The engine's answer is wrapped as it comes, without a
    // test for null.
    ZE::zecLuaBinder<zecLuaBindingObject3D>::push(L, new zecLuaBindingObject3D(picked), true);
    return 1;
}

int setDimensions(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 0, 4);
    // Each missing value has its own default, so setDimensions() covers the whole target with 0,
    // 0, 1, 1, and setDimensions(0.5) sets left to 0.5 but keeps top 0, width 1 and height 1. The
    // former rectangle plays no part.
    const double left = args.optionalNumber(1, 0.0);
    const double top = args.optionalNumber(2, 0.0);
    const double width = args.optionalNumber(3, 1.0);
    const double height = args.optionalNumber(4, 1.0);
    self->setDimensions(left, top, width, height);
    // The answer is the constant 0, whatever values were given.
    lua_pushnumber(L, 0);
    return 1;
}

int getBackgroundMaterial(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = binding.viewport();
    // The null test is written out here, instead of going through args.caller, to use the
    // "Viewport:" class text. The lines below dereference self, so they rely on the raise not
    // returning.
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClassColon, args.method());
    args.expectCount(0);
    ZE::zecLuaBinder<zecLuaBindingMaterial>::push(L, new zecLuaBindingMaterial(self->getBackgroundMaterial()), true);
    return 1;
}

// compositor, target pass [, pass = 0 [, technique = 0]]: the target pass
// equal to the count of target passes is the output pass.
int getMaterialCompositor(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = binding.viewport();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClassColon, args.method());
    args.expectCount(2, 4);
    const char* compositor = args.string(1);
    // Target passes count from 0: in a compositor with three target passes, 0 to 2 name those
    // passes and 3 names the output pass.
    const int targetPass = args.nearestInteger(2);
    // Pass and technique are optional from the right, so a technique can only be given together
    // with a pass.
    const int pass = args.has(3) ? args.nearestInteger(3) : 0;
    const int technique = args.has(4) ? args.nearestInteger(4) : 0;
    moxcMaterial* material = self->getMaterialCompositor(compositor, targetPass, pass, technique);
    ZE::zecLuaBinder<zecLuaBindingMaterial>::push(L, new zecLuaBindingMaterial(material), true);
    return 1;
}

int getScreenPosition(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = binding.viewport();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClassColon, args.method());
    args.expectCount(1);
    const Ogre::Vector3 point = args.binding<zecLuaBindingVector3>(1)->toOgre();
    float x, y;
    self->getScreenPosition(point, x, y);
    // x is pushed before y, so a script reads them as "x, y = viewport:getScreenPosition(point)".
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int get3DPosition(zecLuaBindingViewport& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = binding.viewport();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClassColon, args.method());
    // The camera is tested before the argument count, so a viewport without a camera reports that
    // even when the arguments are wrong too.
    if (self->getCamera() == nullptr) luaL_error(L, "Error in Viewport::get3DPosition. No Camera attached to Viewport");
    args.expectCount(3, 4);
    const double x = args.number(1);
    const double y = args.number(2);
    // Two errors are kept apart: a value that is no userdata at all is a type error, while a
    // userdata that yields no vector binding is reported as an invalid binder.
    if (!lua_isuserdata(L, 3)) args.raiseType();
    auto* out = ZE::getArgumentBinding<zecLuaBindingVector3>(L, 3);
    if (out == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, "get3DPosition ");
    // -1 stands for a distance that the script left out and is passed on to the engine as it is.
    const double distance = args.optionalNumber(4, -1.0);
    // The result is written into the script's own vector, the third argument, and nothing is
    // returned. This comes after all the checks, so a failed call leaves that vector unchanged.
    out->assign(self->get3DPosition(float(x), float(y), float(distance)));
    return 0;
}

// Has the same effect as enable(false). The script switches the viewport on again with
// enable(true), since both end in setEnabled.
int disactivate(zecLuaBindingViewport& binding, lua_State*, const ZE::zecLuaArguments& args) {
    moxcViewport* const self = args.caller(binding.viewport(), 0);
    self->setEnabled(false);
    return 0;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcViewport* self, std::vector<std::string>& properties) {
    // The pairs listed in every case: mask, colour, two video rectangles and Z order make 5, the
    // fractions 4, the actual pixels 4, scheme and enabled 2, so 15. The render target and the
    // background texture add one each when present, for at most 17. Adding or removing a line
    // below means changing this number as well.
    int pairs = 15;
    if (self->getRenderTarget() != nullptr) {
        appendPropertyPair(properties, "render target", self->getRenderTarget()->getName());
        ++pairs;
    }
    appendFormattedPair(properties, "visibility mask", "0x%x", self->getVisibilityMask());
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    self->getBackgroundColour(red, green, blue, alpha);
    // The floats are widened to double, which is what %f reads from a variable argument list.
    appendFormattedPair(properties, "background color", "%f %f %f %f", double(red), double(green), double(blue),
                        double(alpha));
    // Listed only when a texture is set, because its name is read through the pointer.
    if (self->getBackgroundTexture() != nullptr) {
        appendPropertyPair(properties, "background texture", self->getBackgroundTexture()->getName());
        ++pairs;
    }
    float left, top, right, bottom;
    self->getBackgroundVideoRect(left, top, right, bottom);
    appendFormattedPair(properties, "background video rect", "%f %f %f %f", double(left), double(top), double(right),
                        double(bottom));
    int pixels[4];
    self->getActualBackgroundVideoRect(pixels[0], pixels[1], pixels[2], pixels[3]);
    appendFormattedPair(properties, "actual background video rect", "%d %d %d %d", pixels[0], pixels[1], pixels[2],
                        pixels[3]);
    appendPropertyPair(properties, "Z order", std::to_string(self->getCurrentZOrder()));
    // Values and names are matched by index, so both arrays must keep the same order.
    const double fractions[] = {self->getLeft(), self->getTop(), self->getWidth(), self->getHeight()};
    const char* const fractionNames[] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        char text[64];
        // Six decimals, so 0.5 is listed as 0.500000. snprintf cuts longer text to the buffer
        // instead of writing past it.
        std::snprintf(text, sizeof(text), "%f", fractions[i]);
        appendPropertyPair(properties, fractionNames[i], text);
    }
    // As with the fractions, the order here must match actualNames.
    const int actual[] = {self->getActualLeft(), self->getActualTop(), self->getActualWidth(),
                          self->getActualHeight()};
    const char* const actualNames[] = {"actual left", "actual top", "actual width", "actual height"};
    for (int i = 0; i < 4; ++i) appendPropertyPair(properties, actualNames[i], std::to_string(actual[i]));
    appendPropertyPair(properties, "scheme", self->getMaterialScheme());
    appendPropertyPair(properties, "enabled", self->getEnabled() ? "true" : "false");
    return pairs;
}

// The accessor through which the table's templates reach the moxcViewport of a binding.
constexpr auto kHeld = &zecLuaBindingViewport::viewport;

// Rows made by the macros use one name for both script and engine. Rows are written out where the
// names differ, as with setScheme for setMaterialScheme and enable for setEnabled, or where a
// template needs more than the method. The pair of nulls ends the table and must stay last.
const ZE::zecLuaMethod kMethods[] = {
    {"setCamera", ZE::luaMethod<setEngineObject<moxcCamera, &moxcViewport::setCamera>>},
    {"getCamera", ZE::luaCall<kHeld, &moxcViewport::getCamera, zecLuaBindingCamera>},
    {"getRenderTarget", ZE::luaCall<kHeld, &moxcViewport::getRenderTarget, zecLuaBindingRenderTarget>},
    {"setRenderTarget", ZE::luaMethod<setEngineObject<moxcRenderTarget, &moxcViewport::setRenderTarget>>},
    ZE_LUA_ROWS(luaMaskSetter, kHeld, moxcViewport, setVisibilityMask),
    ZE_LUA_ROWS(luaMaskGetter, kHeld, moxcViewport, getVisibilityMask),
    ZE_LUA_METHODS(setBackgroundColor),
    {"setBackgroundTexture", ZE::luaMethod<setEngineObject<moxcTexture, &moxcViewport::setBackgroundTexture>>},
    {"setBackgroundVideoRect", ZE::luaMethod<setVideoRect<float, &moxcViewport::setBackgroundVideoRect>>},
    {"getBackgroundVideoRect", ZE::luaMethod<getVideoRect<float, &moxcViewport::getBackgroundVideoRect>>},
    {"setActualBackgroundVideoRect", ZE::luaMethod<setVideoRect<int, &moxcViewport::setActualBackgroundVideoRect>>},
    {"getActualBackgroundVideoRect", ZE::luaMethod<getVideoRect<int, &moxcViewport::getActualBackgroundVideoRect>>},
    ZE_LUA_SETTERS(kHeld, moxcViewport, setZOrder),
    ZE_LUA_GETTERS(kHeld, moxcViewport, getCurrentZOrder),
    ZE_LUA_METHODS(pick),
    ZE_LUA_GETTERS(kHeld, moxcViewport, getLeft, getTop, getWidth, getHeight, getActualLeft, getActualTop,
                   getActualWidth, getActualHeight),
    ZE_LUA_METHODS(setDimensions),
    {"setScheme", ZE::luaSetter<kHeld, &moxcViewport::setMaterialScheme>},
    {"getCurrentScheme", ZE::luaGetter<kHeld, &moxcViewport::getMaterialScheme>},
    ZE_LUA_SETTERS(kHeld, moxcViewport, activateCompositor),
    ZE_LUA_METHODS(addCompositor),
    ZE_LUA_SETTERS(kHeld, moxcViewport, deactivateCompositor, removeCompositor),
    ZE_LUA_ACTIONS(kHeld, moxcViewport, removeAllCompositors),
    ZE_LUA_METHODS(getBackgroundMaterial, getMaterialCompositor, getScreenPosition, get3DPosition),
    {"enable", ZE::luaSetter<kHeld, &moxcViewport::setEnabled>},
    ZE_LUA_GETTERS(kHeld, moxcViewport, getEnabled),
    ZE_LUA_METHODS(disactivate),
    {nullptr, nullptr},
};

}  // namespace

// Stands after kMethods, which it takes by name, and outside the unnamed namespace, since it
// defines members of a class declared in the header.
MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingViewport, moxcViewport, viewport, zecLuaBindingObject, kMethods);

}  // namespace MOX
