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
    static const ZE::zecLuaMethod<zecLuaBindingAnimation> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingAnimation> luaMetamethods[];

    explicit zecLuaBindingAnimation(moxcAnimation* animation);
    ~zecLuaBindingAnimation() override;

    // No argument: a null Animation; one bound Animation: the same animation.
    static zecLuaBindingAnimation* luaConstruct(lua_State* L);

    // The wrapped animation, null once it is gone.
    moxcAnimation* animation() const { return m_animation; }
    int dumpProperties(std::vector<std::string>& properties) override;

    // No argument: the whole animation (or a resume when paused); from [, to]: that range.
    int play(lua_State* L);
    int pause(lua_State* L);
    int stop(lua_State* L);
    int resume(lua_State* L);
    int setLoop(lua_State* L);
    int getLoop(lua_State* L);
    int setWeight(lua_State* L);
    int getWeight(lua_State* L);
    int setSpeed(lua_State* L);
    int getSpeed(lua_State* L);
    int setDuration(lua_State* L);
    int getDuration(lua_State* L);
    int setStep(lua_State* L);
    int getStep(lua_State* L);
    int setTimePosition(lua_State* L);
    int getTimePosition(lua_State* L);
    int setLength(lua_State* L);
    int getLength(lua_State* L);
    int getName(lua_State* L);
    int isNull(lua_State* L);
    int isPaused(lua_State* L);
    int isPlaying(lua_State* L);
    int hasEnded(lua_State* L);

private:
    void animationDestroyed(moxcAnimation* animation) override;
    // The animation, or raises a null caller, then an argument count other than `count`.
    moxcAnimation* checked(lua_State* L, const char* method, int count) const;
    // The number argument of a one-argument setter, the checks of `checked` first.
    moxcAnimation* checkedWithNumber(lua_State* L, const char* method, lua_Number* value) const;

    moxcAnimation* m_animation;
};

}  // namespace MOX
