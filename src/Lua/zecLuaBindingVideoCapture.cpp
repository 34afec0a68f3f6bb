/*
 * Passes script calls on to a moxcVideoCapture. Calls that need nothing special are generated in
 * the method table from the capture's member functions; play, setSpeedFactor and getVideoConfig
 * are written out, for an optional argument, an error text of its own and a binding to build. The
 * two calls that write a file, dump and startRecord, are given resolveScriptWritePath for their
 * path.
 */
#include "src/Lua/zecLuaBindingVideoCapture.h"

#include <string>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVideoCaptureConfig.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxVideoCapture.h"

namespace MOX {

namespace {

const char kClass[] = "VideoCapture";
// The name the constructor's errors give.
const char kConstructorClass[] = "moxcLuaBindingVideoCapture";

// [startFrame]: without it the capture goes on where it stopped.
int play(zecLuaBindingVideoCapture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcVideoCapture* const capture = args.caller(self.capture(), 0, 1);
    // A missing argument becomes -1, so play(-1) from a script is the same call as play().
    const int frame = args.has(1) ? args.nearestInteger(1) : -1;
    lua_pushnumber(L, capture->play(frame));
    return 1;
}

int setSpeedFactor(zecLuaBindingVideoCapture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcVideoCapture* const capture = args.caller(self.capture(), 1);
    // A numeric string passes, so "0.5" sets 0.5. The range is not checked here: zero and negative
    // factors reach the capture as given.
    if (!lua_isnumber(L, 1)) {
        luaL_error(L, "Invalid parameter type in VideoCapture:setSpeedFactor. First parameter must be a number");
    }
    capture->setSpeedFactor(lua_tonumber(L, 1));
    return 0;
}

int getVideoConfig(zecLuaBindingVideoCapture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcVideoCapture* const capture = args.caller(self.capture(), 0);
    // The new binding is given the capture, not its present configuration. It can therefore be
    // made before the first open and sees the configuration that a later open brings.
    ZE::zecLuaBinder<zecLuaBindingVideoCaptureConfig>::push(L, new zecLuaBindingVideoCaptureConfig(capture), true);
    return 1;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcVideoCapture* self, std::vector<std::string>& properties) {
    appendBooleanPair(properties, "paused", self->isPaused());
    appendBooleanPair(properties, "ended", self->hasEnded());
    appendFormattedPair(properties, "vidCap id", "%d", self->getCaptureId());
    appendBooleanPair(properties, "loop", self->getLoop());
    return 4;
}

// Names the accessor, not a capture, so a generated method asks the binding at the time of the
// call.
constexpr auto kHeld = &zecLuaBindingVideoCapture::capture;

// Entries with a written name are those whose script name differs from the member, such as
// getNbFrames for getFrameCount, or whose call needs a path. The null pair ends the table and must
// stay last.
const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_CALLS(kHeld, moxcVideoCapture, open, close),
    ZE_LUA_METHODS(play),
    ZE_LUA_CALLS(kHeld, moxcVideoCapture, pause),
    ZE_LUA_GETTERS(kHeld, moxcVideoCapture, isPaused, hasEnded),
    ZE_LUA_METHODS(setSpeedFactor),
    {"getVidCapID", ZE::luaGetter<kHeld, &moxcVideoCapture::getCaptureId>},
    ZE_LUA_METHODS(getVideoConfig),
    ZE_LUA_GET_SET(kHeld, moxcVideoCapture, Loop),
    ZE_LUA_SETTERS(kHeld, moxcVideoCapture, setUpdateMode, setSenderConfig),
    ZE_LUA_ACTIONS(kHeld, moxcVideoCapture, startSender, stopSender, dumpDebugData),
    // The picture of the current frame into a file the script writes: whether it was written.
    {"dump", luaPathCall<kHeld, &moxcVideoCapture::dump, resolveScriptWritePath>},
    ZE_LUA_GETTERS(kHeld, moxcVideoCapture, getTimeCode, getFrameIndex),
    {"getNbFrames", ZE::luaGetter<kHeld, &moxcVideoCapture::getFrameCount>},
    ZE_LUA_GETTERS(kHeld, moxcVideoCapture, getDynamicRate, getRate),
    // Records the source into a file the script writes: 0, or a failure.
    {"startRecord", luaPathCall<kHeld, &moxcVideoCapture::startRecord, resolveScriptWritePath>},
    ZE_LUA_ACTIONS(kHeld, moxcVideoCapture, stopRecord),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_PARTS(zecLuaBindingVideoCapture, moxcVideoCapture, capture, zecLuaBindingObject, kMethods);

// Written by hand because the constructor's errors use kConstructorClass; scripts still know the
// class as kClass.
zecLuaBindingVideoCapture* zecLuaBindingVideoCapture::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingVideoCapture, moxcVideoCapture>(L, kConstructorClass);
}

}  // namespace MOX
