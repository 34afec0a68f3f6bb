/*
 * Lets scripts play a scene and change its render target, camera, ambient light and shadows.
 * Handlers take the engine scene from the binding, unwrap bound arguments such as cameras or
 * vectors, and push the engine's result; simpler engine methods are bound directly in the table.
 * The class builds on the Module binding, and two further tables hide some of the inherited
 * methods and reorder others.
 */
#include "src/Lua/zecLuaBindingScene.h"

#include <string>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingEventManager.h"
#include "src/Lua/zecLuaBindingRenderTarget.h"
#include "src/Lua/zecLuaBindingTimeManager.h"
#include "src/Lua/zecLuaBindingTimeline.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Lua/zecLuaBindingViewport.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTimeline.h"
#include "src/Objects/moxViewport.h"

namespace MOX {

namespace {

const char kClass[] = "Scene";

// The render target of the RenderTarget (or derived) argument at index, maybe null.
moxcRenderTarget* renderTargetArgument(const ZE::zecLuaArguments& args, int index) {
    // Accepts bindings of derived classes too, such as a render texture or window. Callers that
    // use the target must handle null themselves.
    return args.binding<zecLuaBindingRenderTarget>(index)->renderTarget();
}

int setRenderTarget(zecLuaBindingScene& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const scene = args.caller(self.scene(), 1);
    moxcRenderTarget* target = renderTargetArgument(args, 1);
    // The camera's viewport would be made on no target.
    if (target == nullptr) args.raiseBinder();
    lua_pushnumber(L, scene->setRenderTarget(target));
    return 1;
}

int setCurrentCamera(zecLuaBindingScene& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const scene = args.caller(self.scene(), 1);
    // Unlike setRenderTarget, this does not raise for a binding that holds no camera: the null
    // goes on to the scene, and the script gets the scene's answer.
    lua_pushnumber(L, scene->setCurrentCamera(args.binding<zecLuaBindingCamera>(1)->camera()));
    return 1;
}

// Checks the scene and its RenderTarget argument; nothing more is done.
int attachRenderTarget(zecLuaBindingScene& self, lua_State*, const ZE::zecLuaArguments& args) {
    // Both calls are made only for the errors they can raise, so their results are dropped. A null
    // target passes, and the script gets no return value.
    args.caller(self.scene(), 1);
    renderTargetArgument(args, 1);
    return 0;
}

int detachRenderTarget(zecLuaBindingScene& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Runs the same argument checks and raises the same errors. When they pass, the script gets
    // the constant -3 whatever the target is, and the scene is left unchanged.
    attachRenderTarget(self, L, args);
    lua_pushnumber(L, -3);
    return 1;
}

int setAmbientLight(zecLuaBindingScene& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const scene = args.caller(self.scene(), 1);
    // Tested before the binding is looked up, so a number, string or table gets this method's own
    // message. The vector's x, y and z are passed on as red, green and blue.
    if (!lua_isuserdata(L, 1)) luaL_error(L, "Invalid parameter in Scene:setAmbientLight");
    const zecLuaBindingVector3* colour = args.binding<zecLuaBindingVector3>(1);
    lua_pushnumber(L, scene->setAmbientLight(colour->x, colour->y, colour->z));
    return 1;
}

int setShadowTextureSettings(zecLuaBindingScene& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcScene* const scene = args.caller(self.scene(), 3);
    // Sizes are kept modulo 65536, as unsigned 16-bit values.
    const auto size = static_cast<unsigned short>(args.truncatedInteger(1));
    // The fraction is dropped first and the wrap comes after: 66560 becomes 1024 and -1 becomes
    // 65535. The third argument is rounded to the nearest integer instead, so 2.7 gives 2 here but
    // 3 there.
    const auto count = static_cast<unsigned short>(args.truncatedInteger(2));
    scene->setShadowTextureSettings(size, count, args.nearestInteger(3));
    return 0;
}

int getShadowColour(zecLuaBindingScene& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const scene = args.caller(self.scene(), 0);
    float red = 0, green = 0, blue = 0;
    scene->getShadowColour(red, green, blue);
    lua_pushnumber(L, red);
    lua_pushnumber(L, green);
    lua_pushnumber(L, blue);
    return 3;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcScene* self, std::vector<std::string>& properties) {
    appendBooleanPair(properties, "paused", self->isPaused());
    appendBooleanPair(properties, "playing", self->isPlaying());
    // Counts the pairs that are always written: the two above and the five below (ambient light,
    // shadow far distance, shadow colour, time, delta time). A main viewport makes it 8. Adding or
    // removing a pair means changing this number.
    int pairs = 7;
    if (self->getMainViewport() != nullptr) {
        appendPropertyPair(properties, "main viewport", self->getMainViewport()->getName());
        ++pairs;
    }
    double red = 0, green = 0, blue = 0;
    self->getAmbientLight(red, green, blue);
    appendFormattedPair(properties, "ambient light", "%f %f %f", red, green, blue);
    appendFormattedPair(properties, "shadow far distance", "%f", self->getShadowFarDistance());
    float shadowRed = 0, shadowGreen = 0, shadowBlue = 0;
    self->getShadowColour(shadowRed, shadowGreen, shadowBlue);
    appendFormattedPair(properties, "shadow colour", "%f %f %f", double(shadowRed), double(shadowGreen),
                        double(shadowBlue));
    appendFormattedPair(properties, "time", "%f", self->getTime());
    appendFormattedPair(properties, "delta time", "%f", self->getDeltaTime());
    return pairs;
}

constexpr auto kHeld = &zecLuaBindingScene::scene;

// Some script names differ from the engine method behind them: getMainView returns the scene's
// render target, and getTimeline its main timeline.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(setRenderTarget, setCurrentCamera),
    {"getCurrentCamera", ZE::luaCall<kHeld, &moxcScene::getCurrentCamera, zecLuaBindingCamera>},
    ZE_LUA_METHODS(attachRenderTarget, detachRenderTarget),
    ZE_LUA_ACTIONS(kHeld, moxcScene, play, pause, stop),
    ZE_LUA_GETTERS(kHeld, moxcScene, isPlaying, isPaused),
    {"getMainViewport", ZE::luaCall<kHeld, &moxcScene::getMainViewport, zecLuaBindingViewport>},
    {"getMainView", ZE::luaCall<kHeld, &moxcScene::getRenderTarget, zecLuaBindingRenderTarget>},
    ZE_LUA_METHODS(setAmbientLight),
    ZE_LUA_SETTERS(kHeld, moxcScene, setShadowTextureSelfShadow),
    ZE_LUA_METHODS(setShadowTextureSettings),
    ZE_LUA_SETTERS(kHeld, moxcScene, setShadowTechnique, setShadowTextureCasterMaterial,
                   setShadowCasterRenderBackFaces),
    ZE_LUA_SET_GET(kHeld, moxcScene, ShadowFarDistance),
    ZE_LUA_SETTERS(kHeld, moxcScene, setShadowColour),
    ZE_LUA_METHODS(getShadowColour),
    {"getTimeline", ZE::luaCall<kHeld, &moxcScene::getMainTimeline, zecLuaBindingTimeline>},
    {"getTimeManager", ZE::luaCall<kHeld, &moxcScene::getTimeManager, zecLuaBindingTimeManager>},
    ZE_LUA_GETTERS(kHeld, moxcScene, getTime, getDeltaTime),
    {"getEventManager", ZE::luaCall<kHeld, &moxcScene::getEventManager, zecLuaBindingEventManager>},
    {nullptr, nullptr},
};

}  // namespace

// A scene offers the Module methods but these, and lists the Module ones before auto-tracking.
const char* const kHidden[] = {"setResource", "getInheritedVisible", "isInViewFrustum", "forceUpdate", nullptr};

// Each entry places its first method after its second. Every entry but the first is anchored on
// the method placed just before it, which gives attachObject, startAutoTracking, stopAutoTracking,
// getAutoTrackObject, getAutoTrackDirection, getAutoTrackOffset. Keep the entries in this order,
// since the later ones build on the earlier.
const ZE::zecLuaMove kMoves[] = {{"startAutoTracking", "attachObject"},
                                 {"stopAutoTracking", "startAutoTracking"},
                                 {"getAutoTrackObject", "stopAutoTracking"},
                                 {"getAutoTrackDirection", "getAutoTrackObject"},
                                 {"getAutoTrackOffset", "getAutoTrackDirection"},
                                 {nullptr, nullptr}};

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingScene, moxcScene, scene, zecLuaBindingModule, kMethods, kHidden, kMoves);

}  // namespace MOX
