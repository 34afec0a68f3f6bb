#pragma once
// The script class "Particles" of a particle object: start, stop, pause and
// resume, whether it plays, and the name of the particle-system template it is
// built from. Everything a 3D object offers but its animations comes from
// Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcParticles;

class zecLuaBindingParticles : public zecLuaBindingObject3D {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingParticles, moxcParticles, particles);
};

}  // namespace MOX
