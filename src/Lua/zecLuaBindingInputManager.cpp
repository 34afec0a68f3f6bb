/*
 * Lets Lua scripts activate, deactivate and update the input manager and fetch devices from it.
 * The table entries other than getDevice name engine methods directly, reached through the held
 * manager; getDevice has its own body because the device must be wrapped in a script object.
 */
#include "src/Lua/zecLuaBindingInputManager.h"

#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingInputDevice.h"

namespace MOX {

namespace {

const char kClass[] = "InputManager";

int getDevice(zecLuaBindingInputManager& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecInputManager* const manager = args.caller(self.manager(), 1);
    ZE::zecInputDevice* device = manager->getDevice(args.nearestInteger(1));
    // Each call makes a new wrapper, even for an index asked for before.
    ZE::zecLuaBinder<zecLuaBindingInputDevice>::push(L, new zecLuaBindingInputDevice(device), true);
    return 1;
}

constexpr auto kHeld = &zecLuaBindingInputManager::manager;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_ACTIONS(kHeld, ZE::zecInputManager, activate, deactivate),
    ZE_LUA_GETTERS(kHeld, ZE::zecInputManager, update, getDeviceCount),
    ZE_LUA_METHODS(getDevice),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_GLOBAL_OBJECT_BINDING_DEFINITION(zecLuaBindingInputManager, "getInputManager", kMethods);

}  // namespace MOX
