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
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingTimeline(moxcTimeline* timeline = nullptr);

    // No argument: a null Timeline; one bound Object wrapping a timeline: a Timeline around it.
    static zecLuaBindingTimeline* luaConstruct(lua_State* L);

    // The wrapped timeline, null once it is gone.
    moxcTimeline* timeline() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
