#pragma once
// The class "WebInterface": the scripts' door to the hosting page (its command
// queue, page calls and error status, through the player's web interface) and
// to the HTTP requests of the current context's download manager.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"

namespace MOX {

class moxcWebInterface;

class zecLuaBindingWebInterface : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingWebInterface(moxcWebInterface* web) : m_web(web) {}

    // Scripts get the interface from getWebInterface only: always raises.
    static zecLuaBindingWebInterface* luaConstruct(lua_State* L);

    moxcWebInterface* web() const { return m_web; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    moxcWebInterface* m_web;
};

}  // namespace MOX
