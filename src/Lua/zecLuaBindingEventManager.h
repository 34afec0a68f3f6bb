#pragma once
// The script-side view of an event manager, the class "EventManager": named
// events registered, looked up and posted, and scripts attached to them. The
// binding owns nothing; one around a scene's manager becomes null when the
// scene goes.

#include <lua.hpp>

#include <vector>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaSceneWatch.h"

namespace MOX {

class moxcEventManager;
class moxcScript;

class zecLuaBindingEventManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingEventManager(moxcEventManager* manager);
    ~zecLuaBindingEventManager() override;

    // Scripts get event managers from getters only: always raises.
    static zecLuaBindingEventManager* luaConstruct(lua_State* L);

    moxcEventManager* manager() const { return m_manager; }
    int dumpProperties(std::vector<std::string>& properties) override;

    int registerEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int isRegisteredEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int getEventID(lua_State* L, const ZE::zecLuaArguments& args);
    int getEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int fireEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int listenEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int monitorEvent(lua_State* L, const ZE::zecLuaArguments& args);
    int stopMonitoringEvent(lua_State* L, const ZE::zecLuaArguments& args);

private:
    // The script of the second argument: a bound Object wrapping a script, or raises.
    static moxcScript* scriptArgument(const ZE::zecLuaArguments& args);
    // The event at index 1 as an id (numbers first) or a name, or raises.
    static bool eventArgument(const ZE::zecLuaArguments& args, int& id, const char*& name);

    moxcEventManager* m_manager;
    zecLuaSceneWatch<moxcEventManager>* m_watch = nullptr;  // owned by the scene's listener map
};

}  // namespace MOX
