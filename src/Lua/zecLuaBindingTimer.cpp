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

const ZE::zecLuaMethod kMethods[] = {
    {"start", ZE::luaMethod<&zecLuaBindingTimer::start>},
    {"stop", ZE::luaMethod<&zecLuaBindingTimer::stop>},
    {"restart", ZE::luaMethod<&zecLuaBindingTimer::restart>},
    {"pause", ZE::luaMethod<&zecLuaBindingTimer::pause>},
    {"getTime", ZE::luaMethod<&zecLuaBindingTimer::getTime>},
    {"getTimeMs", ZE::luaMethod<&zecLuaBindingTimer::getTimeMs>},
    {"isPaused", ZE::luaMethod<&zecLuaBindingTimer::isPaused>},
    {"isStopped", ZE::luaMethod<&zecLuaBindingTimer::isStopped>},
    {nullptr, nullptr},
};

const char* const kHidden[] = {"attachLuaScriptFromFile", "getScript", "getAnimation", "getModule", "getScene", nullptr};

const ZE::zecLuaMove kMoves[] = {{"setResource", "stopAnimation"}, {nullptr, nullptr}};

const ZE::zecLuaClass zecLuaBindingTimer::luaClass = {kClass, &zecLuaBindingObject::luaClass, kMethods, kHidden, kMoves};

zecLuaBindingTimer::zecLuaBindingTimer(moxcTimer* timer, bool owned)
    : zecLuaBindingObject(timer), m_owned(owned && timer != nullptr) {}

zecLuaBindingTimer::~zecLuaBindingTimer() {
    // The base stops watching when the timer's deletion reaches it.
    if (m_owned) delete timer();
}

moxcTimer* zecLuaBindingTimer::timer() const { return static_cast<moxcTimer*>(object()); }

zecLuaBindingTimer* zecLuaBindingTimer::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    if (args.count() == 0) return new zecLuaBindingTimer(newTimer(), true);
    if (args.count() != 1) luaL_error(L, "Invalid constructor for Timer");
    // Only a timer is driven as one.
    auto* timer = dynamic_cast<moxcTimer*>(args.binding<zecLuaBindingObject>(1)->object());
    if (timer == nullptr) args.raiseBinder();
    return new zecLuaBindingTimer(timer, false);
}

int zecLuaBindingTimer::start(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(timer(), 0)->start();
    return 0;
}

int zecLuaBindingTimer::stop(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(timer(), 0)->stop();
    return 0;
}

int zecLuaBindingTimer::restart(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(timer(), 0)->restart();
    return 0;
}

int zecLuaBindingTimer::pause(lua_State*, const ZE::zecLuaArguments& args) {
    args.caller(timer(), 0)->pause();
    return 0;
}

int zecLuaBindingTimer::getTime(lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(timer(), 0)->getTime());
    return 1;
}

int zecLuaBindingTimer::getTimeMs(lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(timer(), 0)->getTimeMs());
    return 1;
}

int zecLuaBindingTimer::isPaused(lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushboolean(L, args.caller(timer(), 0)->isPaused());
    return 1;
}

int zecLuaBindingTimer::isStopped(lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushboolean(L, args.caller(timer(), 0)->isStopped());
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
