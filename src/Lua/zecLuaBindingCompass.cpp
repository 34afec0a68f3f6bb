/*
 * Offers a compass to scripts: acquire and unacquire go through luaDeviceOperation, while the
 * getters share one body, luaDeviceReading, told apart only by its template index, from 0 for
 * getOrientationX to 4 for getAccuracy.
 */
#include "src/Lua/zecLuaBindingCompass.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Compass";

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(luaDeviceOperation, ZE::zecInputDevice, acquire, unacquire),
    {"getOrientationX", ZE::luaMethod<luaDeviceReading<0>>},
    {"getOrientationY", ZE::luaMethod<luaDeviceReading<1>>},
    {"getOrientationZ", ZE::luaMethod<luaDeviceReading<2>>},
    {"getHeading", ZE::luaMethod<luaDeviceReading<3>>},
    {"getAccuracy", ZE::luaMethod<luaDeviceReading<4>>},
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingCompass, deviceOfId<ZE::ZE_INPUT_COMPASS>, kMethods);

}  // namespace MOX
