#include "src/Lua/zecLuaBindingAccel.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Accelerometer";

// The own methods take no argument; their count error reads `beginning`.
void checkNoArgument(const ZE::zecLuaArguments& args, const char* beginning) {
    if (args.count() != 0) args.raise(beginning);
}

template <int (ZE::zecInputDevice::*Operation)()>
int deviceCall(zecLuaBindingAccel& self, lua_State* L, const ZE::zecLuaArguments& given) {
    const ZE::zecLuaArguments args(L, "Accelerometer", given.method());
    ZE::zecInputDevice* const device = args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidType);
    lua_pushnumber(L, (device->*Operation)());
    return 1;
}

template <int Position>
int readingAt(zecLuaBindingAccel& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    checkNoArgument(args, ZE::kLuaInvalidType);
    lua_pushnumber(L, self.reading(Position));
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"acquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::acquire>>},
    {"unacquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::unacquire>>},
    {"getSensorAccelerationX", ZE::luaMethod<readingAt<1>>},
    {"getSensorAccelerationY", ZE::luaMethod<readingAt<0>>},
    {"getSensorAccelerationZ", ZE::luaMethod<readingAt<2>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingAccel::luaClass = {kClass, &zecLuaBindingInputDevice::luaClass, kMethods};

// Only the device of its identifier is an accelerometer.
zecLuaBindingAccel::zecLuaBindingAccel(ZE::zecInputDevice* device)
    : zecLuaBindingInputDevice(device != nullptr && device->getId() == ZE::ZE_INPUT_ACCELEROMETER ? device : nullptr) {}

zecLuaBindingAccel* zecLuaBindingAccel::luaConstruct(lua_State* L) {
    return new zecLuaBindingAccel(constructedDevice(L, "Accelerometer (constructor)"));
}

int zecLuaBindingAccel::dumpProperties(std::vector<std::string>& properties) { return dumpAs("[Accelerometer]", properties); }

}  // namespace MOX
