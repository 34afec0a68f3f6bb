#pragma once
// The script-side view of one control of an input device, the class
// "InputControl". The binding never owns its control.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Input/zeInputDevice.h"
#include "src/Lua/zecLuaBinder.h"

namespace MOX {

// Pushes a control's or an event's value by its kind: a boolean, a one-character
// string, a number, or nil for an unknown kind.
void pushInputValue(lua_State* L, const ZE::zesInputValue& value);
// What getEvent answers: the result, then the event's control identifier (for
// a device's event, when given) and value, nil each after a failure; their count.
int pushEvent(lua_State* L, int result, const ZE::zesInputValue& value, const int* controlId = nullptr);

class zecLuaBindingInputControl : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingInputControl(ZE::zecInputControl* control) : m_control(control) {}

    // No argument: a null control; an InputControl object: its control.
    static zecLuaBindingInputControl* luaConstruct(lua_State* L);

    ZE::zecInputControl* control() const { return m_control; }
    int dumpProperties(std::vector<std::string>& properties) override;

private:
    ZE::zecInputControl* m_control;
};

}  // namespace MOX
