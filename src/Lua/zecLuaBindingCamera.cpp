#include "src/Lua/zecLuaBindingCamera.h"

#include <cstdio>

#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxCamera.h"

namespace MOX {

namespace {

const char kClass[] = "Camera";

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

}  // namespace

const ZE::zecLuaClass zecLuaBindingCamera::luaClass = {kClass, &zecLuaBindingObject3D::luaClass};

const ZE::zecLuaMethod<zecLuaBindingCamera> zecLuaBindingCamera::luaMethods[] = {
    {"setName", &zecLuaBindingCamera::setName},
    {"getName", &zecLuaBindingCamera::getName},
    {"getClassID", &zecLuaBindingCamera::getClassID},
    {"attachScript", &zecLuaBindingCamera::attachScript},
    {"attachLuaScriptFromFile", &zecLuaBindingCamera::attachLuaScriptFromFile},
    {"setResource", &zecLuaBindingCamera::setResource},
    {"getScript", &zecLuaBindingCamera::getScript},
    {"getScriptCount", &zecLuaBindingCamera::getScriptCount},
    {"getAnimationCount", &zecLuaBindingCamera::getAnimationCount},
    {"getAnimation", &zecLuaBindingCamera::getAnimation},
    {"playAnimation", &zecLuaBindingCamera::playAnimation},
    {"stopAnimation", &zecLuaBindingCamera::stopAnimation},
    // The Object entry and the Object3D entry below reach the same function.
    {"attachTo", &zecLuaBindingCamera::attachTo},
    {"getModule", &zecLuaBindingCamera::getModule},
    {"getScene", &zecLuaBindingCamera::getScene},
    {"isNull", &zecLuaBindingCamera::isNull},
    {"setRenderGroup", &zecLuaBindingCamera::setRenderGroup},
    {"getRenderGroup", &zecLuaBindingCamera::getRenderGroup},
    {"getVisible", &zecLuaBindingCamera::getVisible},
    {"setVisible", &zecLuaBindingCamera::setVisible},
    {"getInheritedVisible", &zecLuaBindingCamera::getInheritedVisible},
    {"getVisibilityMask", &zecLuaBindingCamera::getVisibilityMask},
    {"setVisibilityMask", &zecLuaBindingCamera::setVisibilityMask},
    {"isInViewFrustum", &zecLuaBindingCamera::isInViewFrustum},
    {"isPickable", &zecLuaBindingCamera::isPickable},
    {"getChildrenCount", &zecLuaBindingCamera::getChildrenCount},
    {"getChild", &zecLuaBindingCamera::getChild},
    {"getParent", &zecLuaBindingCamera::getParent},
    {"addChild", &zecLuaBindingCamera::addChild},
    {"attachTo", &zecLuaBindingCamera::attachTo},
    {"forceUpdate", &zecLuaBindingCamera::forceUpdate},
    {"getPositionXYZ", &zecLuaBindingCamera::getPositionXYZ},
    {"getPosition", &zecLuaBindingCamera::getPosition},
    {"setPosition", &zecLuaBindingCamera::setPosition},
    {"translate", &zecLuaBindingCamera::translate},
    {"setOrientationEuler", &zecLuaBindingCamera::setOrientationEuler},
    {"setOrientation", &zecLuaBindingCamera::setOrientation},
    {"getOrientationEuler", &zecLuaBindingCamera::getOrientationEuler},
    {"getOrientation", &zecLuaBindingCamera::getOrientation},
    {"getPose", &zecLuaBindingCamera::getPose},
    {"setPose", &zecLuaBindingCamera::setPose},
    {"rotate", &zecLuaBindingCamera::rotate},
    {"roll", &zecLuaBindingCamera::roll},
    {"pitch", &zecLuaBindingCamera::pitch},
    {"yaw", &zecLuaBindingCamera::yaw},
    {"rotateAround", &zecLuaBindingCamera::rotateAround},
    {"getScale", &zecLuaBindingCamera::getScale},
    {"setScale", &zecLuaBindingCamera::setScale},
    {"lookAt", &zecLuaBindingCamera::lookAt},
    {"setDirection", &zecLuaBindingCamera::setDirection},
    {"transform", &zecLuaBindingCamera::transform},
    {"inverseTransform", &zecLuaBindingCamera::inverseTransform},
    {"transformVector", &zecLuaBindingCamera::transformVector},
    {"inverseTransformVector", &zecLuaBindingCamera::inverseTransformVector},
    {"getCenter", &zecLuaBindingCamera::getCenter},
    {"getXAxis", &zecLuaBindingCamera::getXAxis},
    {"getYAxis", &zecLuaBindingCamera::getYAxis},
    {"getZAxis", &zecLuaBindingCamera::getZAxis},
    {"startAutoTracking", &zecLuaBindingCamera::startAutoTracking},
    {"stopAutoTracking", &zecLuaBindingCamera::stopAutoTracking},
    {"getAutoTrackObject", &zecLuaBindingCamera::getAutoTrackObject},
    {"getAutoTrackDirection", &zecLuaBindingCamera::getAutoTrackDirection},
    {"getAutoTrackOffset", &zecLuaBindingCamera::getAutoTrackOffset},
    {"setFOVy", &zecLuaBindingCamera::setFOVy},
    {"getFOVy", &zecLuaBindingCamera::getFOVy},
    {"setNearClip", &zecLuaBindingCamera::setNearClip},
    {"getNearClip", &zecLuaBindingCamera::getNearClip},
    {"setFarClip", &zecLuaBindingCamera::setFarClip},
    {"getFarClip", &zecLuaBindingCamera::getFarClip},
    {"setAspectRatio", &zecLuaBindingCamera::setAspectRatio},
    {"getAspectRatio", &zecLuaBindingCamera::getAspectRatio},
    {"trackballMove", &zecLuaBindingCamera::trackballMove},
    {"panMove", &zecLuaBindingCamera::panMove},
    {"travellingMove", &zecLuaBindingCamera::travellingMove},
    {"applyCameraModel", &zecLuaBindingCamera::applyCameraModel},
    {"isUsingCameraModel", &zecLuaBindingCamera::isUsingCameraModel},
    {"setCameraModel", &zecLuaBindingCamera::setCameraModel},
    {"getCameraModel", &zecLuaBindingCamera::getCameraModel},
    {"loadCameraModel", &zecLuaBindingCamera::loadCameraModel},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingCamera> zecLuaBindingCamera::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingCamera::zecLuaBindingCamera(moxcCamera* camera) : zecLuaBindingObject3D(camera) {}

moxcCamera* zecLuaBindingCamera::camera() const { return dynamic_cast<moxcCamera*>(object()); }

zecLuaBindingCamera* zecLuaBindingCamera::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingCamera, moxcCamera>(L, kClass);
}

moxcCamera* zecLuaBindingCamera::caller(lua_State* L, const char* method) const {
    moxcCamera* self = camera();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    return self;
}

int zecLuaBindingCamera::setFOVy(lua_State* L) {
    moxcCamera* const self = caller(L, "setFOVy");
    const ZE::zecLuaArguments args(L, kClass, "setFOVy");
    args.expectCount(1);
    self->setFOVy(args.number(1));
    return 0;
}

int zecLuaBindingCamera::getFOVy(lua_State* L) {
    moxcCamera* const self = caller(L, "getFOVy");
    ZE::zecLuaArguments(L, kClass, "getFOVy").expectCount(0);
    lua_pushnumber(L, self->getFOVy());
    return 1;
}

int zecLuaBindingCamera::setNearClip(lua_State* L) {
    moxcCamera* const self = caller(L, "setNearClip");
    const ZE::zecLuaArguments args(L, kClass, "setNearClip");
    args.expectCount(1);
    self->setNearClip(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::getNearClip(lua_State* L) {
    moxcCamera* const self = caller(L, "getNearClip");
    ZE::zecLuaArguments(L, kClass, "getNearClip").expectCount(0);
    lua_pushnumber(L, self->getNearClip());
    return 1;
}

int zecLuaBindingCamera::setFarClip(lua_State* L) {
    moxcCamera* const self = caller(L, "setFarClip");
    const ZE::zecLuaArguments args(L, kClass, "setFarClip");
    args.expectCount(1);
    self->setFarClip(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::getFarClip(lua_State* L) {
    moxcCamera* const self = caller(L, "getFarClip");
    ZE::zecLuaArguments(L, kClass, "getFarClip").expectCount(0);
    lua_pushnumber(L, self->getFarClip());
    return 1;
}

int zecLuaBindingCamera::setAspectRatio(lua_State* L) {
    moxcCamera* const self = caller(L, "setAspectRatio");
    const ZE::zecLuaArguments args(L, kClass, "setAspectRatio");
    args.expectCount(1);
    self->setAspectRatio(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::getAspectRatio(lua_State* L) {
    moxcCamera* const self = caller(L, "getAspectRatio");
    ZE::zecLuaArguments(L, kClass, "getAspectRatio").expectCount(0);
    lua_pushnumber(L, self->getAspectRatio());
    return 1;
}

int zecLuaBindingCamera::trackballMove(lua_State* L) {
    moxcCamera* const self = caller(L, "trackballMove");
    const ZE::zecLuaArguments args(L, kClass, "trackballMove");
    if (args.count() == 6) {
        int pixels[6];
        for (int i = 0; i < 6; ++i) pixels[i] = args.nearestInteger(i + 1);
        self->trackballMove(pixels[0], pixels[1], pixels[2], pixels[3], pixels[4], pixels[5]);
        return 0;
    }
    args.expectCount(4);
    float points[4];
    for (int i = 0; i < 4; ++i) points[i] = static_cast<float>(args.number(i + 1));
    self->trackballMove(points[0], points[1], points[2], points[3]);
    return 0;
}

int zecLuaBindingCamera::panMove(lua_State* L) {
    moxcCamera* const self = caller(L, "panMove");
    const ZE::zecLuaArguments args(L, kClass, "panMove");
    args.expectCount(2);
    const float dx = static_cast<float>(args.number(1));
    const float dy = static_cast<float>(args.number(2));
    self->panMove(dx, dy);
    return 0;
}

int zecLuaBindingCamera::travellingMove(lua_State* L) {
    moxcCamera* const self = caller(L, "travellingMove");
    const ZE::zecLuaArguments args(L, kClass, "travellingMove");
    args.expectCount(1, 2);
    const float factor = static_cast<float>(args.number(1));
    const float minimum = args.has(2) ? static_cast<float>(args.number(2)) : 0.001f;
    self->travellingMove(minimum, factor);
    return 0;
}

int zecLuaBindingCamera::applyCameraModel(lua_State* L) {
    moxcCamera* const self = caller(L, "applyCameraModel");
    const ZE::zecLuaArguments args(L, kClass, "applyCameraModel");
    args.expectCount(1);
    lua_pushnumber(L, self->setModelProjection(args.boolean(1)));
    return 1;
}

int zecLuaBindingCamera::isUsingCameraModel(lua_State* L) {
    moxcCamera* const self = caller(L, "isUsingCameraModel");
    ZE::zecLuaArguments(L, kClass, "isUsingCameraModel").expectCount(0);
    lua_pushboolean(L, self->isUsingCameraModel());
    return 1;
}

int zecLuaBindingCamera::setCameraModel(lua_State* L) {
    moxcCamera* const self = caller(L, "setCameraModel");
    const ZE::zecLuaArguments args(L, kClass, "setCameraModel");
    args.expectCount(12);
    ZE::zesCameraBaseParameters parameters;
    parameters.model = args.nearestInteger(1);
    parameters.width = args.nearestInteger(2);
    parameters.height = args.nearestInteger(3);
    double* const values[] = {&parameters.px, &parameters.py, &parameters.fx, &parameters.fy,
                              &parameters.a1, &parameters.a2, &parameters.p1, &parameters.p2};
    for (int i = 0; i < 8; ++i) *values[i] = args.number(i + 4);
    parameters.dedistortion = args.boolean(12);
    int result;
    {
        ZE::zecCameraBaseConfig model;
        model.assignCameraModel(parameters);
        result = self->setCameraModel(model);
    }
    lua_pushnumber(L, result);
    return 1;
}

int zecLuaBindingCamera::getCameraModel(lua_State* L) {
    moxcCamera* const self = caller(L, "getCameraModel");
    ZE::zecLuaArguments(L, kClass, "getCameraModel").expectCount(0);
    const ZE::zesCameraBaseParameters& model = self->getCameraModel()->parameters();
    const double numbers[] = {double(model.model), double(model.width), double(model.height),
                              model.px, model.py, model.fx, model.fy, model.a1, model.a2, model.p1, model.p2};
    for (double number : numbers) lua_pushnumber(L, number);
    lua_pushboolean(L, model.dedistortion);
    return 12;
}

int zecLuaBindingCamera::loadCameraModel(lua_State* L) {
    moxcCamera* const self = caller(L, "loadCameraModel");
    const ZE::zecLuaArguments args(L, kClass, "loadCameraModel");
    args.expectCount(1, 2);
    const char* path = args.string(1);
    const bool apply = args.optionalBoolean(2, true);
    int result;
    {
        std::wstring full;
        result = resolveScriptRelativePath(full, ZE::utf8ToWide(path));
        // A path that cannot be resolved names no file: the model stays as it is.
        if (result == 0) result = self->loadCameraModel(full, apply);
    }
    lua_pushnumber(L, result);
    return 1;
}

int zecLuaBindingCamera::dumpProperties(std::vector<std::string>& properties) {
    moxcCamera* self = camera();
    if (self == nullptr) return -1;
    properties.emplace_back("[Camera]");
    properties.emplace_back("fov y");
    properties.push_back(numberText(self->getFOVy()));
    properties.emplace_back("near clip");
    properties.push_back(numberText(self->getNearClip()));
    properties.emplace_back("far clip");
    properties.push_back(numberText(self->getFarClip()));
    properties.emplace_back("aspect ratio");
    properties.push_back(numberText(self->getAspectRatio()));
    properties.emplace_back("is using camera model");
    properties.emplace_back(self->isUsingCameraModel() ? "true" : "false");
    const int pairs = 5;
    properties.emplace_back("KELVRA_BEGIN_NODE");
    return pairs + closeBaseDump(properties, zecLuaBindingObject3D::dumpProperties(properties));
}

}  // namespace MOX
