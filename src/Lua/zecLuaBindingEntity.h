#pragma once
// The script class "Entity" of a mesh entity: its mesh, its animations played
// by name, the materials of the whole entity or of one sub-entity, shadow
// casting, the bounding box and the sub-entities' custom shader parameters.
// Everything a 3D object offers comes from Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcEntity;

class zecLuaBindingEntity : public zecLuaBindingObject3D {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingEntity, moxcEntity, entity);
};

}  // namespace MOX
