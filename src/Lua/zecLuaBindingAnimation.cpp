/*
 * Lets scripts drive a moxcAnimation through a method table whose entries fetch the animation from
 * the binding on each call. A binding registers itself as a destroy listener when it is made
 * around an animation, and its pointer is cleared when that animation goes, so later calls and the
 * destructor see null instead of a dangling pointer. Constructing from another binding shares the
 * animation but registers a separate listener.
 */
#include "src/Lua/zecLuaBindingAnimation.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"

namespace MOX {

namespace {

const char kClass[] = "Animation";

// No argument: the whole animation (or a resume when paused); from [, to]: that range.
int play(zecLuaBindingAnimation& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcAnimation* const animation = args.caller(self.animation(), 0, 2);
    // lua_isnumber also accepts strings that convert to numbers, so "2.5" passes and lua_tonumber
    // reads it as 2.5 below.
    for (int index = 1; index <= args.count(); ++index)
        if (!lua_isnumber(L, index)) luaL_error(L, "parameter %d invalid in Animation:play. Must be a number", index);
    int result;
    // play(2, 5) becomes playRange(2, 5), and play(2) becomes playRange(2, -1.0).
    if (args.count() == 0)
        result = animation->play();
    else
        result = animation->playRange(lua_tonumber(L, 1), args.has(2) ? lua_tonumber(L, 2) : -1.0);
    lua_pushnumber(L, result);
    return 1;
}

constexpr auto kHeld = &zecLuaBindingAnimation::animation;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(play),
    ZE_LUA_GETTERS(kHeld, moxcAnimation, pause, stop, resume),
    ZE_LUA_SET_GET(kHeld, moxcAnimation, Loop, Weight, Speed, Duration, Step, TimePosition, Length),
    ZE_LUA_GETTERS(kHeld, moxcAnimation, getName),
    {"isNull", ZE::luaIsNull<kHeld>},
    ZE_LUA_GETTERS(kHeld, moxcAnimation, isPaused, isPlaying, hasEnded),
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingAnimation::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingAnimation::zecLuaBindingAnimation(moxcAnimation* animation) : m_animation(animation) {
    if (m_animation != nullptr) m_animation->addDestroyListener(this);
}

// After animationDestroyed has run the pointer is null, so the listener is not removed from an
// animation that is already gone.
zecLuaBindingAnimation::~zecLuaBindingAnimation() {
    if (m_animation != nullptr) m_animation->removeDestroyListener(this);
}

void zecLuaBindingAnimation::animationDestroyed(moxcAnimation* animation) {
    if (animation == m_animation) m_animation = nullptr;
}

zecLuaBindingAnimation* zecLuaBindingAnimation::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "Animation (constructor)");
    if (args.count() == 0) return new zecLuaBindingAnimation(nullptr);
    args.expectCount(1);
    // The check may raise: it runs before the allocation.
    moxcAnimation* animation = args.binding<zecLuaBindingAnimation>(1)->m_animation;
    return new zecLuaBindingAnimation(animation);
}

// A null binding returns ZE_FAILED and leaves the list untouched.
int zecLuaBindingAnimation::dumpProperties(std::vector<std::string>& properties) {
    if (m_animation == nullptr) return ZE::ZE_FAILED;
    const moxcAnimation& animation = *m_animation;
    properties.emplace_back("[Animation]");
    appendPropertyPair(properties, "name", animation.getName());
    const std::pair<const char*, bool> flags[] = {{"isPaused", animation.isPaused()},
                                                  {"isPlaying", animation.isPlaying()},
                                                  {"hasEnded", animation.hasEnded()},
                                                  {"loop", animation.getLoop()}};
    for (const auto& flag : flags) appendBooleanPair(properties, flag.first, flag.second);
    const std::pair<const char*, double> values[] = {{"weight", animation.getWeight()},
                                                     {"speed", animation.getSpeed()},
                                                     {"duration", animation.getDuration()},
                                                     {"step", animation.getStep()},
                                                     {"time position", animation.getTimePosition()},
                                                     {"length", animation.getLength()}};
    for (const auto& value : values) appendFormattedPair(properties, value.first, "%f", value.second);
    // Counts the pairs, not the "[Animation]" heading: 1 name + 4 flags + 6 values = 11. Adding or
    // dropping a pair means changing this number too.
    return 11;
}

}  // namespace MOX
