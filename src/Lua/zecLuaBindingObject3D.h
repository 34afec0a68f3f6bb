#pragma once
// The script class "Object3D" of every scenario object with a scene node:
// visibility, render group, hierarchy, transforms in the space of the world,
// of the parent or of any other object, space conversions, aiming and
// automatic tracking. Vectors and quaternions mostly come back through
// Vector3 and Quaternion arguments that the method overwrites.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcObject3D;

class zecLuaBindingObject3D : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingObject3D, moxcObject3D, object3D);
};

}  // namespace MOX
