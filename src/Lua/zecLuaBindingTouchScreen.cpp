#include "src/Lua/zecLuaBindingTouchScreen.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "TouchScreen";

// No device of this platform keeps a list of touches: the table is empty.
int getTouches(zecLuaBindingTouchScreen& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    if (args.count() != 0) args.raiseType();
    lua_newtable(L);
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(luaDeviceOperation, ZE::zecInputDevice, acquire, unacquire),
    ZE_LUA_METHODS(getTouches),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingTouchScreen, deviceOfId<ZE::ZE_INPUT_TOUCHSCREEN>, kMethods);

}  // namespace MOX
