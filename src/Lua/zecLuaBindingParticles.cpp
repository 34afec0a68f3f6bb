/*
 * Lets scripts play and stop a particle object and choose its template by name. Nearly all the
 * work is in the kMethods table, whose generic wrappers fetch the object through kHeld and call it
 * directly. The class builds on the Object3D binding and passes kHidden along to leave out the
 * animation methods.
 */
#include "src/Lua/zecLuaBindingParticles.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxParticles.h"

namespace MOX {

namespace {

const char kClass[] = "Particles";

// Body whose misuse texts name the binding class instead of the Lua class.
template <ZE::zecLuaMethodBody Body>
int namedAfterBinding(ZE::zecLuaBindingNull& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Only the class name in the arguments object is replaced; the Lua state, the method name and
    // the binding go on unchanged, so Body behaves as it would without the wrapper.
    return Body(self, L, ZE::zecLuaArguments(L, "zecLuaBindingParticles", args.method()));
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(moxcParticles* self, std::vector<std::string>& properties) {
    appendPropertyPair(properties, "particles name", self->getParticlesName());
    return 1;
}

constexpr auto kHeld = &zecLuaBindingParticles::particles;

// start is written out because the engine calls it play. The two name methods pass through
// namedAfterBinding, so their misuse texts differ from those of the other rows.
const ZE::zecLuaMethod kMethods[] = {
    {"start", ZE::luaAction<kHeld, &moxcParticles::play>},
    ZE_LUA_ACTIONS(kHeld, moxcParticles, stop, pause, resume),
    ZE_LUA_GETTERS(kHeld, moxcParticles, isPlaying),
    {"setParticlesName", namedAfterBinding<ZE::luaSetter<kHeld, &moxcParticles::setParticlesName>>},
    {"getParticlesName", namedAfterBinding<ZE::luaGetter<kHeld, &moxcParticles::getParticlesName>>},
    {nullptr, nullptr},
};

// Names from the base class, ended by a null pointer like the method table.
const char* const kHidden[] = {MOX_LUA_OBJECT_ANIMATION_METHODS, nullptr};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingParticles, moxcParticles, particles, zecLuaBindingObject3D, kMethods,
                                  kHidden);

}  // namespace MOX
