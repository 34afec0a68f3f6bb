#pragma once
// The script-side view of an event manager, the class "EventManager": named
// events registered, looked up and posted, and scripts attached to them. The
// binding owns nothing; one around a scene's manager becomes null when the
// scene goes.

#include <lua.hpp>

#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaSceneWatch.h"

namespace MOX {

class moxcEventManager;
class moxcScript;

class zecLuaBindingEventManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;
    static const ZE::zecLuaMethod<zecLuaBindingEventManager> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingEventManager> luaMetamethods[];

    explicit zecLuaBindingEventManager(moxcEventManager* manager);
    ~zecLuaBindingEventManager() override;

    // Scripts get event managers from getters only: always raises.
    static zecLuaBindingEventManager* luaConstruct(lua_State* L);

    moxcEventManager* manager() const { return m_manager; }
    int dumpProperties(std::vector<std::string>& properties) override;

    int registerEvent(lua_State* L);
    int isRegisteredEvent(lua_State* L);
    int getEventID(lua_State* L);
    int getEvent(lua_State* L);
    int fireEvent(lua_State* L);
    int listenEvent(lua_State* L);
    int monitorEvent(lua_State* L);
    int stopMonitoringEvent(lua_State* L);

private:
    // Raises a null caller, then an argument count other than `count`.
    void checkCall(lua_State* L, const char* method, int count) const;
    // The name argument at index 1, or raises.
    const char* nameArgument(lua_State* L, const char* method) const;
    // The script of the second argument: a bound Object wrapping a script, or raises.
    moxcScript* scriptArgument(lua_State* L, const char* method) const;
    // The event at index 1 as an id (numbers first) or a name, or raises.
    bool eventArgument(lua_State* L, const char* method, int& id, const char*& name) const;

    moxcEventManager* m_manager;
    zecLuaSceneWatch<moxcEventManager>* m_watch = nullptr;  // owned by the scene's listener map
};

}  // namespace MOX
