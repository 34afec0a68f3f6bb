#include "src/Lua/zecLuaBindingTimer.h"

#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Objects/moxTimer.h"
#include "src/moxContext.h"

namespace MOX {

namespace {
const char kClass[] = "Timer";
const char kConstructor[] = "Timer (constructor)";

// A new timer from the class registry, in no module; null when none can be made.
moxcTimer* newTimer() {
    moxcLuaManager* lua = moxcLuaManager::instance();
    moxcContext* context = lua != nullptr ? lua->context() : nullptr;
    if (context == nullptr) return nullptr;
    moxcObject* object = context->createObject(MOX_CLASS_TIMER);
    auto* timer = dynamic_cast<moxcTimer*>(object);
    if (timer == nullptr) {
        delete object;
        return nullptr;
    }
    timer->create();
    return timer;
}
}  // namespace

const ZE::zecLuaClass zecLuaBindingTimer::luaClass = {kClass, &zecLuaBindingObject::luaClass};

const ZE::zecLuaMethod<zecLuaBindingTimer> zecLuaBindingTimer::luaMethods[] = {
    {"setName", &zecLuaBindingTimer::setName},
    {"getName", &zecLuaBindingTimer::getName},
    {"getClassID", &zecLuaBindingTimer::getClassID},
    {"attachScript", &zecLuaBindingTimer::attachScript},
    {"getScriptCount", &zecLuaBindingTimer::getScriptCount},
    {"getAnimationCount", &zecLuaBindingTimer::getAnimationCount},
    {"playAnimation", &zecLuaBindingTimer::playAnimation},
    {"stopAnimation", &zecLuaBindingTimer::stopAnimation},
    {"setResource", &zecLuaBindingTimer::setResource},
    {"attachTo", &zecLuaBindingTimer::attachTo},
    {"isNull", &zecLuaBindingTimer::isNull},
    {"start", &zecLuaBindingTimer::start},
    {"stop", &zecLuaBindingTimer::stop},
    {"restart", &zecLuaBindingTimer::restart},
    {"pause", &zecLuaBindingTimer::pause},
    {"getTime", &zecLuaBindingTimer::getTime},
    {"getTimeMs", &zecLuaBindingTimer::getTimeMs},
    {"isPaused", &zecLuaBindingTimer::isPaused},
    {"isStopped", &zecLuaBindingTimer::isStopped},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingTimer> zecLuaBindingTimer::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingTimer::zecLuaBindingTimer(moxcTimer* timer, bool owned)
    : zecLuaBindingObject(timer), m_owned(owned && timer != nullptr) {}

zecLuaBindingTimer::~zecLuaBindingTimer() {
    // The base stops watching when the timer's deletion reaches it.
    if (m_owned) delete timer();
}

moxcTimer* zecLuaBindingTimer::timer() const { return static_cast<moxcTimer*>(object()); }

zecLuaBindingTimer* zecLuaBindingTimer::luaConstruct(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 0) return new zecLuaBindingTimer(newTimer(), true);
    if (count != 1) luaL_error(L, "Invalid constructor for Timer");
    if (!lua_isuserdata(L, 1)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, kConstructor);
    zecLuaBindingObject* other = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    // Only a timer is driven as one.
    moxcTimer* timer = other != nullptr ? dynamic_cast<moxcTimer*>(other->object()) : nullptr;
    if (timer == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, kConstructor);
    return new zecLuaBindingTimer(timer, false);
}

moxcTimer* zecLuaBindingTimer::checkedTimer(lua_State* L, const char* method) const {
    moxcTimer* self = timer();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    if (lua_gettop(L) != 0) ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, method);
    return self;
}

int zecLuaBindingTimer::start(lua_State* L) {
    checkedTimer(L, "start")->start();
    return 0;
}

int zecLuaBindingTimer::stop(lua_State* L) {
    checkedTimer(L, "stop")->stop();
    return 0;
}

int zecLuaBindingTimer::restart(lua_State* L) {
    checkedTimer(L, "restart")->restart();
    return 0;
}

int zecLuaBindingTimer::pause(lua_State* L) {
    checkedTimer(L, "pause")->pause();
    return 0;
}

int zecLuaBindingTimer::getTime(lua_State* L) {
    lua_pushnumber(L, checkedTimer(L, "getTime")->getTime());
    return 1;
}

int zecLuaBindingTimer::getTimeMs(lua_State* L) {
    lua_pushnumber(L, checkedTimer(L, "getTimeMs")->getTimeMs());
    return 1;
}

int zecLuaBindingTimer::isPaused(lua_State* L) {
    lua_pushboolean(L, checkedTimer(L, "isPaused")->isPaused());
    return 1;
}

int zecLuaBindingTimer::isStopped(lua_State* L) {
    lua_pushboolean(L, checkedTimer(L, "isStopped")->isStopped());
    return 1;
}

int zecLuaBindingTimer::dumpProperties(std::vector<std::string>& properties) {
    moxcTimer* self = timer();
    if (self == nullptr) return -1;
    std::string value;
    properties.emplace_back("[Timer]");
    properties.emplace_back("time");
    ZE::formatString(value, "%f", self->getTime());
    properties.push_back(value);
    properties.emplace_back("time ms");
    ZE::formatString(value, "%f", self->getTimeMs());
    properties.push_back(value);
    properties.emplace_back("paused");
    properties.emplace_back(self->isPaused() ? "true" : "false");
    properties.emplace_back("stopped");
    properties.emplace_back(self->isStopped() ? "true" : "false");
    properties.emplace_back("KELVRA_BEGIN_NODE");
    const int base = zecLuaBindingObject::dumpProperties(properties);
    properties.emplace_back("KELVRA_END_NODE");
    return 4 + base;
}

}  // namespace MOX
