/*
 * Lets scripts plan other scripts on a moxcTimeline, at a time, after a delay or by a trigger, and
 * read its time and delta time. A planning call first takes the held timeline from the binding,
 * then unwraps its first argument down to a moxcScript, and only then calls the timeline. The
 * constructor starts out null or takes over the timeline held by another bound object.
 */
#include "src/Lua/zecLuaBindingTimeline.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTimeline.h"

namespace MOX {

namespace {

const char kClass[] = "Timeline";
const char kConstructor[] = "Timeline (constructor)";

// The script of the first argument, or raises.
moxcScript* scriptArgument(const ZE::zecLuaArguments& args) {
    // The checks go from the outside in: userdata, binding, class of the held object. dynamic_cast
    // gives null for an object of another class and for a binding that holds nothing, so both end
    // in the class error.
    lua_State* L = args.state();
    if (!lua_isuserdata(L, 1)) args.raise("First Parameter of invalid type in ");
    zecLuaBindingObject* binding = ZE::getArgumentBinding<zecLuaBindingObject>(L, 1);
    if (binding == nullptr) args.raise("First Parameter of invalid binder in ");
    auto* script = dynamic_cast<moxcScript*>(binding->object());
    if (script == nullptr) args.raise("First Parameter of invalid class in ");
    return script;
}

// script, seconds: scheduleScript and delayScript.
template <void (moxcTimeline::*Plan)(moxcScript*, double)>
int planScript(zecLuaBindingTimeline& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTimeline* self = args.caller(binding.timeline(), 2);
    moxcScript* script = scriptArgument(args);
    // lua_isnumber also accepts a string that converts to a number, so "2.5" plans at 2.5.
    if (!lua_isnumber(L, 2)) args.raise("Second Parameter of invalid type in ");
    (self->*Plan)(script, lua_tonumber(L, 2));
    return 0;
}

int triggerScript(zecLuaBindingTimeline& binding, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTimeline* self = args.caller(binding.timeline(), 1, 2);
    moxcScript* script = scriptArgument(args);
    // The flag may be left out, which gives false, but when present it must be a real boolean: 0
    // or "true" raises.
    if (args.count() == 2 && !lua_isboolean(L, 2)) args.raise("Second Parameter of invalid type in ");
    self->triggerScript(script, args.count() == 2 && lua_toboolean(L, 2));
    return 0;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcTimeline* self, std::vector<std::string>& properties) {
    appendFormattedPair(properties, "time", "%f", self->getTime());
    appendFormattedPair(properties, "delta time", "%f", self->getDeltaTime());
    // Has to equal the number of pairs appended above.
    return 2;
}

constexpr auto kHeld = &zecLuaBindingTimeline::timeline;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(planScript, moxcTimeline, scheduleScript),
    ZE_LUA_METHODS(triggerScript),
    ZE_LUA_METHODS_OF(planScript, moxcTimeline, delayScript),
    ZE_LUA_GETTERS(kHeld, moxcTimeline, getTime, getDeltaTime),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_PARTS(zecLuaBindingTimeline, moxcTimeline, timeline, zecLuaBindingObject, kMethods);

zecLuaBindingTimeline* zecLuaBindingTimeline::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    if (args.count() == 0) return new zecLuaBindingTimeline;
    args.expectCount(1);
    auto* timeline = dynamic_cast<moxcTimeline*>(args.binding<zecLuaBindingObject>(1)->object());
    // luaL_error does not return, so the allocation below is reached only with a real timeline.
    if (timeline == nullptr) luaL_error(L, "Invalid parameter class in Timeline Constructor !");
    return new zecLuaBindingTimeline(timeline);
}

}  // namespace MOX
