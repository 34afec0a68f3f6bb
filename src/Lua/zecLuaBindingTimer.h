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

    zecLuaBindingTimer(moxcTimer* timer, bool owned);
    ~zecLuaBindingTimer() override;

    // No argument: a new timer of its own (null when none can be made); one
    // bound Object wrapping a timer: a Timer around it.
    static zecLuaBindingTimer* luaConstruct(lua_State* L);

    // The wrapped timer, null once it is gone.
    moxcTimer* timer() const;
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    bool m_owned;
};

}  // namespace MOX
