#include "src/Lua/zecLuaBindingGps.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Gps";

// The own methods take no argument; their count error reads `beginning`.
void checkNoArgument(const ZE::zecLuaArguments& args, const char* beginning) {
    if (args.count() != 0) args.raise(beginning);
}

template <int (ZE::zecInputDevice::*Operation)()>
int deviceCall(zecLuaBindingGps& self, lua_State* L, const ZE::zecLuaArguments& given) {
    const ZE::zecLuaArguments args(L, "GPS", given.method());
    ZE::zecInputDevice* const device = args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidType);
    lua_pushnumber(L, (device->*Operation)());
    return 1;
}

template <int Position>
int readingAt(zecLuaBindingGps& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidNumber);
    lua_pushnumber(L, self.reading(Position));
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"acquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::acquire>>},
    {"unacquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::unacquire>>},
    {"getLatitude", ZE::luaMethod<readingAt<0>>},
    {"getLongitude", ZE::luaMethod<readingAt<1>>},
    {"getAltitude", ZE::luaMethod<readingAt<2>>},
    {"getCourse", ZE::luaMethod<readingAt<3>>},
    {"getSpeed", ZE::luaMethod<readingAt<6>>},
    {"getHorizontalAccuracy", ZE::luaMethod<readingAt<4>>},
    {"getVerticalAccuracy", ZE::luaMethod<readingAt<5>>},
    {"getTimestamp", ZE::luaMethod<readingAt<7>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingGps::luaClass = {kClass, &zecLuaBindingInputDevice::luaClass, kMethods};

// Only the device of its identifier is a GPS receiver.
zecLuaBindingGps::zecLuaBindingGps(ZE::zecInputDevice* device)
    : zecLuaBindingInputDevice(device != nullptr && device->getId() == ZE::ZE_INPUT_GPS ? device : nullptr) {}

zecLuaBindingGps* zecLuaBindingGps::luaConstruct(lua_State* L) {
    return new zecLuaBindingGps(constructedDevice(L, "Gps:Gps (constructor)"));
}

int zecLuaBindingGps::dumpProperties(std::vector<std::string>& properties) { return dumpAs("[Gps]", properties); }

}  // namespace MOX
