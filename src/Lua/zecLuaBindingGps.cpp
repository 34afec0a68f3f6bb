#include "src/Lua/zecLuaBindingGps.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Gps";

// acquire and unacquire name the class "GPS" in their errors.
template <int (ZE::zecInputDevice::*Operation)()>
int gpsOperation(zecLuaBindingGps& self, lua_State* L, const ZE::zecLuaArguments& given) {
    return luaDeviceOperation<Operation>(self, L, ZE::zecLuaArguments(L, "GPS", given.method()));
}

// A reading's count error is the number error.
template <int Position>
constexpr auto kReading = ZE::luaMethod<luaDeviceReading<Position, &ZE::kLuaInvalidNumber>>;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(gpsOperation, ZE::zecInputDevice, acquire, unacquire),
    {"getLatitude", kReading<0>},
    {"getLongitude", kReading<1>},
    {"getAltitude", kReading<2>},
    {"getCourse", kReading<3>},
    {"getSpeed", kReading<6>},
    {"getHorizontalAccuracy", kReading<4>},
    {"getVerticalAccuracy", kReading<5>},
    {"getTimestamp", kReading<7>},
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingGps, deviceOfId<ZE::ZE_INPUT_GPS>, kMethods);

}  // namespace MOX
