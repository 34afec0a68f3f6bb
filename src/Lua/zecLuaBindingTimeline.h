#pragma once
// The script-side view of a scene's timeline, the class "Timeline": scripts
// scheduled at a time, after a delay, or triggered for this or the next pass.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcTimeline;

class zecLuaBindingTimeline : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingTimeline, moxcTimeline, timeline);
};

}  // namespace MOX
