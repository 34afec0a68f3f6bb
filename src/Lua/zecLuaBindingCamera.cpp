#include "src/Lua/zecLuaBindingCamera.h"

#include <cstdio>

#include "Coeur/Base/zeResult.h"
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

const ZE::zecLuaMethod kMethods[] = {
    {"setFOVy", ZE::luaMethod<&zecLuaBindingCamera::setFOVy>},
    {"getFOVy", ZE::luaGetter<&zecLuaBindingCamera::camera, &moxcCamera::getFOVy>},
    {"setNearClip", ZE::luaMethod<&zecLuaBindingCamera::setNearClip>},
    {"getNearClip", ZE::luaGetter<&zecLuaBindingCamera::camera, &moxcCamera::getNearClip>},
    {"setFarClip", ZE::luaMethod<&zecLuaBindingCamera::setFarClip>},
    {"getFarClip", ZE::luaGetter<&zecLuaBindingCamera::camera, &moxcCamera::getFarClip>},
    {"setAspectRatio", ZE::luaMethod<&zecLuaBindingCamera::setAspectRatio>},
    {"getAspectRatio", ZE::luaGetter<&zecLuaBindingCamera::camera, &moxcCamera::getAspectRatio>},
    {"trackballMove", ZE::luaMethod<&zecLuaBindingCamera::trackballMove>},
    {"panMove", ZE::luaMethod<&zecLuaBindingCamera::panMove>},
    {"travellingMove", ZE::luaMethod<&zecLuaBindingCamera::travellingMove>},
    {"applyCameraModel", ZE::luaMethod<&zecLuaBindingCamera::applyCameraModel>},
    {"isUsingCameraModel", ZE::luaGetter<&zecLuaBindingCamera::camera, &moxcCamera::isUsingCameraModel>},
    {"setCameraModel", ZE::luaMethod<&zecLuaBindingCamera::setCameraModel>},
    {"getCameraModel", ZE::luaMethod<&zecLuaBindingCamera::getCameraModel>},
    {"loadCameraModel", ZE::luaMethod<&zecLuaBindingCamera::loadCameraModel>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingCamera::luaClass = {kClass, &zecLuaBindingObject3D::luaClass, kMethods};

zecLuaBindingCamera::zecLuaBindingCamera(moxcCamera* camera) : zecLuaBindingObject3D(camera) {}

moxcCamera* zecLuaBindingCamera::camera() const { return dynamic_cast<moxcCamera*>(object()); }

zecLuaBindingCamera* zecLuaBindingCamera::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingCamera, moxcCamera>(L, kClass);
}

int zecLuaBindingCamera::setFOVy(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1);
    self->setFOVy(args.number(1));
    return 0;
}

int zecLuaBindingCamera::setNearClip(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1);
    self->setNearClip(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::setFarClip(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1);
    self->setFarClip(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::setAspectRatio(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1);
    self->setAspectRatio(static_cast<float>(args.number(1)));
    return 0;
}

int zecLuaBindingCamera::trackballMove(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera());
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

int zecLuaBindingCamera::panMove(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 2);
    const float dx = static_cast<float>(args.number(1));
    const float dy = static_cast<float>(args.number(2));
    self->panMove(dx, dy);
    return 0;
}

int zecLuaBindingCamera::travellingMove(lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1, 2);
    const float factor = static_cast<float>(args.number(1));
    const float minimum = static_cast<float>(args.optionalNumber(2, 0.001));
    self->travellingMove(minimum, factor);
    return 0;
}

int zecLuaBindingCamera::applyCameraModel(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1);
    lua_pushnumber(L, self->setModelProjection(args.boolean(1)));
    return 1;
}

int zecLuaBindingCamera::setCameraModel(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 12);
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

int zecLuaBindingCamera::getCameraModel(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 0);
    const ZE::zesCameraBaseParameters& model = self->getCameraModel()->parameters();
    const double numbers[] = {double(model.model), double(model.width), double(model.height),
                              model.px, model.py, model.fx, model.fy, model.a1, model.a2, model.p1, model.p2};
    for (double number : numbers) lua_pushnumber(L, number);
    lua_pushboolean(L, model.dedistortion);
    return 12;
}

int zecLuaBindingCamera::loadCameraModel(lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const self = args.caller(camera(), 1, 2);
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
    if (self == nullptr) return ZE::ZE_FAILED;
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
