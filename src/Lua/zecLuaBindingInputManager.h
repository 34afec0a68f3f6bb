#pragma once
// The script-side view of the input manager, the class "InputManager", made by
// the global function getInputManager only.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeInputManager.h"
#include "src/Lua/zecLuaBinder.h"

namespace MOX {

class zecLuaBindingInputManager : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingInputManager(ZE::zecInputManager* manager) : m_manager(manager) {}

    // Always raises: scripts call getInputManager.
    static zecLuaBindingInputManager* luaConstruct(lua_State* L);

    ZE::zecInputManager* manager() const { return m_manager; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    ZE::zecInputManager* m_manager;
};

}  // namespace MOX
