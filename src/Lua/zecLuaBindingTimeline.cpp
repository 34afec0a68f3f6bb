#include "src/Lua/zecLuaBindingTimeline.h"

#include "Coeur/Base/zeString.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTimeline.h"

namespace MOX {

namespace {
const char kClass[] = "Timeline";
const char kConstructor[] = "Timeline (constructor)";

// Raises beginning + "Timeline:" + method.
void raise(lua_State* L, const char* beginning, const char* method) {
    luaL_error(L, "%sTimeline:%s", beginning, method);
}
}  // namespace

const ZE::zecLuaClass zecLuaBindingTimeline::luaClass = {kClass, &zecLuaBindingObject::luaClass};

const ZE::zecLuaMethod<zecLuaBindingTimeline> zecLuaBindingTimeline::luaMethods[] = {
    {"setName", &zecLuaBindingTimeline::setName},
    {"getName", &zecLuaBindingTimeline::getName},
    {"getClassID", &zecLuaBindingTimeline::getClassID},
    {"attachScript", &zecLuaBindingTimeline::attachScript},
    {"getScriptCount", &zecLuaBindingTimeline::getScriptCount},
    {"getAnimationCount", &zecLuaBindingTimeline::getAnimationCount},
    {"playAnimation", &zecLuaBindingTimeline::playAnimation},
    {"stopAnimation", &zecLuaBindingTimeline::stopAnimation},
    {"setResource", &zecLuaBindingTimeline::setResource},
    {"attachTo", &zecLuaBindingTimeline::attachTo},
    {"isNull", &zecLuaBindingTimeline::isNull},
    {"scheduleScript", &zecLuaBindingTimeline::scheduleScript},
    {"triggerScript", &zecLuaBindingTimeline::triggerScript},
    {"delayScript", &zecLuaBindingTimeline::delayScript},
    {"getTime", &zecLuaBindingTimeline::getTime},
    {"getDeltaTime", &zecLuaBindingTimeline::getDeltaTime},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingTimeline> zecLuaBindingTimeline::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingTimeline::zecLuaBindingTimeline(moxcTimeline* timeline) : zecLuaBindingObject(timeline) {}

moxcTimeline* zecLuaBindingTimeline::timeline() const { return static_cast<moxcTimeline*>(object()); }

zecLuaBindingTimeline* zecLuaBindingTimeline::luaConstruct(lua_State* L) {
    const int count = lua_gettop(L);
    if (count == 0) return new zecLuaBindingTimeline;
    if (count != 1) ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, kConstructor);
    if (!lua_isuserdata(L, 1)) ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, kConstructor);
    zecLuaBindingObject* other = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    if (other == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidBinder, kClass, kConstructor);
    auto* timeline = dynamic_cast<moxcTimeline*>(other->object());
    if (timeline == nullptr) luaL_error(L, "Invalid parameter class in Timeline Constructor !");
    return new zecLuaBindingTimeline(timeline);
}

moxcTimeline* zecLuaBindingTimeline::checkedTimeline(lua_State* L, const char* method, int least, int most) const {
    moxcTimeline* self = timeline();
    if (self == nullptr) ZE::raiseLuaError(L, ZE::kLuaNullCaller, kClass, method);
    const int count = lua_gettop(L);
    if (count < least || count > most) ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, method);
    return self;
}

moxcScript* zecLuaBindingTimeline::scriptArgument(lua_State* L, const char* method) const {
    if (!lua_isuserdata(L, 1)) raise(L, "First Parameter of invalid type in ", method);
    zecLuaBindingObject* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    if (binding == nullptr) raise(L, "First Parameter of invalid binder in ", method);
    auto* script = dynamic_cast<moxcScript*>(binding->object());
    if (script == nullptr) raise(L, "First Parameter of invalid class in ", method);
    return script;
}

int zecLuaBindingTimeline::scheduleScript(lua_State* L) {
    moxcTimeline* self = checkedTimeline(L, "scheduleScript", 2, 2);
    moxcScript* script = scriptArgument(L, "scheduleScript");
    if (!lua_isnumber(L, 2)) raise(L, "Second Parameter of invalid type in ", "scheduleScript");
    self->scheduleScript(script, lua_tonumber(L, 2));
    return 0;
}

int zecLuaBindingTimeline::triggerScript(lua_State* L) {
    moxcTimeline* self = checkedTimeline(L, "triggerScript", 1, 2);
    moxcScript* script = scriptArgument(L, "triggerScript");
    if (lua_gettop(L) == 2 && !lua_isboolean(L, 2)) raise(L, "Second Parameter of invalid type in ", "triggerScript");
    self->triggerScript(script, lua_gettop(L) == 2 && lua_toboolean(L, 2));
    return 0;
}

int zecLuaBindingTimeline::delayScript(lua_State* L) {
    moxcTimeline* self = checkedTimeline(L, "delayScript", 2, 2);
    moxcScript* script = scriptArgument(L, "delayScript");
    if (!lua_isnumber(L, 2)) raise(L, "Second Parameter of invalid type in ", "delayScript");
    self->delayScript(script, lua_tonumber(L, 2));
    return 0;
}

int zecLuaBindingTimeline::getTime(lua_State* L) {
    lua_pushnumber(L, checkedTimeline(L, "getTime", 0, 0)->getTime());
    return 1;
}

int zecLuaBindingTimeline::getDeltaTime(lua_State* L) {
    lua_pushnumber(L, checkedTimeline(L, "getDeltaTime", 0, 0)->getDeltaTime());
    return 1;
}

int zecLuaBindingTimeline::dumpProperties(std::vector<std::string>& properties) {
    moxcTimeline* self = timeline();
    if (self == nullptr) return -1;
    std::string value;
    properties.emplace_back("[Timeline]");
    properties.emplace_back("time");
    ZE::formatString(value, "%f", self->getTime());
    properties.push_back(value);
    properties.emplace_back("delta time");
    ZE::formatString(value, "%f", self->getDeltaTime());
    properties.push_back(value);
    properties.emplace_back("KELVRA_BEGIN_NODE");
    const int base = zecLuaBindingObject::dumpProperties(properties);
    properties.emplace_back("KELVRA_END_NODE");
    return 2 + base;
}

}  // namespace MOX
