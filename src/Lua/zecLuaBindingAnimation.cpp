#include "src/Lua/zecLuaBindingAnimation.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {
const char kClass[] = "Animation";

const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

const ZE::zecLuaMethod kMethods[] = {
    {"play", ZE::luaMethod<&zecLuaBindingAnimation::play>},
    {"pause", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::pause>},
    {"stop", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::stop>},
    {"resume", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::resume>},
    {"setLoop", ZE::luaMethod<&zecLuaBindingAnimation::setLoop>},
    {"getLoop", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getLoop>},
    {"setWeight", ZE::luaMethod<&zecLuaBindingAnimation::setWeight>},
    {"getWeight", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getWeight>},
    {"setSpeed", ZE::luaMethod<&zecLuaBindingAnimation::setSpeed>},
    {"getSpeed", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getSpeed>},
    {"setDuration", ZE::luaMethod<&zecLuaBindingAnimation::setDuration>},
    {"getDuration", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getDuration>},
    {"setStep", ZE::luaMethod<&zecLuaBindingAnimation::setStep>},
    {"getStep", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getStep>},
    {"setTimePosition", ZE::luaMethod<&zecLuaBindingAnimation::setTimePosition>},
    {"getTimePosition", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getTimePosition>},
    {"setLength", ZE::luaMethod<&zecLuaBindingAnimation::setLength>},
    {"getLength", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getLength>},
    {"getName", ZE::luaMethod<&zecLuaBindingAnimation::getName>},
    {"isNull", ZE::luaMethod<&zecLuaBindingAnimation::isNull>},
    {"isPaused", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::isPaused>},
    {"isPlaying", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::isPlaying>},
    {"hasEnded", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::hasEnded>},
    {nullptr, nullptr},
};

const ZE::zecLuaClass zecLuaBindingAnimation::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingAnimation::zecLuaBindingAnimation(moxcAnimation* animation) : m_animation(animation) {
    if (m_animation != nullptr) m_animation->addDestroyListener(this);
}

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

int zecLuaBindingAnimation::play(lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 0, 2);
    for (int index = 1; index <= args.count(); ++index)
        if (!lua_isnumber(L, index)) luaL_error(L, "parameter %d invalid in Animation:play. Must be a number", index);
    int result;
    if (args.count() == 0)
        result = m_animation->play();
    else
        result = m_animation->playRange(lua_tonumber(L, 1), args.has(2) ? lua_tonumber(L, 2) : -1.0);
    lua_pushnumber(L, result);
    return 1;
}

int zecLuaBindingAnimation::setLoop(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setLoop(args.boolean(1));
    return 0;
}

int zecLuaBindingAnimation::setWeight(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setWeight(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::setSpeed(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setSpeed(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::setDuration(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setDuration(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::setStep(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setStep(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::setTimePosition(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setTimePosition(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::setLength(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(m_animation, 1)->setLength(args.number(1));
    return 0;
}

int zecLuaBindingAnimation::getName(lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushstring(L, args.caller(m_animation, 0)->getName().c_str());
    return 1;
}

int zecLuaBindingAnimation::isNull(lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    lua_pushboolean(L, m_animation == nullptr);
    return 1;
}

int zecLuaBindingAnimation::dumpProperties(std::vector<std::string>& properties) {
    if (m_animation == nullptr) return ZE::ZE_FAILED;
    const moxcAnimation& animation = *m_animation;
    properties.emplace_back("[Animation]");
    properties.emplace_back("name");
    properties.push_back(animation.getName());
    const std::pair<const char*, bool> flags[] = {{"isPaused", animation.isPaused()},
                                                  {"isPlaying", animation.isPlaying()},
                                                  {"hasEnded", animation.hasEnded()},
                                                  {"loop", animation.getLoop()}};
    for (const auto& flag : flags) {
        properties.emplace_back(flag.first);
        properties.emplace_back(boolText(flag.second));
    }
    const std::pair<const char*, double> values[] = {{"weight", animation.getWeight()},
                                                     {"speed", animation.getSpeed()},
                                                     {"duration", animation.getDuration()},
                                                     {"step", animation.getStep()},
                                                     {"time position", animation.getTimePosition()},
                                                     {"length", animation.getLength()}};
    for (const auto& value : values) {
        std::string text;
        ZE::formatString(text, "%f", value.second);
        properties.emplace_back(value.first);
        properties.push_back(text);
    }
    return 11;
}

}  // namespace MOX
