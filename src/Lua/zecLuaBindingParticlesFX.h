#pragma once
// The script class "ParticlesFX" of a particle effect with its live Ogre
// particle system: quota, speed, fast-forward, update intervals, default
// particle size, culling, sorting, local space, and the parameters of the
// system, its emitters, affectors and renderer by their Ogre names. The
// Particles methods come from Particles.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingParticles.h"

namespace MOX {

class moxcParticlesFX;

class zecLuaBindingParticlesFX : public zecLuaBindingParticles {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingParticlesFX, moxcParticlesFX, particlesFX);
};

}  // namespace MOX
