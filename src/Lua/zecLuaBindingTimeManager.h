#pragma once
// The script-side view of a scene's clock, the class "TimeManager": scene and
// system times, frame number, deltas and the master video capture. The binding
// owns nothing and becomes null when the scene goes.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaSceneWatch.h"

namespace MOX {

class moxcTimeManager;

class zecLuaBindingTimeManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingTimeManager(moxcTimeManager* manager);
    ~zecLuaBindingTimeManager() override;

    // No argument: a null TimeManager; one bound TimeManager: the same clock.
    static zecLuaBindingTimeManager* luaConstruct(lua_State* L);

    moxcTimeManager* manager() const { return m_manager; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcTimeManager* m_manager;
    zecLuaSceneWatch<moxcTimeManager>* m_watch = nullptr;  // owned by the scene's listener map
};

}  // namespace MOX
