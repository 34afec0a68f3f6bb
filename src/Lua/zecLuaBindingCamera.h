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
    MOX_LUA_OBJECT_BINDING(zecLuaBindingCamera, moxcCamera, camera);
};

}  // namespace MOX
