/*
 * Binds a moxcTimer to scripts and settles who deletes it. luaConstruct either makes a timer
 * through the Lua manager's context and marks it owned, or takes the one held by another binding
 * and leaves it unowned; the destructor acts on that mark. The script methods reach the timer
 * through timer(), which reads the pointer kept by the base binding.
 */
#include "src/Lua/zecLuaBindingTimer.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaPropertyPairs.h"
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
        // The created object belongs to this function until it is returned, so one of another
        // class is deleted here. When nothing was created, deleting null does nothing.
        delete object;
        return nullptr;
    }
    timer->create();
    return timer;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcTimer* self, std::vector<std::string>& properties) {
    appendFormattedPair(properties, "time", "%f", self->getTime());
    appendFormattedPair(properties, "time ms", "%f", self->getTimeMs());
    appendBooleanPair(properties, "paused", self->isPaused());
    appendBooleanPair(properties, "stopped", self->isStopped());
    return 4;
}

constexpr auto kHeld = &zecLuaBindingTimer::timer;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_ACTIONS(kHeld, moxcTimer, start, stop, restart, pause),
    ZE_LUA_GETTERS(kHeld, moxcTimer, getTime, getTimeMs, isPaused, isStopped),
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingTimer::luaClass = {kClass, &zecLuaBindingObject::luaClass, kMethods};

// A failed newTimer passes null with owned true; the flag is then dropped, so it is set only when
// there is a timer to delete.
zecLuaBindingTimer::zecLuaBindingTimer(moxcTimer* timer, bool owned)
    : zecLuaBindingObject(timer), m_owned(owned && timer != nullptr) {}

// The pointer is read again here, not remembered from construction: an owned timer already deleted
// elsewhere reads null and is not deleted twice.
zecLuaBindingTimer::~zecLuaBindingTimer() {
    // The base stops watching when the timer's deletion reaches it.
    if (m_owned) delete timer();
}

// The static cast holds because the constructor takes nothing but a moxcTimer or null.
moxcTimer* zecLuaBindingTimer::timer() const { return static_cast<moxcTimer*>(object()); }

zecLuaBindingTimer* zecLuaBindingTimer::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    // When no timer can be made the script still gets a Timer, one that holds null.
    if (args.count() == 0) return new zecLuaBindingTimer(newTimer(), true);
    if (args.count() != 1) luaL_error(L, "Invalid constructor for Timer");
    // Only a timer is driven as one.
    auto* timer = dynamic_cast<moxcTimer*>(args.binding<zecLuaBindingObject>(1)->object());
    if (timer == nullptr) args.raiseBinder();
    return new zecLuaBindingTimer(timer, false);
}

int zecLuaBindingTimer::dumpProperties(std::vector<std::string>& properties) {
    return dumpNested<zecLuaBindingObject>(*this, timer(), kClass, properties, dumpOwnProperties);
}

}  // namespace MOX
