#pragma once
// The script class "Scenette" of a scene file shown in the scenario: its
// animations listed and played by name, its nodes' transforms read into a
// Vector3 or Quaternion, the bounding box of its node, and materials given to
// its entities by name patterns. Everything a 3D object offers comes from
// Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcScenette;

class zecLuaBindingScenette : public zecLuaBindingObject3D {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingScenette, moxcScenette, scenette);
};

}  // namespace MOX
