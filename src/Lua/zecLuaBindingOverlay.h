#pragma once
// The script class "Overlay" of an Ogre overlay from an overlay script: which
// overlay it shows (or a private copy), its z-order, visibility and visibility
// mask, its scroll in overlay units or in pixels of a viewport, its rotation
// and scale. Everything an object offers comes from Object, but setResource,
// which takes the overlay's name as well.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcOverlay;

class zecLuaBindingOverlay : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingOverlay, moxcOverlay, overlay);
};

}  // namespace MOX
