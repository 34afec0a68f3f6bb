#include "src/Lua/zecLuaBindingCamera.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxCamera.h"

namespace MOX {

namespace {

const char kClass[] = "Camera";

// x1, y1, x2, y2 normalised (-1..1, y up), or the same in pixels of a
// width x height window (origin top left, y down).
int trackballMove(zecLuaBindingCamera& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const camera = args.caller(self.camera());
    if (args.count() == 6) {
        int pixels[6];
        for (int i = 0; i < 6; ++i) pixels[i] = args.nearestInteger(i + 1);
        camera->trackballMove(pixels[0], pixels[1], pixels[2], pixels[3], pixels[4], pixels[5]);
        return 0;
    }
    args.expectCount(4);
    float points[4];
    for (int i = 0; i < 4; ++i) points[i] = static_cast<float>(args.number(i + 1));
    camera->trackballMove(points[0], points[1], points[2], points[3]);
    return 0;
}

// factor [, minimum = 0.001]
int travellingMove(zecLuaBindingCamera& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcCamera* const camera = args.caller(self.camera(), 1, 2);
    const float factor = static_cast<float>(args.number(1));
    const float minimum = static_cast<float>(args.optionalNumber(2, 0.001));
    camera->travellingMove(minimum, factor);
    return 0;
}

// model, width, height, px, py, fx, fy, a1, a2, p1, p2, dedistortion
int setCameraModel(zecLuaBindingCamera& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const camera = args.caller(self.camera(), 12);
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
        result = camera->setCameraModel(model);
    }
    lua_pushnumber(L, result);
    return 1;
}

// The twelve values setCameraModel takes.
int getCameraModel(zecLuaBindingCamera& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const camera = args.caller(self.camera(), 0);
    const ZE::zesCameraBaseParameters& model = camera->getCameraModel()->parameters();
    const double numbers[] = {double(model.model), double(model.width), double(model.height),
                              model.px, model.py, model.fx, model.fy, model.a1, model.a2, model.p1, model.p2};
    for (double number : numbers) lua_pushnumber(L, number);
    lua_pushboolean(L, model.dedistortion);
    return 12;
}

// path (relative to the running script) [, apply = true]; 0, or -1 when
// the file cannot be read or holds no camera model.
int loadCameraModel(zecLuaBindingCamera& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcCamera* const camera = args.caller(self.camera(), 1, 2);
    const char* path = args.string(1);
    const bool apply = args.optionalBoolean(2, true);
    // A path that cannot be resolved names no file: the model stays as it is.
    lua_pushnumber(L,
                   useScriptPath(path, [&](const std::wstring& full) { return camera->loadCameraModel(full, apply); }));
    return 1;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcCamera* self, std::vector<std::string>& properties) {
    appendFormattedPair(properties, "fov y", "%f", self->getFOVy());
    appendFormattedPair(properties, "near clip", "%f", self->getNearClip());
    appendFormattedPair(properties, "far clip", "%f", self->getFarClip());
    appendFormattedPair(properties, "aspect ratio", "%f", self->getAspectRatio());
    appendBooleanPair(properties, "is using camera model", self->isUsingCameraModel());
    return 5;
}

constexpr auto kHeld = &zecLuaBindingCamera::camera;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_SET_GET(kHeld, moxcCamera, FOVy, NearClip, FarClip, AspectRatio),
    ZE_LUA_METHODS(trackballMove),
    ZE_LUA_SETTERS(kHeld, moxcCamera, panMove),
    ZE_LUA_METHODS(travellingMove),
    {"applyCameraModel", ZE::luaCall<kHeld, &moxcCamera::setModelProjection>},
    ZE_LUA_GETTERS(kHeld, moxcCamera, isUsingCameraModel),
    ZE_LUA_METHODS(setCameraModel, getCameraModel, loadCameraModel),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingCamera, moxcCamera, camera, zecLuaBindingObject3D, kMethods);

}  // namespace MOX
