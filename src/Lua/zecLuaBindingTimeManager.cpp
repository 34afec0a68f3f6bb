/*
 * Lets Lua scripts read the clock of a moxcTimeManager and choose its master video. A binding
 * holds either a clock or none, and a script can test that with isNull. The class table, the
 * constructor and the property listing are written out here. In C++ the binding derives from the
 * scene manager binding, but its Lua class names the Null class as parent.
 */
#include "src/Lua/zecLuaBindingTimeManager.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"

namespace MOX {

namespace {

const char kClass[] = "TimeManager";
// Used as the method name for errors raised during construction, when no method of the table is
// being called.
const char kConstructor[] = "TimeManager (constructor)";

// Serves the values measured as floating-point numbers; the overload without a format takes the
// whole numbers.
void appendPair(std::vector<std::string>& properties, const char* name, const char* format, double value) {
    std::string text;
    ZE::formatString(text, format, value);
    properties.emplace_back(name);
    properties.push_back(text);
}

// Writes the 64-bit integer digit by digit. Going through a double would lose exactness above 2 to
// the power of 53.
void appendPair(std::vector<std::string>& properties, const char* name, int64_t value) {
    properties.emplace_back(name);
    properties.push_back(std::to_string(value));
}

int setMasterVideo(zecLuaBindingTimeManager& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTimeManager* self = args.caller(binding.manager(), 1);
    // The error does not return, so the conversion below sees only numbers or strings that Lua can
    // convert.
    if (!lua_isnumber(L, 1)) luaL_error(L, "Invalid parameter tYpe in TimeManager:setMasterVideo");
    lua_pushnumber(L, self->setMasterVideo(static_cast<int>(lua_tointeger(L, 1))));
    return 1;
}

constexpr auto kHeld = &zecLuaBindingTimeManager::manager;

const ZE::zecLuaMethod kMethods[] = {
    {"isNull", ZE::luaIsNull<kHeld, false>},
    ZE_LUA_METHODS(setMasterVideo),
    ZE_LUA_GETTERS(kHeld, moxcTimeManager, getTimeCode, getRealTimeCode, getFrameNumber, getDeltaTime, getRealDeltaTime,
                   getTime, getRealTime),
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingTimeManager::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingTimeManager::zecLuaBindingTimeManager(moxcTimeManager* manager) : zecLuaBindingSceneManager(manager) {}

zecLuaBindingTimeManager* zecLuaBindingTimeManager::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    // Without an argument the script gets a binding of no clock. With one, the new binding refers
    // to the same engine clock as the argument; the clock itself is not copied.
    if (args.count() == 0) return new zecLuaBindingTimeManager(nullptr);
    args.expectCount(1);
    // Only a clock is read as one: any other bound object is refused. Read
    // before the allocation: a refused argument raises past it.
    moxcTimeManager* manager = args.binding<zecLuaBindingTimeManager>(1)->manager();
    return new zecLuaBindingTimeManager(manager);
}

int zecLuaBindingTimeManager::dumpProperties(std::vector<std::string>& properties) {
    const moxcTimeManager* const clock = manager();
    // Without a clock the list is left untouched and the failure code takes the place of a count.
    if (clock == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[TimeManager]");
    appendPair(properties, "time code", clock->getTimeCode());
    appendPair(properties, "real time code", clock->getRealTimeCode());
    appendPair(properties, "frame number", clock->getFrameNumber());
    appendPair(properties, "delta time", "%f", clock->getDeltaTime());
    appendPair(properties, "real delta time", "%f", clock->getRealDeltaTime());
    appendPair(properties, "time", "%f", clock->getTime());
    appendPair(properties, "real time", "%f", clock->getRealTime());
    // Seven pairs; the title is not counted. The list therefore grows by 1 + 7 * 2 = 15 strings.
    return 7;
}

}  // namespace MOX
