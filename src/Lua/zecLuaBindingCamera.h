#pragma once
// The script class "Camera" of a scene camera: field of view, clip distances
// and aspect ratio, the camera model (the intrinsics of the real video camera)
// and whether the projection follows it, and three moves around the camera's
// orbit centre (trackball, pan, travelling). Everything a 3D object offers
// comes from Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcCamera;

class zecLuaBindingCamera : public zecLuaBindingObject3D {
public:
    static const ZE::zecLuaClass luaClass;

    zecLuaBindingCamera() = default;
    explicit zecLuaBindingCamera(moxcCamera* camera);

    // No argument: a null Camera; one bound object: the same engine object,
    // which must be a camera (or none).
    static zecLuaBindingCamera* luaConstruct(lua_State* L);

    moxcCamera* camera() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setFOVy(lua_State* L, const ZE::zecLuaArguments& args);
    int setNearClip(lua_State* L, const ZE::zecLuaArguments& args);
    int setFarClip(lua_State* L, const ZE::zecLuaArguments& args);
    int setAspectRatio(lua_State* L, const ZE::zecLuaArguments& args);
    // x1, y1, x2, y2 normalised (-1..1, y up), or the same in pixels of a
    // width x height window (origin top left, y down).
    int trackballMove(lua_State* L, const ZE::zecLuaArguments& args);
    int panMove(lua_State* L, const ZE::zecLuaArguments& args);
    // factor [, minimum = 0.001]
    int travellingMove(lua_State* L, const ZE::zecLuaArguments& args);
    int applyCameraModel(lua_State* L, const ZE::zecLuaArguments& args);
    // model, width, height, px, py, fx, fy, a1, a2, p1, p2, dedistortion
    int setCameraModel(lua_State* L, const ZE::zecLuaArguments& args);
    // The twelve values setCameraModel takes.
    int getCameraModel(lua_State* L, const ZE::zecLuaArguments& args);
    // path (relative to the running script) [, apply = true]; 0, or -1 when
    // the file cannot be read or holds no camera model.
    int loadCameraModel(lua_State* L, const ZE::zecLuaArguments& args);
};

}  // namespace MOX
