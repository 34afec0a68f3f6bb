#include "src/Lua/zecLuaBindingCompass.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Compass";

// The own methods take no argument; their count error reads `beginning`.
void checkNoArgument(const ZE::zecLuaArguments& args, const char* beginning) {
    if (args.count() != 0) args.raise(beginning);
}

template <int (ZE::zecInputDevice::*Operation)()>
int deviceCall(zecLuaBindingCompass& self, lua_State* L, const ZE::zecLuaArguments& given) {
    const ZE::zecLuaArguments args(L, "Compass", given.method());
    ZE::zecInputDevice* const device = args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidType);
    lua_pushnumber(L, (device->*Operation)());
    return 1;
}

template <int Position>
int readingAt(zecLuaBindingCompass& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidType);
    lua_pushnumber(L, self.reading(Position));
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"acquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::acquire>>},
    {"unacquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::unacquire>>},
    {"getOrientationX", ZE::luaMethod<readingAt<0>>},
    {"getOrientationY", ZE::luaMethod<readingAt<1>>},
    {"getOrientationZ", ZE::luaMethod<readingAt<2>>},
    {"getHeading", ZE::luaMethod<readingAt<3>>},
    {"getAccuracy", ZE::luaMethod<readingAt<4>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingCompass::luaClass = {kClass, &zecLuaBindingInputDevice::luaClass, kMethods};

// Only the device of its identifier is a compass.
zecLuaBindingCompass::zecLuaBindingCompass(ZE::zecInputDevice* device)
    : zecLuaBindingInputDevice(device != nullptr && device->getId() == ZE::ZE_INPUT_COMPASS ? device : nullptr) {}

zecLuaBindingCompass* zecLuaBindingCompass::luaConstruct(lua_State* L) {
    return new zecLuaBindingCompass(constructedDevice(L, "Compass:Compass (constructor)"));
}

int zecLuaBindingCompass::dumpProperties(std::vector<std::string>& properties) { return dumpAs("[Compass]", properties); }

}  // namespace MOX
