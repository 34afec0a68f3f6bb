#pragma once
// The script class "Text2D" of a 2D text over the picture: its UTF-8 caption,
// font, character height and space width, colours (one, or top and bottom for
// a gradient), alignment, place and size in the text's metrics units,
// visibility and visibility mask. Everything an object offers comes from Object.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcText2D;

class zecLuaBindingText2D : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingText2D, moxcText2D, text2D);
};

}  // namespace MOX
