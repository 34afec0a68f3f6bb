#pragma once
// The script class "DOZPluginManager": scripts start tracking instances, steer
// them and read each target's pose and state in the scene's axes. A binding
// reaches the plug-in object through its link, so that it answers the
// null-caller error once that object is gone.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/ScriptPlugins/moxScriptPluginFrame.h"

namespace MOX {

class moxcDOZPluginManager;

class zecLuaBindingDOZPluginManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingDOZPluginManager(const moxcScriptPluginModule<moxcDOZPluginManager>& module);
    // A binding of the running plug-in.
    static zecLuaBindingDOZPluginManager* luaConstruct(lua_State* L);

    moxcDOZPluginManager* plugin() const { return m_link.get(); }
    // Appends "[DOZPluginManager]"; -1 once the plug-in is gone.
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcScriptPluginLink<moxcDOZPluginManager> m_link;
};

// The global getDOZPluginManager(): a new DOZPluginManager object.
int getDOZPluginManager(lua_State* L);

}  // namespace MOX
