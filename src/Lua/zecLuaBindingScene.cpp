#include "src/Lua/zecLuaBindingScene.h"

#include <cstdio>
#include <string>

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

const ZE::zecLuaClass zecLuaBindingScene::luaClass = {kClass, &zecLuaBindingModule::luaClass};

const ZE::zecLuaMethod<zecLuaBindingScene> zecLuaBindingScene::luaMethods[] = {
    {"setName", &zecLuaBindingObject::setName},
    {"getName", &zecLuaBindingObject::getName},
    {"getClassID", &zecLuaBindingObject::getClassID},
    {"attachScript", &zecLuaBindingObject::attachScript},
    {"attachLuaScriptFromFile", &zecLuaBindingObject::attachLuaScriptFromFile},
    {"getScript", &zecLuaBindingObject::getScript},
    {"getScriptCount", &zecLuaBindingObject::getScriptCount},
    // The Object entry and the Object3D entry reach the same function.
    {"attachTo", &zecLuaBindingObject3D::attachTo},
    {"getModule", &zecLuaBindingObject::getModule},
    {"getScene", &zecLuaBindingObject::getScene},
    {"isNull", &zecLuaBindingObject::isNull},
    {"setRenderGroup", &zecLuaBindingObject3D::setRenderGroup},
    {"getRenderGroup", &zecLuaBindingObject3D::getRenderGroup},
    {"getVisible", &zecLuaBindingObject3D::getVisible},
    {"setVisible", &zecLuaBindingObject3D::setVisible},
    {"isPickable", &zecLuaBindingObject3D::isPickable},
    {"getChildrenCount", &zecLuaBindingObject3D::getChildrenCount},
    {"getChild", &zecLuaBindingObject3D::getChild},
    {"getParent", &zecLuaBindingObject3D::getParent},
    {"addChild", &zecLuaBindingObject3D::addChild},
    {"attachTo", &zecLuaBindingObject3D::attachTo},
    {"getPositionXYZ", &zecLuaBindingObject3D::getPositionXYZ},
    {"getPosition", &zecLuaBindingObject3D::getPosition},
    {"setPosition", &zecLuaBindingObject3D::setPosition},
    {"translate", &zecLuaBindingObject3D::translate},
    {"setOrientationEuler", &zecLuaBindingObject3D::setOrientationEuler},
    {"setOrientation", &zecLuaBindingObject3D::setOrientation},
    {"getOrientationEuler", &zecLuaBindingObject3D::getOrientationEuler},
    {"getOrientation", &zecLuaBindingObject3D::getOrientation},
    {"getPose", &zecLuaBindingObject3D::getPose},
    {"setPose", &zecLuaBindingObject3D::setPose},
    {"rotate", &zecLuaBindingObject3D::rotate},
    {"roll", &zecLuaBindingObject3D::roll},
    {"pitch", &zecLuaBindingObject3D::pitch},
    {"yaw", &zecLuaBindingObject3D::yaw},
    {"rotateAround", &zecLuaBindingObject3D::rotateAround},
    {"getScale", &zecLuaBindingObject3D::getScale},
    {"setScale", &zecLuaBindingObject3D::setScale},
    {"lookAt", &zecLuaBindingObject3D::lookAt},
    {"setDirection", &zecLuaBindingObject3D::setDirection},
    {"transform", &zecLuaBindingObject3D::transform},
    {"inverseTransform", &zecLuaBindingObject3D::inverseTransform},
    {"transformVector", &zecLuaBindingObject3D::transformVector},
    {"inverseTransformVector", &zecLuaBindingObject3D::inverseTransformVector},
    {"getCenter", &zecLuaBindingObject3D::getCenter},
    {"getXAxis", &zecLuaBindingObject3D::getXAxis},
    {"getYAxis", &zecLuaBindingObject3D::getYAxis},
    {"getZAxis", &zecLuaBindingObject3D::getZAxis},
    {"createObject", &zecLuaBindingModule::createObject},
    {"getObjectByName", &zecLuaBindingModule::getObjectByName},
    {"getObjectListByType", &zecLuaBindingModule::getObjectListByType},
    {"deleteObject", &zecLuaBindingModule::deleteObject},
    {"deleteObjectList", &zecLuaBindingModule::deleteObjectList},
    {"attachObject", &zecLuaBindingModule::attachObject},
    {"startAutoTracking", &zecLuaBindingObject3D::startAutoTracking},
    {"stopAutoTracking", &zecLuaBindingObject3D::stopAutoTracking},
    {"getAutoTrackObject", &zecLuaBindingObject3D::getAutoTrackObject},
    {"getAutoTrackDirection", &zecLuaBindingObject3D::getAutoTrackDirection},
    {"getAutoTrackOffset", &zecLuaBindingObject3D::getAutoTrackOffset},
    {"setRenderTarget", &zecLuaBindingScene::setRenderTarget},
    {"setCurrentCamera", &zecLuaBindingScene::setCurrentCamera},
    {"getCurrentCamera", &zecLuaBindingScene::getCurrentCamera},
    {"attachRenderTarget", &zecLuaBindingScene::attachRenderTarget},
    {"detachRenderTarget", &zecLuaBindingScene::detachRenderTarget},
    {"play", &zecLuaBindingScene::play},
    {"pause", &zecLuaBindingScene::pause},
    {"stop", &zecLuaBindingScene::stop},
    {"isPlaying", &zecLuaBindingScene::isPlaying},
    {"isPaused", &zecLuaBindingScene::isPaused},
    {"getMainViewport", &zecLuaBindingScene::getMainViewport},
    {"getMainView", &zecLuaBindingScene::getMainView},
    {"setAmbientLight", &zecLuaBindingScene::setAmbientLight},
    {"setShadowTextureSelfShadow", &zecLuaBindingScene::setShadowTextureSelfShadow},
    {"setShadowTextureSettings", &zecLuaBindingScene::setShadowTextureSettings},
    {"setShadowTechnique", &zecLuaBindingScene::setShadowTechnique},
    {"setShadowTextureCasterMaterial", &zecLuaBindingScene::setShadowTextureCasterMaterial},
    {"setShadowCasterRenderBackFaces", &zecLuaBindingScene::setShadowCasterRenderBackFaces},
    {"setShadowFarDistance", &zecLuaBindingScene::setShadowFarDistance},
    {"getShadowFarDistance", &zecLuaBindingScene::getShadowFarDistance},
    {"setShadowColour", &zecLuaBindingScene::setShadowColour},
    {"getShadowColour", &zecLuaBindingScene::getShadowColour},
    {"getTimeline", &zecLuaBindingScene::getTimeline},
    {"getTimeManager", &zecLuaBindingScene::getTimeManager},
    {"getTime", &zecLuaBindingScene::getTime},
    {"getDeltaTime", &zecLuaBindingScene::getDeltaTime},
    {"getEventManager", &zecLuaBindingScene::getEventManager},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingScene> zecLuaBindingScene::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingScene::zecLuaBindingScene(moxcObject* object) : zecLuaBindingModule(dynamic_cast<moxcScene*>(object)) {}

zecLuaBindingScene* zecLuaBindingScene::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingScene, moxcScene>(L, kClass);
}

