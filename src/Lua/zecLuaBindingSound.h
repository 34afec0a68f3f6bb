#pragma once
// The script class "Sound" of a scenario sound: play, pause, resume and stop,
// the playing position, loop, gain, pitch, spatialisation, streaming,
// recording and the predefined effect. Everything a 3D object offers comes
// from Object3D.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcSound;

class zecLuaBindingSound : public zecLuaBindingObject3D {
public:
    // No argument: a null Sound; one bound object: the same engine object,
    // which must be a sound (or none).
    MOX_LUA_OBJECT_BINDING(zecLuaBindingSound, moxcSound, sound);
};

}  // namespace MOX
