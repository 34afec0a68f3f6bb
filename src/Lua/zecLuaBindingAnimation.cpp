#include "src/Lua/zecLuaBindingAnimation.h"

#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {
const char kClass[] = "Animation";

const char* boolText(bool value) { return value ? "true" : "false"; }
}  // namespace

const ZE::zecLuaClass zecLuaBindingAnimation::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass};

const ZE::zecLuaMethod<zecLuaBindingAnimation> zecLuaBindingAnimation::luaMethods[] = {
    {"play", &zecLuaBindingAnimation::play},
    {"pause", &zecLuaBindingAnimation::pause},
    {"stop", &zecLuaBindingAnimation::stop},
    {"resume", &zecLuaBindingAnimation::resume},
    {"setLoop", &zecLuaBindingAnimation::setLoop},
    {"getLoop", &zecLuaBindingAnimation::getLoop},
    {"setWeight", &zecLuaBindingAnimation::setWeight},
    {"getWeight", &zecLuaBindingAnimation::getWeight},
    {"setSpeed", &zecLuaBindingAnimation::setSpeed},
    {"getSpeed", &zecLuaBindingAnimation::getSpeed},
    {"setDuration", &zecLuaBindingAnimation::setDuration},
    {"getDuration", &zecLuaBindingAnimation::getDuration},
    {"setStep", &zecLuaBindingAnimation::setStep},
    {"getStep", &zecLuaBindingAnimation::getStep},
    {"setTimePosition", &zecLuaBindingAnimation::setTimePosition},
    {"getTimePosition", &zecLuaBindingAnimation::getTimePosition},
    {"setLength", &zecLuaBindingAnimation::setLength},
    {"getLength", &zecLuaBindingAnimation::getLength},
    {"getName", &zecLuaBindingAnimation::getName},
    {"isNull", &zecLuaBindingAnimation::isNull},
    {"isPaused", &zecLuaBindingAnimation::isPaused},
    {"isPlaying", &zecLuaBindingAnimation::isPlaying},
    {"hasEnded", &zecLuaBindingAnimation::hasEnded},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingAnimation> zecLuaBindingAnimation::luaMetamethods[] = {{nullptr, nullptr}};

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

moxcAnimation* zecLuaBindingAnimation::checked(lua_State* L, const char* method, int count) const {
    const ZE::zecLuaArguments args(L, kClass, method);
    if (m_animation == nullptr) args.raiseNullCaller();
    args.expectCount(count);
    return m_animation;
}

moxcAnimation* zecLuaBindingAnimation::checkedWithNumber(lua_State* L, const char* method, lua_Number* value) const {
    moxcAnimation* animation = checked(L, method, 1);
    *value = ZE::zecLuaArguments(L, kClass, method).number(1);
    return animation;
}

int zecLuaBindingAnimation::play(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, "play");
    if (m_animation == nullptr) args.raiseNullCaller();
    args.expectCount(0, 2);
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

int zecLuaBindingAnimation::pause(lua_State* L) {
    lua_pushnumber(L, checked(L, "pause", 0)->pause());
    return 1;
}

int zecLuaBindingAnimation::stop(lua_State* L) {
    lua_pushnumber(L, checked(L, "stop", 0)->stop());
    return 1;
}

int zecLuaBindingAnimation::resume(lua_State* L) {
    lua_pushnumber(L, checked(L, "resume", 0)->resume());
    return 1;
}

int zecLuaBindingAnimation::setLoop(lua_State* L) {
    moxcAnimation* animation = checked(L, "setLoop", 1);
    animation->setLoop(ZE::zecLuaArguments(L, kClass, "setLoop").boolean(1));
    return 0;
}

int zecLuaBindingAnimation::getLoop(lua_State* L) {
    lua_pushboolean(L, checked(L, "getLoop", 0)->getLoop());
    return 1;
}

int zecLuaBindingAnimation::setWeight(lua_State* L) {
    lua_Number weight;
    checkedWithNumber(L, "setWeight", &weight)->setWeight(weight);
    return 0;
}

int zecLuaBindingAnimation::getWeight(lua_State* L) {
    lua_pushnumber(L, checked(L, "getWeight", 0)->getWeight());
    return 1;
}

int zecLuaBindingAnimation::setSpeed(lua_State* L) {
    lua_Number speed;
    checkedWithNumber(L, "setSpeed", &speed)->setSpeed(speed);
    return 0;
}

int zecLuaBindingAnimation::getSpeed(lua_State* L) {
    lua_pushnumber(L, checked(L, "getSpeed", 0)->getSpeed());
    return 1;
}

int zecLuaBindingAnimation::setDuration(lua_State* L) {
    lua_Number duration;
    checkedWithNumber(L, "setDuration", &duration)->setDuration(duration);
    return 0;
}

int zecLuaBindingAnimation::getDuration(lua_State* L) {
    lua_pushnumber(L, checked(L, "getDuration", 0)->getDuration());
    return 1;
}

int zecLuaBindingAnimation::setStep(lua_State* L) {
    lua_Number step;
    checkedWithNumber(L, "setStep", &step)->setStep(step);
    return 0;
}

int zecLuaBindingAnimation::getStep(lua_State* L) {
    lua_pushnumber(L, checked(L, "getStep", 0)->getStep());
    return 1;
}

int zecLuaBindingAnimation::setTimePosition(lua_State* L) {
    lua_Number seconds;
    checkedWithNumber(L, "setTimePosition", &seconds)->setTimePosition(seconds);
    return 0;
}

int zecLuaBindingAnimation::getTimePosition(lua_State* L) {
    lua_pushnumber(L, checked(L, "getTimePosition", 0)->getTimePosition());
    return 1;
}

int zecLuaBindingAnimation::setLength(lua_State* L) {
    lua_Number seconds;
    checkedWithNumber(L, "setLength", &seconds)->setLength(seconds);
    return 0;
}

int zecLuaBindingAnimation::getLength(lua_State* L) {
    lua_pushnumber(L, checked(L, "getLength", 0)->getLength());
    return 1;
}

int zecLuaBindingAnimation::getName(lua_State* L) {
    lua_pushstring(L, checked(L, "getName", 0)->getName().c_str());
    return 1;
}

int zecLuaBindingAnimation::isNull(lua_State* L) {
    ZE::zecLuaArguments(L, kClass, "isNull").expectCount(0);
    lua_pushboolean(L, m_animation == nullptr);
    return 1;
}

int zecLuaBindingAnimation::isPaused(lua_State* L) {
    lua_pushboolean(L, checked(L, "isPaused", 0)->isPaused());
    return 1;
}

int zecLuaBindingAnimation::isPlaying(lua_State* L) {
    lua_pushboolean(L, checked(L, "isPlaying", 0)->isPlaying());
    return 1;
}

int zecLuaBindingAnimation::hasEnded(lua_State* L) {
    lua_pushboolean(L, checked(L, "hasEnded", 0)->hasEnded());
    return 1;
}

int zecLuaBindingAnimation::dumpProperties(std::vector<std::string>& properties) {
    if (m_animation == nullptr) return -1;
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