moxcScene* zecLuaBindingScene::scene() const { return dynamic_cast<moxcScene*>(object()); }

moxcScene* zecLuaBindingScene::caller(const ZE::zecLuaArguments& args, int count) const {
    moxcScene* self = scene();
    if (self == nullptr) args.raiseNullCaller();
    args.expectCount(count);
    return self;
}

int zecLuaBindingScene::setRenderTarget(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setRenderTarget");
    moxcScene* const self = caller(args, 1);
    moxcRenderTarget* target = renderTargetArgument(args, 1);
    // The camera's viewport would be made on no target.
    if (target == nullptr) args.raiseBinder();
    lua_pushnumber(L, self->setRenderTarget(target));
    return 1;
}

int zecLuaBindingScene::setCurrentCamera(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setCurrentCamera");
    moxcScene* const self = caller(args, 1);
    const zecLuaBindingCamera* binding = args.binding<zecLuaBindingCamera>(1);
    if (binding->object() != nullptr && binding->camera() == nullptr) args.raiseBinder();
    lua_pushnumber(L, self->setCurrentCamera(binding->camera()));
    return 1;
}

int zecLuaBindingScene::getCurrentCamera(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "getCurrentCamera");
    moxcScene* const self = caller(args, 0);
    ZE::zecLuaBinder<zecLuaBindingCamera>::push(L, new zecLuaBindingCamera(self->getCurrentCamera()), true);
    return 1;
}

int zecLuaBindingScene::attachRenderTarget(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "attachRenderTarget");
    caller(args, 1);
    renderTargetArgument(args, 1);
    return 0;
}

int zecLuaBindingScene::detachRenderTarget(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "detachRenderTarget");
    caller(args, 1);
    renderTargetArgument(args, 1);
    lua_pushnumber(L, -3);
    return 1;
}

int zecLuaBindingScene::play(lua_State* L) {
    caller(ZE::zecLuaArguments(L, kClass, "play"), 0)->play();
    return 0;
}

int zecLuaBindingScene::pause(lua_State* L) {
    caller(ZE::zecLuaArguments(L, kClass, "pause"), 0)->pause();
    return 0;
}

int zecLuaBindingScene::stop(lua_State* L) {
    caller(ZE::zecLuaArguments(L, kClass, "stop"), 0)->stop();
    return 0;
}

int zecLuaBindingScene::isPlaying(lua_State* L) {
    lua_pushboolean(L, caller(ZE::zecLuaArguments(L, kClass, "isPlaying"), 0)->isPlaying());
    return 1;
}

