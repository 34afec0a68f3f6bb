#pragma once
// The script class "VideoCapture" of a video capture object: opening and
// closing its camera or video file, playback, timing, the sender fed with its
// frames, the recording of its source and the picture of its current frame.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcVideoCapture;

class zecLuaBindingVideoCapture : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingVideoCapture, moxcVideoCapture, capture);
};

}  // namespace MOX
