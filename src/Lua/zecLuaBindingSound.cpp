#include "src/Lua/zecLuaBindingSound.h"

#include <cstdio>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Objects/moxSound.h"

namespace MOX {

namespace {

const char kClass[] = "Sound";

std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

const char* flagText(bool value) { return value ? "true" : "false"; }

// [loop = true]
int setLoop(zecLuaBindingSound& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcSound* const sound = args.caller(self.sound(), 0, 1);
    sound->setLoop(args.optionalBoolean(1, true));
    return 0;
}

// [spatialize = true]
int setSpatialize(zecLuaBindingSound& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcSound* const sound = args.caller(self.sound(), 0, 1);
    sound->setSpatialize(args.optionalBoolean(1, true));
    return 0;
}

// seconds; the texts of a misuse give the signature. Lua errors jump past
// destructors: the texts live in plain arrays.
template <int (moxcSound::*Move)(double)>
int moveTime(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments& args) {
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
    const ZE::zecLuaArguments args(L, kClass, "setPredefinedFX");
    moxcSound* const sound = args.caller(self.sound(), 1);
    sound->setPredefinedFx(args.string(1));
    return 0;
}

int getPredefinedFx(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments&) {
    const ZE::zecLuaArguments args(L, kClass, "getPredefinedFX");
    moxcSound* const sound = args.caller(self.sound(), 0);
    lua_pushstring(L, sound->getPredefinedFx().c_str());
    return 1;
}

// These three ignore any arguments.
int getStreaming(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushboolean(L, args.caller(self.sound())->getStreaming());
    return 1;
}

int getRecording(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushboolean(L, args.caller(self.sound())->getRecording());
    return 1;
}

int preload(zecLuaBindingSound& self, lua_State* L, const ZE::zecLuaArguments& args) {
    lua_pushnumber(L, args.caller(self.sound())->preload());
    return 1;
}

constexpr auto kHeld = &zecLuaBindingSound::sound;

const ZE::zecLuaMethod kMethods[] = {
    {"setLoop", ZE::luaMethod<setLoop>},
    {"getLoop", ZE::luaGetter<kHeld, &moxcSound::getLoop>},
    {"setGain", ZE::luaSetter<kHeld, &moxcSound::setGain>},
    {"getGain", ZE::luaGetter<kHeld, &moxcSound::getGain>},
    {"getAmplitude", ZE::luaGetter<kHeld, &moxcSound::getAmplitude>},
    {"setPitch", ZE::luaSetter<kHeld, &moxcSound::setPitch>},
    {"getPitch", ZE::luaGetter<kHeld, &moxcSound::getPitch>},
    {"isPlaying", ZE::luaGetter<kHeld, &moxcSound::isPlaying>},
    {"isPaused", ZE::luaGetter<kHeld, &moxcSound::isPaused>},
    {"play", ZE::luaGetter<kHeld, &moxcSound::play>},
    {"pause", ZE::luaGetter<kHeld, &moxcSound::pause>},
    {"setTime", ZE::luaMethod<moveTime<&moxcSound::setTime>>},
    {"getTime", ZE::luaGetter<kHeld, &moxcSound::getTime>},
    {"jump", ZE::luaMethod<moveTime<&moxcSound::jump>>},
    {"resume", ZE::luaGetter<kHeld, &moxcSound::resume>},
    {"stop", ZE::luaGetter<kHeld, &moxcSound::stop>},
    {"setSpatialize", ZE::luaMethod<setSpatialize>},
    {"getSpatialize", ZE::luaGetter<kHeld, &moxcSound::getSpatialize>},
    {"setStreaming", ZE::luaSetter<kHeld, &moxcSound::setStreaming>},
    {"getStreaming", ZE::luaMethod<getStreaming>},
    {"setPredefinedFx", ZE::luaMethod<setPredefinedFx>},
    {"getPredefinedFx", ZE::luaMethod<getPredefinedFx>},
    {"setRecording", ZE::luaSetter<kHeld, &moxcSound::setRecording>},
    {"getRecording", ZE::luaMethod<getRecording>},
    {"preload", ZE::luaMethod<preload>},
    {nullptr, nullptr},
};

// The Object and Object3D methods a sound does not offer, and the one it lists in its own order.
const char* const kHidden[] = {"getAnimationCount",   "getAnimation",      "playAnimation",
                               "stopAnimation",       "getRenderGroup",    "getInheritedVisible",
                               "getVisibilityMask",   "setVisibilityMask", nullptr};

const ZE::zecLuaMove kMoves[] = {{"forceUpdate", "getPositionXYZ"}, {nullptr, nullptr}};

}  // namespace

const ZE::zecLuaClass zecLuaBindingSound::luaClass = {kClass, &zecLuaBindingObject3D::luaClass, kMethods, kHidden,
                                                      kMoves};

zecLuaBindingSound::zecLuaBindingSound(moxcSound* sound) : zecLuaBindingObject3D(sound) {}

// The construction takes sounds only.
moxcSound* zecLuaBindingSound::sound() const { return static_cast<moxcSound*>(object()); }

zecLuaBindingSound* zecLuaBindingSound::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingSound, moxcSound>(L, kClass);
}

int zecLuaBindingSound::dumpProperties(std::vector<std::string>& properties) {
    moxcSound* self = sound();
    if (self == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[Sound]");
    const std::pair<const char*, std::string> pairs[] = {
        {"loop", flagText(self->getLoop())},
        {"gain", numberText(self->getGain())},
        {"pitch", numberText(self->getPitch())},
        {"playing", flagText(self->isPlaying())},
        {"paused", flagText(self->isPaused())},
        {"time", numberText(self->getTime())},
        {"spatialized", flagText(self->getSpatialize())},
        {"predefined Fx", self->getPredefinedFx()},
    };
    for (const auto& pair : pairs) {
        properties.emplace_back(pair.first);
        properties.push_back(pair.second);
    }
    properties.emplace_back("KELVRA_BEGIN_NODE");
    return 8 + closeBaseDump(properties, zecLuaBindingObject3D::dumpProperties(properties));
}

}  // namespace MOX
