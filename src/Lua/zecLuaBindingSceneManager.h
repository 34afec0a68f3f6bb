#pragma once
// The root of the bindings of a manager a scene owns (its event or time
// manager): the binding owns nothing and becomes null when the scene goes.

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