int zecLuaBindingScene::isPaused(lua_State* L) {
    lua_pushboolean(L, caller(ZE::zecLuaArguments(L, kClass, "isPaused"), 0)->isPaused());
    return 1;
}

int zecLuaBindingScene::getMainViewport(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getMainViewport"), 0);
    ZE::zecLuaBinder<zecLuaBindingViewport>::push(L, new zecLuaBindingViewport(self->getMainViewport()), true);
    return 1;
}

int zecLuaBindingScene::getMainView(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getMainView"), 0);
    ZE::zecLuaBinder<zecLuaBindingRenderTarget>::push(L, new zecLuaBindingRenderTarget(self->getRenderTarget()),
                                                      true);
    return 1;
}

int zecLuaBindingScene::setAmbientLight(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setAmbientLight");
    moxcScene* const self = caller(args, 1);
    if (!lua_isuserdata(L, 1)) luaL_error(L, "Invalid parameter in Scene:setAmbientLight");
    const zecLuaBindingVector3* colour = args.binding<zecLuaBindingVector3>(1);
    lua_pushnumber(L, self->setAmbientLight(colour->x, colour->y, colour->z));
    return 1;
}

int zecLuaBindingScene::setShadowTextureSelfShadow(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowTextureSelfShadow");
    caller(args, 1)->setShadowTextureSelfShadow(args.boolean(1));
    return 0;
}

int zecLuaBindingScene::setShadowTextureSettings(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowTextureSettings");
    moxcScene* const self = caller(args, 3);
    // Sizes are kept modulo 65536, as unsigned 16-bit values.
    const auto size = static_cast<unsigned short>(args.truncatedInteger(1));
    const auto count = static_cast<unsigned short>(args.truncatedInteger(2));
    self->setShadowTextureSettings(size, count, args.nearestInteger(3));
    return 0;
}

int zecLuaBindingScene::setShadowTechnique(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowTechnique");
    caller(args, 1)->setShadowTechnique(args.nearestInteger(1));
    return 0;
}

int zecLuaBindingScene::setShadowTextureCasterMaterial(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowTextureCasterMaterial");
    moxcScene* const self = caller(args, 1);
    const char* name = args.string(1);
    self->setShadowTextureCasterMaterial(name);
    return 0;
}

int zecLuaBindingScene::setShadowCasterRenderBackFaces(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowCasterRenderBackFaces");
    caller(args, 1)->setShadowCasterRenderBackFaces(args.boolean(1));
    return 0;
}

int zecLuaBindingScene::setShadowFarDistance(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowFarDistance");
    caller(args, 1)->setShadowFarDistance(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingScene::getShadowFarDistance(lua_State* L) {
    lua_pushnumber(L, caller(ZE::zecLuaArguments(L, kClass, "getShadowFarDistance"), 0)->getShadowFarDistance());
    return 1;
}

int zecLuaBindingScene::setShadowColour(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "setShadowColour");
    moxcScene* const self = caller(args, 3);
    const auto red = static_cast<float>(args.number(1));
    const auto green = static_cast<float>(args.number(2));
    const auto blue = static_cast<float>(args.number(3));
    self->setShadowColour(red, green, blue);
    return 0;
}

int zecLuaBindingScene::getShadowColour(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getShadowColour"), 0);
    float red = 0, green = 0, blue = 0;
    self->getShadowColour(red, green, blue);
    lua_pushnumber(L, red);
    lua_pushnumber(L, green);
    lua_pushnumber(L, blue);
    return 3;
}

int zecLuaBindingScene::getTimeline(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getTimeline"), 0);
    ZE::zecLuaBinder<zecLuaBindingTimeline>::push(L, new zecLuaBindingTimeline(self->getMainTimeline()), true);
    return 1;
}

int zecLuaBindingScene::getTimeManager(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getTimeManager"), 0);
    ZE::zecLuaBinder<zecLuaBindingTimeManager>::push(L, new zecLuaBindingTimeManager(self->getTimeManager()), true);
    return 1;
}

int zecLuaBindingScene::getTime(lua_State* L) {
    lua_pushnumber(L, caller(ZE::zecLuaArguments(L, kClass, "getTime"), 0)->getTime());
    return 1;
}

int zecLuaBindingScene::getDeltaTime(lua_State* L) {
    lua_pushnumber(L, caller(ZE::zecLuaArguments(L, kClass, "getDeltaTime"), 0)->getDeltaTime());
    return 1;
}

int zecLuaBindingScene::getEventManager(lua_State* L) {
    moxcScene* const self = caller(ZE::zecLuaArguments(L, kClass, "getEventManager"), 0);
    ZE::zecLuaBinder<zecLuaBindingEventManager>::push(L, new zecLuaBindingEventManager(self->getEventManager()),
                                                      true);
    return 1;
}

int zecLuaBindingScene::dumpProperties(std::vector<std::string>& properties) {
    moxcScene* self = scene();
    if (self == nullptr) return -1;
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
