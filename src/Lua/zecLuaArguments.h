#pragma once
// The checks of one bound method call, naming its class and method. The binder
// makes one for each call and hands it to the method's body; each check raises
// the family error of the class and method ("Null caller in Class:method",
// "Invalid parameter number in ...", "Invalid parameter type in ...", "Invalid
// binder type in ...") and never returns then; arguments are counted after
// the receiver.
//
//   int zecLuaBindingModule::deleteObject(lua_State* L, const ZE::zecLuaArguments& args) {
//       moxcModule* const self = args.caller(module(), 1, 2);
//       moxcObject* object = args.binding<zecLuaBindingObject>(1)->object();
//       const bool unload = args.optionalBoolean(2, true);

#include <lua.hpp>

#include <string>

#include "src/Lua/zecLuaBinder.h"

namespace ZE {

// The nearest int to a number (a half to the even neighbour), clamped to int.
int nearestLuaInteger(lua_Number value);

class zecLuaArguments {
public:
    zecLuaArguments(lua_State* L, const char* className, const char* method)
        : m_L(L), m_className(className), m_method(method) {}

    int count() const { return lua_gettop(m_L); }
    bool has(int index) const { return lua_gettop(m_L) >= index; }

    // What the receiver wraps; raises the null-caller error when that is null.
    template <class P>
    P* caller(P* held) const {
        if (held == nullptr) raiseNullCaller();
        return held;
    }
    // caller(held), then expectCount(least, most).
    template <class P>
    P* caller(P* held, int least, int most) const {
        caller(held);
        expectCount(least, most);
        return held;
    }
    template <class P>
    P* caller(P* held, int exact) const {
        return caller(held, exact, exact);
    }

    // Raises the count error unless least <= count <= most.
    void expectCount(int least, int most) const {
        const int given = count();
        if (given < least || given > most) raiseCount();
    }
    void expectCount(int exact) const { expectCount(exact, exact); }

    // A number, or a string that converts to one.
    lua_Number number(int index) const;
    // number(index), or the default when the argument is absent.
    lua_Number optionalNumber(int index, lua_Number byDefault) const { return has(index) ? number(index) : byDefault; }
    // The nearest integer to number(index).
    int nearestInteger(int index) const { return nearestLuaInteger(number(index)); }
    // number(index) truncated toward zero (lua_tointeger).
    lua_Integer truncatedInteger(int index) const;
    // A Lua boolean.
    bool boolean(int index) const;
    // boolean(index), or the default when the argument is absent.
    bool optionalBoolean(int index, bool byDefault) const { return has(index) ? boolean(index) : byDefault; }
    // A string, or a number in its string form.
    const char* string(int index) const;

    // The binding of class T (or derived) at index: a non-userdata raises the
    // type error, a userdata holding no binding of T the error of `binderBeginning`.
    template <class T>
    T* binding(int index, const char* binderBeginning = kLuaInvalidBinder) const {
        T* found = getArgumentBinding<T>(m_L, index);
        if (found == nullptr) raise(lua_isuserdata(m_L, index) ? binderBeginning : kLuaInvalidType);
        return found;
    }

    // Raises beginning + "Class:method"; never returns.
    int raise(const char* beginning) const { return raiseLuaError(m_L, beginning, m_className, m_method); }
    int raiseNullCaller() const { return raise(kLuaNullCaller); }
    int raiseCount() const { return raise(kLuaInvalidNumber); }
    int raiseType() const { return raise(kLuaInvalidType); }
    int raiseBinder() const { return raise(kLuaInvalidBinder); }

    lua_State* state() const { return m_L; }
    const char* className() const { return m_className; }
    const char* method() const { return m_method; }

private:
    lua_State* m_L;
    const char* m_className;
    const char* m_method;
};

namespace luaBinderDetail {
inline void pushValue(lua_State* L, bool value) { lua_pushboolean(L, value); }
inline void pushValue(lua_State* L, const std::string& value) { lua_pushstring(L, value.c_str()); }
template <class Number>
void pushValue(lua_State* L, Number value) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
}
}  // namespace luaBinderDetail

// The body of a method answering one value of what the receiver wraps (the
// accessor Held gives it): the null-caller check, no argument, then the value
// of Getter as a boolean, a string or a number.
//   {"getWeight", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getWeight>},
template <auto Held, auto Getter>
int luaGetter(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    auto* held = args.caller((static_cast<T&>(self).*Held)(), 0);
    luaBinderDetail::pushValue(L, (held->*Getter)());
    return 1;
}

// The body of a method that has what the receiver wraps do Action, with the
// checks of luaGetter; it answers nothing.
template <auto Held, auto Action>
int luaAction(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    (args.caller((static_cast<T&>(self).*Held)(), 0)->*Action)();
    return 0;
}

}  // namespace ZE
