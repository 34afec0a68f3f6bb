#pragma once
// The script class "Material" of a player material: its techniques and passes,
// each pass's colours, blending, depth, culling and lighting states, shadow
// settings, texture units with their coordinates, scrolling, scaling,
// rotation, animations, alpha operation and filtering, and the pass's shader
// programs with their constants (also constants that follow a camera's or an
// object's matrices). Trailing indices come in the order [texture unit,]
// pass, technique, each 0 when left out; a bad index is logged, not raised.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcMaterial;

class zecLuaBindingMaterial : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingMaterial, moxcMaterial, material);
};

}  // namespace MOX
