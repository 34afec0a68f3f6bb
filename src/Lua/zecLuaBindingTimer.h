#pragma once
// The script-side view of a stopwatch object, the class "Timer". A Timer made
// without argument creates its own timer and deletes it with itself; one made
// around an existing timer leaves it alone.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcTimer;

class zecLuaBindingTimer : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;
    static const ZE::zecLuaMethod<zecLuaBindingTimer> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingTimer> luaMetamethods[];

    zecLuaBindingTimer(moxcTimer* timer, bool owned);
    ~zecLuaBindingTimer() override;

    // No argument: a new timer of its own (null when none can be made); one
    // bound Object wrapping a timer: a Timer around it.
    static zecLuaBindingTimer* luaConstruct(lua_State* L);

    // The wrapped timer, null once it is gone.
    moxcTimer* timer() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int start(lua_State* L);
    int stop(lua_State* L);
    int restart(lua_State* L);
    int pause(lua_State* L);
    int getTime(lua_State* L);
    int getTimeMs(lua_State* L);
    int isPaused(lua_State* L);
    int isStopped(lua_State* L);

private:
    // The timer, or raises a null caller, then an argument count other than 0.
    moxcTimer* checkedTimer(lua_State* L, const char* method) const;

    bool m_owned;
};

}  // namespace MOX
