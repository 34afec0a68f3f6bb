#pragma once
// The script-side view of a scene's timeline, the class "Timeline": scripts
// scheduled at a time, after a delay, or triggered for this or the next pass.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcScript;
class moxcTimeline;

class zecLuaBindingTimeline : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;
    static const ZE::zecLuaMethod<zecLuaBindingTimeline> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingTimeline> luaMetamethods[];

    zecLuaBindingTimeline() = default;
    explicit zecLuaBindingTimeline(moxcTimeline* timeline);

    // No argument: a null Timeline; one bound Object wrapping a timeline: a Timeline around it.
    static zecLuaBindingTimeline* luaConstruct(lua_State* L);

    // The wrapped timeline, null once it is gone.
    moxcTimeline* timeline() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int scheduleScript(lua_State* L);
    int triggerScript(lua_State* L);
    int delayScript(lua_State* L);
    int getTime(lua_State* L);
    int getDeltaTime(lua_State* L);

private:
    // The timeline, or raises a null caller, then an argument count outside [least, most].
    moxcTimeline* checkedTimeline(lua_State* L, const char* method, int least, int most) const;
    // The script of the first argument, or raises.
    moxcScript* scriptArgument(lua_State* L, const char* method) const;
};

}  // namespace MOX
