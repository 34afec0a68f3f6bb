#include "src/Lua/zecLuaBindingJoystick.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Joystick";

constexpr auto kHeld = &zecLuaBindingJoystick::joystick;

const ZE::zecLuaMethod kMethods[] = {
    {"getXAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getXAxis>},
    {"getYAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getYAxis>},
    {"getZAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getZAxis>},
    {"getRXAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getRXAxis>},
    {"getRYAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getRYAxis>},
    {"getRZAxis", ZE::luaGetter<kHeld, &ZE::zecJoystick::getRZAxis>},
    {"isButtonDown", ZE::luaCall<kHeld, &ZE::zecJoystick::isButtonDown>},
    {"wasButtonPressed", ZE::luaCall<kHeld, &ZE::zecJoystick::wasButtonPressed>},
    {"wasButtonReleased", ZE::luaCall<kHeld, &ZE::zecJoystick::wasButtonReleased>},
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingJoystick, deviceOfKind<ZE::zecJoystick>, kMethods);

}  // namespace MOX
