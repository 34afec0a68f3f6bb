#pragma once
// The script-side view of the component channel, the class "ComponentInterface":
// the commands a host application queued for the scripts, and calls to named
// functions of that host. It wraps the process-wide holder, not its manager: in
// the player the holder has no manager, no command arrives and every call
// answers false.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"

namespace MOX {

struct moxsComponentChannel;

class zecLuaBindingComponentInterface : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingComponentInterface(moxsComponentChannel* holder) : m_holder(holder) {}

    // Scripts get the interface from getComponentInterface only: always raises.
    static zecLuaBindingComponentInterface* luaConstruct(lua_State* L);

    moxsComponentChannel* holder() const { return m_holder; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxsComponentChannel* m_holder;
};

}  // namespace MOX
