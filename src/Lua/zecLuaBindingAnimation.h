#pragma once
// The script-side view of one animation of a scenario object, the class
// "Animation". The binding never owns its animation (the entity or scene-file
// instance does); it listens to it and becomes a null binding (every method
// but isNull refused) when the animation is destroyed.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBinder.h"
#include "src/Objects/moxAnimation.h"

namespace MOX {

class zecLuaBindingAnimation : public ZE::zecLuaBindingNull, private moxcAnimation::DestroyListener {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingAnimation(moxcAnimation* animation);
    ~zecLuaBindingAnimation() override;

    // No argument: a null Animation; one bound Animation: the same animation.
    static zecLuaBindingAnimation* luaConstruct(lua_State* L);

    // The wrapped animation, null once it is gone.
    moxcAnimation* animation() const { return m_animation; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    void animationDestroyed(moxcAnimation* animation) override;

    moxcAnimation* m_animation;
};

}  // namespace MOX
