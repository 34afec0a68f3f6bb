/*
 * Answers Lua scripts' questions about keys: one template body serves the three key-state methods,
 * and the key-code conversion names its engine method directly, under a different script name.
 */
#include "src/Lua/zecLuaBindingKeyboard.h"

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

namespace {

const char kClass[] = "Keyboard";

// key [, translate]: the answer of the keyboard's question.
template <bool (ZE::zecKeyboard::*Question)(bool, int) const>
int keyQuestion(zecLuaBindingKeyboard& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ZE::zecKeyboard* const keyboard = args.caller(self.keyboard(), 1, 2);
    const int key = args.nearestInteger(1);
    const bool translate = args.optionalBoolean(2, false);
    // The engine takes the flag first and the key second, the reverse of the script's order: a
    // script's (30, true) becomes (true, 30).
    lua_pushboolean(L, (keyboard->*Question)(translate, key));
    return 1;
}

constexpr auto kHeld = &zecLuaBindingKeyboard::keyboard;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS_OF(keyQuestion, ZE::zecKeyboard, isKeyDown, wasKeyPressed, wasKeyReleased),
    {"convertKeyCodeToVirtualKey", ZE::luaCall<kHeld, &ZE::zecKeyboard::translateKeyCode>},
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_INPUT_DEVICE_BINDING_DEFINITION(zecLuaBindingKeyboard, deviceOfKind<ZE::zecKeyboard>, kMethods);

}  // namespace MOX
