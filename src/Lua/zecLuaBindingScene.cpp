#include "src/Lua/zecLuaBindingScene.h"

#include <cstdio>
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
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTarget.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxViewport.h"

namespace MOX {

namespace {

const char kClass[] = "Scene";

// The render target of the RenderTarget (or derived) argument at index, maybe null.
moxcRenderTarget* renderTargetArgument(const ZE::zecLuaArguments& args, int index) {
    const zecLuaBindingRenderTarget* binding = args.binding<zecLuaBindingRenderTarget>(index);
    // A RenderTarget made to wrap another kind of object holds no target to use.
    if (binding->object() != nullptr && binding->renderTarget() == nullptr) args.raiseBinder();
    return binding->renderTarget();
}

std::string printed(const char* format, double a) {
    char text[64];
    std::snprintf(text, sizeof(text), format, a);
    return text;
}

std::string printed(const char* format, double a, double b, double c) {
    char text[192];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}  // namespace

const ZE::zecLuaMethod kMethods[] = {
    {"setRenderTarget", ZE::luaMethod<&zecLuaBindingScene::setRenderTarget>},
    {"setCurrentCamera", ZE::luaMethod<&zecLuaBindingScene::setCurrentCamera>},
    {"getCurrentCamera", ZE::luaMethod<&zecLuaBindingScene::getCurrentCamera>},
    {"attachRenderTarget", ZE::luaMethod<&zecLuaBindingScene::attachRenderTarget>},
    {"detachRenderTarget", ZE::luaMethod<&zecLuaBindingScene::detachRenderTarget>},
    {"play", ZE::luaAction<&zecLuaBindingScene::scene, &moxcScene::play>},
    {"pause", ZE::luaAction<&zecLuaBindingScene::scene, &moxcScene::pause>},
    {"stop", ZE::luaAction<&zecLuaBindingScene::scene, &moxcScene::stop>},
    {"isPlaying", ZE::luaGetter<&zecLuaBindingScene::scene, &moxcScene::isPlaying>},
    {"isPaused", ZE::luaGetter<&zecLuaBindingScene::scene, &moxcScene::isPaused>},
    {"getMainViewport", ZE::luaMethod<&zecLuaBindingScene::getMainViewport>},
    {"getMainView", ZE::luaMethod<&zecLuaBindingScene::getMainView>},
    {"setAmbientLight", ZE::luaMethod<&zecLuaBindingScene::setAmbientLight>},
    {"setShadowTextureSelfShadow", ZE::luaMethod<&zecLuaBindingScene::setShadowTextureSelfShadow>},
    {"setShadowTextureSettings", ZE::luaMethod<&zecLuaBindingScene::setShadowTextureSettings>},
    {"setShadowTechnique", ZE::luaMethod<&zecLuaBindingScene::setShadowTechnique>},
    {"setShadowTextureCasterMaterial", ZE::luaMethod<&zecLuaBindingScene::setShadowTextureCasterMaterial>},
    {"setShadowCasterRenderBackFaces", ZE::luaMethod<&zecLuaBindingScene::setShadowCasterRenderBackFaces>},
    {"setShadowFarDistance", ZE::luaMethod<&zecLuaBindingScene::setShadowFarDistance>},
    {"getShadowFarDistance", ZE::luaGetter<&zecLuaBindingScene::scene, &moxcScene::getShadowFarDistance>},
    {"setShadowColour", ZE::luaMethod<&zecLuaBindingScene::setShadowColour>},
    {"getShadowColour", ZE::luaMethod<&zecLuaBindingScene::getShadowColour>},
    {"getTimeline", ZE::luaMethod<&zecLuaBindingScene::getTimeline>},
    {"getTimeManager", ZE::luaMethod<&zecLuaBindingScene::getTimeManager>},
    {"getTime", ZE::luaGetter<&zecLuaBindingScene::scene, &moxcScene::getTime>},
    {"getDeltaTime", ZE::luaGetter<&zecLuaBindingScene::scene, &moxcScene::getDeltaTime>},
    {"getEventManager", ZE::luaMethod<&zecLuaBindingScene::getEventManager>},
    {nullptr, nullptr},
};

// A scene offers the Module methods but these, and lists the Module ones before auto-tracking.
const char* const kHidden[] = {"setResource", "getInheritedVisible", "isInViewFrustum", "forceUpdate", nullptr};

const ZE::zecLuaMove kMoves[] = {
    {"startAutoTracking", "attachObject"},           {"stopAutoTracking", "startAutoTracking"},
    {"getAutoTrackObject", "stopAutoTracking"},      {"getAutoTrackDirection", "getAutoTrackObject"},
    {"getAutoTrackOffset", "getAutoTrackDirection"}, {nullptr, nullptr}};

const ZE::zecLuaClass zecLuaBindingScene::luaClass = {kClass, &zecLuaBindingModule::luaClass, kMethods, kHidden,
                                                      kMoves};

zecLuaBindingScene::zecLuaBindingScene(moxcObject* object) : zecLuaBindingModule(dynamic_cast<moxcScene*>(object)) {}

zecLuaBindingScene* zecLuaBindingScene::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingScene, moxcScene>(L, kClass);
}

moxcScene* zecLuaBindingScene::scene() const { return dynamic_cast<moxcScene*>(object()); }

int zecLuaBindingScene::setRenderTarget(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 1);
    moxcRenderTarget* target = renderTargetArgument(args, 1);
    // The camera's viewport would be made on no target.
    if (target == nullptr) args.raiseBinder();
    lua_pushnumber(L, self->setRenderTarget(target));
    return 1;
}

