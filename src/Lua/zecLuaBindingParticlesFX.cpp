/*
 * Gives scripts the settings of a live particle effect on top of what the Particles binding
 * offers. Calls go from the kMethods table to the effect that kHeld fetches, mostly through
 * generic wrappers. Two kinds of body are written by hand: fastForward for its optional argument,
 * and setSeconds for setters with error texts of their own. Values travel as doubles on the Lua
 * side and are narrowed to float for the engine in these bodies.
 */
#include "src/Lua/zecLuaBindingParticlesFX.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxParticles.h"

namespace MOX {

namespace {

const char kClass[] = "ParticlesFX";

// time [, interval = 0.1]
int fastForward(zecLuaBindingParticlesFX& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcParticlesFX* const effect = args.caller(self.particlesFX(), 1, 2);
    const double time = args.number(1);
    // With the interval left out, fastForward(2) asks the effect for 2 in steps of 0.1. Neither
    // number is checked for range here, so zero and negative values reach the engine.
    const double interval = args.optionalNumber(2, 0.1);
    effect->fastForward(float(time), float(interval));
    return 0;
}

// The type errors of setIterationInterval and setNonVisibleUpdateTimeout.
const char kMisspeltType[] = "Invalud parameter type in ";
// A named array at namespace scope, not a literal at the point of use, because setSeconds takes
// the text as a template argument and a string literal cannot be one.
const char kType[] = "Invalid parameter type in ";

// A setter of one number whose type error starts with Beginning and joins
// class and method with "::".
template <const char* Beginning, void (moxcParticlesFX::*Set)(float)>
int setSeconds(zecLuaBindingParticlesFX& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcParticlesFX* const effect = args.caller(self.particlesFX(), 1);
    // lua_isnumber also accepts text that reads as a number, so "2.5" passes and is set as 2.5.
    // The check has to precede lua_tonumber, which would turn any other value into 0 without an
    // error.
    if (!lua_isnumber(L, 1)) ZE::raiseLuaError(L, Beginning, "ParticlesFX:", args.method());
    (effect->*Set)(float(lua_tonumber(L, 1)));
    return 0;
}
// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcParticlesFX* self, std::vector<std::string>& properties) {
    // The cast makes the argument match %d whatever integer type the quota has; a new line with
    // another type needs a matching format too.
    appendFormattedPair(properties, "particles quota", "%d", int(self->getParticleQuota()));
    appendFormattedPair(properties, "speed factor", "%f", double(self->getSpeedFactor()));
    appendFormattedPair(properties, "iteration interval", "%f", double(self->getIterationInterval()));
    appendFormattedPair(properties, "non visible update timeout", "%f", double(self->getNonVisibleUpdateTimeout()));
    appendFormattedPair(properties, "default width", "%f", double(self->getDefaultWidth()));
    appendBooleanPair(properties, "cull individually", self->getCullIndividually());
    appendBooleanPair(properties, "sorting enabled", self->getSortingEnabled());
    appendBooleanPair(properties, "keep particles in local space", self->getKeepParticlesInLocalSpace());
    // Must equal the number of append calls above. Of the default dimensions only the width is
    // listed, which is also the only one with a getter in the table.
    return 8;
}

// Fetches the effect itself, not the moxcParticles that the base binding's table works on, so the
// wrappers can reach the methods of moxcParticlesFX.
constexpr auto kHeld = &zecLuaBindingParticlesFX::particlesFX;

// Getters that need arguments, such as getEmitterParameter, use the call wrapper instead of the
// getter one. setParameter uses it as well, whereas the emitter, affector and renderer setters use
// the setter wrapper. The renderer rows are written out because their script names contain System
// and the engine's do not. The null row must stay last.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_GET_SET(kHeld, moxcParticlesFX, ParticleQuota, SpeedFactor),
    ZE_LUA_METHODS(fastForward),
    {"setIterationInterval", ZE::luaMethod<setSeconds<kMisspeltType, &moxcParticlesFX::setIterationInterval>>},
    ZE_LUA_GETTERS(kHeld, moxcParticlesFX, getIterationInterval),
    {"setNonVisibleUpdateTimeout", ZE::luaMethod<setSeconds<kType, &moxcParticlesFX::setNonVisibleUpdateTimeout>>},
    ZE_LUA_GETTERS(kHeld, moxcParticlesFX, getNonVisibleUpdateTimeout),
    ZE_LUA_SETTERS(kHeld, moxcParticlesFX, setDefaultDimensions),
    ZE_LUA_GETTERS(kHeld, moxcParticlesFX, getDefaultWidth),
    ZE_LUA_GET_SET(kHeld, moxcParticlesFX, CullIndividually),
    ZE_LUA_SET_GET(kHeld, moxcParticlesFX, SortingEnabled, KeepParticlesInLocalSpace),
    ZE_LUA_CALLS(kHeld, moxcParticlesFX, setParameter, getParameter),
    ZE_LUA_SETTERS(kHeld, moxcParticlesFX, setEmitterParameter),
    ZE_LUA_CALLS(kHeld, moxcParticlesFX, getEmitterParameter),
    {"setSystemRendererParameter", ZE::luaSetter<kHeld, &moxcParticlesFX::setRendererParameter>},
    {"getSystemRendererParameter", ZE::luaCall<kHeld, &moxcParticlesFX::getRendererParameter>},
    ZE_LUA_SETTERS(kHeld, moxcParticlesFX, setAffectorParameter),
    ZE_LUA_CALLS(kHeld, moxcParticlesFX, getAffectorParameter),
    {nullptr, nullptr},
};

}  // namespace

// Names the Particles binding as the base, so start, stop and the template name are not repeated
// in the table. No list of hidden names is passed here, unlike in the Particles definition.
MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingParticlesFX, moxcParticlesFX, particlesFX, zecLuaBindingParticles,
                                  kMethods);

}  // namespace MOX
