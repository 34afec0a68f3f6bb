#pragma once
// The script class "Light" of a scene light: switched on and off, its diffuse
// and specular colours, its kind (0 point, 1 spot, 2 directional), the spot
// cone in degrees, power, attenuation, shadow casting and the shadow-camera
// set-up. Everything a 3D object offers comes from Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcLight;

class zecLuaBindingLight : public zecLuaBindingObject3D {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingLight, moxcLight, light);
};

}  // namespace MOX