int zecLuaBindingScene::setCurrentCamera(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 1);
    const zecLuaBindingCamera* binding = args.binding<zecLuaBindingCamera>(1);
    if (binding->object() != nullptr && binding->camera() == nullptr) args.raiseBinder();
    lua_pushnumber(L, self->setCurrentCamera(binding->camera()));
    return 1;
}

int zecLuaBindingScene::getCurrentCamera(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingCamera>::push(L, new zecLuaBindingCamera(self->getCurrentCamera()), true);
    return 1;
}

int zecLuaBindingScene::attachRenderTarget(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1);
    renderTargetArgument(args, 1);
    return 0;
}

int zecLuaBindingScene::detachRenderTarget(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1);
    renderTargetArgument(args, 1);
    lua_pushnumber(L, -3);
    return 1;
}

int zecLuaBindingScene::getMainViewport(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingViewport>::push(L, new zecLuaBindingViewport(self->getMainViewport()), true);
    return 1;
}

int zecLuaBindingScene::getMainView(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingRenderTarget>::push(L, new zecLuaBindingRenderTarget(self->getRenderTarget()),
                                                      true);
    return 1;
}

int zecLuaBindingScene::setAmbientLight(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 1);
    if (!lua_isuserdata(L, 1)) luaL_error(L, "Invalid parameter in Scene:setAmbientLight");
    const zecLuaBindingVector3* colour = args.binding<zecLuaBindingVector3>(1);
    lua_pushnumber(L, self->setAmbientLight(colour->x, colour->y, colour->z));
    return 1;
}

int zecLuaBindingScene::setShadowTextureSelfShadow(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1)->setShadowTextureSelfShadow(args.boolean(1));
    return 0;
}

int zecLuaBindingScene::setShadowTextureSettings(lua_State*, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 3);
    // Sizes are kept modulo 65536, as unsigned 16-bit values.
    const auto size = static_cast<unsigned short>(args.truncatedInteger(1));
    const auto count = static_cast<unsigned short>(args.truncatedInteger(2));
    self->setShadowTextureSettings(size, count, args.nearestInteger(3));
    return 0;
}

int zecLuaBindingScene::setShadowTechnique(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1)->setShadowTechnique(args.nearestInteger(1));
    return 0;
}

int zecLuaBindingScene::setShadowTextureCasterMaterial(lua_State*, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 1);
    const char* name = args.string(1);
    self->setShadowTextureCasterMaterial(name);
    return 0;
}

int zecLuaBindingScene::setShadowCasterRenderBackFaces(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1)->setShadowCasterRenderBackFaces(args.boolean(1));
    return 0;
}

int zecLuaBindingScene::setShadowFarDistance(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(scene(), 1)->setShadowFarDistance(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingScene::setShadowColour(lua_State*, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 3);
    const auto red = static_cast<float>(args.number(1));
    const auto green = static_cast<float>(args.number(2));
    const auto blue = static_cast<float>(args.number(3));
    self->setShadowColour(red, green, blue);
    return 0;
}

int zecLuaBindingScene::getShadowColour(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    float red = 0, green = 0, blue = 0;
    self->getShadowColour(red, green, blue);
    lua_pushnumber(L, red);
    lua_pushnumber(L, green);
    lua_pushnumber(L, blue);
    return 3;
}

int zecLuaBindingScene::getTimeline(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingTimeline>::push(L, new zecLuaBindingTimeline(self->getMainTimeline()), true);
    return 1;
}

int zecLuaBindingScene::getTimeManager(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingTimeManager>::push(L, new zecLuaBindingTimeManager(self->getTimeManager()), true);
    return 1;
}

int zecLuaBindingScene::getEventManager(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScene* const self = args.caller(scene(), 0);
    ZE::zecLuaBinder<zecLuaBindingEventManager>::push(L, new zecLuaBindingEventManager(self->getEventManager()),
                                                      true);
    return 1;
}

int zecLuaBindingScene::dumpProperties(std::vector<std::string>& properties) {
    moxcScene* self = scene();
    if (self == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[Scene]");
    properties.emplace_back("paused");
    properties.emplace_back(self->isPaused() ? "true" : "false");
    properties.emplace_back("playing");
    properties.emplace_back(self->isPlaying() ? "true" : "false");
    int pairs = 7;
    if (self->getMainViewport() != nullptr) {
        properties.emplace_back("main viewport");
        properties.push_back(self->getMainViewport()->getName());
        ++pairs;
    }
    double red = 0, green = 0, blue = 0;
    self->getAmbientLight(red, green, blue);
    properties.emplace_back("ambient light");
    properties.push_back(printed("%f %f %f", red, green, blue));
    properties.emplace_back("shadow far distance");
    properties.push_back(printed("%f", self->getShadowFarDistance()));
    float shadowRed = 0, shadowGreen = 0, shadowBlue = 0;
    self->getShadowColour(shadowRed, shadowGreen, shadowBlue);
    properties.emplace_back("shadow colour");
    properties.push_back(printed("%f %f %f", shadowRed, shadowGreen, shadowBlue));
    properties.emplace_back("time");
    properties.push_back(printed("%f", self->getTime()));
    properties.emplace_back("delta time");
    properties.push_back(printed("%f", self->getDeltaTime()));
    properties.emplace_back("KELVRA_BEGIN_NODE");
    return pairs + closeBaseDump(properties, zecLuaBindingModule::dumpProperties(properties));
}

}  // namespace MOX
