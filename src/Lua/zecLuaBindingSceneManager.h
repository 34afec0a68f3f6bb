#pragma once
// The root of the bindings of a manager a scene owns (its event or time
// manager): the binding owns nothing and becomes null when the scene goes.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaBindingNull.h"
#include "src/Lua/zecLuaSceneWatch.h"

namespace MOX {

template <class M>
class zecLuaBindingSceneManager : public ZE::zecLuaBindingNull {
public:
    // The wrapped manager, null once its scene is gone.
    M* manager() const { return m_manager; }

protected:
    explicit zecLuaBindingSceneManager(M* manager) : m_manager(manager) {
        zecLuaSceneWatch<M>::start(m_manager != nullptr ? m_manager->getScene() : nullptr, &m_manager, &m_watch);
    }
    ~zecLuaBindingSceneManager() override { zecLuaSceneWatch<M>::stop(m_watch); }

private:
    M* m_manager;
    zecLuaSceneWatch<M>* m_watch = nullptr;  // owned by the scene's listener map
};

}  // namespace MOX

// The declarations of a binding class B of a scene's manager of class M, in
// the class: its Lua class, the constructor around a manager (null: a null
// binding), the Lua constructor and the property listing.
#define MOX_LUA_SCENE_MANAGER_BINDING(B, M)   \
    static const ZE::zecLuaClass luaClass; \
    explicit B(M* manager);                \
    static B* luaConstruct(lua_State* L);  \
    int dumpProperties(std::vector<std::string>& properties) override
