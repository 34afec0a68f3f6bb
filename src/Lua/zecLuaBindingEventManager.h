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

class zecLuaBindingEventManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingEventManager(moxcEventManager* manager);
    ~zecLuaBindingEventManager() override;

    // Scripts get event managers from getters only: always raises.
    static zecLuaBindingEventManager* luaConstruct(lua_State* L);

    moxcEventManager* manager() const { return m_manager; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcEventManager* m_manager;
    zecLuaSceneWatch<moxcEventManager>* m_watch = nullptr;  // owned by the scene's listener map
};

}  // namespace MOX
