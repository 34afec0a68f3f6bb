#include "src/Lua/zecLuaBindingTouchScreen.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "TouchScreen";

// A wrong argument count reads as the type error here.
template <int (ZE::zecInputDevice::*Operation)()>
int deviceCall(zecLuaBindingTouchScreen& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputDevice* const device = args.caller(self.device());
    if (args.count() != 0) args.raiseType();
    lua_pushnumber(L, (device->*Operation)());
    return 1;
}

// No device of this platform keeps a list of touches: the table is empty.
int getTouches(zecLuaBindingTouchScreen& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.device());
    if (args.count() != 0) args.raiseType();
    lua_newtable(L);
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"acquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::acquire>>},
    {"unacquire", ZE::luaMethod<deviceCall<&ZE::zecInputDevice::unacquire>>},
    {"getTouches", ZE::luaMethod<getTouches>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingTouchScreen::luaClass = {kClass, &zecLuaBindingInputDevice::luaClass, kMethods};

// Only the device of its identifier is a touch screen.
zecLuaBindingTouchScreen::zecLuaBindingTouchScreen(ZE::zecInputDevice* device)
    : zecLuaBindingInputDevice(device != nullptr && device->getId() == ZE::ZE_INPUT_TOUCHSCREEN ? device : nullptr) {}

zecLuaBindingTouchScreen* zecLuaBindingTouchScreen::luaConstruct(lua_State* L) {
    return new zecLuaBindingTouchScreen(constructedDevice(L, "TouchScreen:TouchScreen (constructor)"));
}

int zecLuaBindingTouchScreen::dumpProperties(std::vector<std::string>& properties) { return dumpAs("[TouchScreen]", properties); }

}  // namespace MOX
