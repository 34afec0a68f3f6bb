#include "src/Lua/zecLuaBindingAccel.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Accelerometer";

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(luaDeviceOperation, ZE::zecInputDevice, acquire, unacquire),
    {"getSensorAccelerationX", ZE::luaMethod<luaDeviceReading<1>>},
    {"getSensorAccelerationY", ZE::luaMethod<luaDeviceReading<0>>},
    {"getSensorAccelerationZ", ZE::luaMethod<luaDeviceReading<2>>},
    {nullptr, nullptr},
};

}  // namespace

// The constructor's errors name "Accelerometer (constructor)".
zecLuaBindingAccel* zecLuaBindingAccel::luaConstruct(lua_State* L) {
    // Read before the allocation: a refused argument raises past it.
    ZE::zecInputDevice* device = constructedDevice(L, "Accelerometer (constructor)");
    return new zecLuaBindingAccel(device);
}

MOX_LUA_INPUT_DEVICE_BINDING_PARTS(zecLuaBindingAccel, deviceOfId<ZE::ZE_INPUT_ACCELEROMETER>, kMethods);

}  // namespace MOX
