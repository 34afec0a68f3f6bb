/*
 * Lets Lua scripts control a moxcSound. Most rows of kMethods go straight to an engine method
 * through shared wrappers; functions are written here only where the misuse texts differ from the
 * usual ones, as for moving the playing position and for the predefined effect. The class builds
 * on the Object3D binding, from which kHidden takes methods away. The property listing reads its
 * values from the same engine getters.
 */
#include "src/Lua/zecLuaBindingSound.h"

#include <cstdio>

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxSound.h"

namespace MOX {

namespace {

const char kClass[] = "Sound";

// seconds; the texts of a misuse give the signature. Lua errors jump past
// destructors: the texts live in plain arrays.
template <int (moxcSound::*Move)(double)>
int moveTime(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Both checks below leave through a Lua error, so the move runs only with exactly one argument
    // that Lua can read as a number; the string "2.5" counts as one. For setTime the count error
    // reads "setTime. Signature is Sound:setTime(number deltaTime)". A longer text would be cut to
    // fit the array.
    moxcSound* const sound = args.caller(self.sound());
    char text[128];
    if (args.count() != 1) {
        std::snprintf(text, sizeof(text), "%s. Signature is Sound:%s(number deltaTime)", args.method(), args.method());
        ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, kClass, text);
    }
    if (!lua_isnumber(L, 1)) {
        std::snprintf(text, sizeof(text), "%s : first parameter must be a number", args.method());
        ZE::raiseLuaError(L, ZE::kLuaInvalidType, kClass, text);
    }
    lua_pushnumber(L, (sound->*Move)(lua_tonumber(L, 1)));
    return 1;
}

// The effect's misuse texts spell the method with a capital X.
int setPredefinedFx(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments&) {
    // The arguments passed in are ignored, and a second view of the same Lua stack is made under
    // the other spelling, so that the count and type checks below report that name.
    const ZE::zecLuaArguments args(L, kClass, "setPredefinedFX");
    moxcSound* const sound = args.caller(self.sound(), 1);
    sound->setPredefinedFx(args.string(1));
    return 0;
}

int getPredefinedFx(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments&) {
    const ZE::zecLuaArguments args(L, kClass, "getPredefinedFX");
    moxcSound* const sound = args.caller(self.sound(), 0);
    // Lua makes its own copy of the text, so the string need not outlive this call.
    lua_pushstring(L, sound->getPredefinedFx().c_str());
    return 1;
}

constexpr auto kHeld = &zecLuaBindingSound::sound;

// Play, pause, resume and stop stand among the getters, so their results go back to the script
// just as those of getTime do. The null pair ends the table.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_ROWS(luaFlagSetter, kHeld, moxcSound, setLoop),
    ZE_LUA_GETTERS(kHeld, moxcSound, getLoop),
    ZE_LUA_SET_GET(kHeld, moxcSound, Gain),
    ZE_LUA_GETTERS(kHeld, moxcSound, getAmplitude),
    ZE_LUA_SET_GET(kHeld, moxcSound, Pitch),
    ZE_LUA_GETTERS(kHeld, moxcSound, isPlaying, isPaused, play, pause),
    ZE_LUA_METHODS_OF(moveTime, moxcSound, setTime),
    ZE_LUA_GETTERS(kHeld, moxcSound, getTime),
    ZE_LUA_METHODS_OF(moveTime, moxcSound, jump),
    ZE_LUA_GETTERS(kHeld, moxcSound, resume, stop),
    ZE_LUA_ROWS(luaFlagSetter, kHeld, moxcSound, setSpatialize),
    ZE_LUA_GETTERS(kHeld, moxcSound, getSpatialize),
    ZE_LUA_SETTERS(kHeld, moxcSound, setStreaming),
    // These three ignore any arguments.
    ZE_LUA_ROWS(luaAnyCountGetter, kHeld, moxcSound, getStreaming),
    ZE_LUA_METHODS(setPredefinedFx, getPredefinedFx),
    ZE_LUA_SETTERS(kHeld, moxcSound, setRecording),
    ZE_LUA_ROWS(luaAnyCountGetter, kHeld, moxcSound, getRecording, preload),
    {nullptr, nullptr},
};

// The Object and Object3D methods a sound does not offer, and the one it lists in its own order.
const char* const kHidden[] = {MOX_LUA_OBJECT_ANIMATION_METHODS,
                               "getRenderGroup",
                               "getInheritedVisible",
                               "getVisibilityMask",
                               "setVisibilityMask",
                               nullptr};

const ZE::zecLuaMove kMoves[] = {{"forceUpdate", "getPositionXYZ"}, {nullptr, nullptr}};

// The number returned must equal the number of pairs appended: a ninth append needs a 9 below.
// Amplitude, streaming and recording have getters in kMethods but no pair here.
int dumpOwnProperties(moxcSound* self, std::vector<std::string>& properties) {
    appendBooleanPair(properties, "loop", self->getLoop());
    appendFormattedPair(properties, "gain", "%f", self->getGain());
    appendFormattedPair(properties, "pitch", "%f", self->getPitch());
    appendBooleanPair(properties, "playing", self->isPlaying());
    appendBooleanPair(properties, "paused", self->isPaused());
    appendFormattedPair(properties, "time", "%f", self->getTime());
    appendBooleanPair(properties, "spatialized", self->getSpatialize());
    appendPropertyPair(properties, "predefined Fx", self->getPredefinedFx());
    return 8;
}

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingSound, moxcSound, sound, zecLuaBindingObject3D, kMethods, kHidden,
                                  kMoves);

}  // namespace MOX
