#pragma once
// The checks of one bound method call, naming its class and method. The binder
// makes one for each call and hands it to the method's body; each check raises
// the family error of the class and method ("Null caller in Class:method",
// "Invalid parameter number in ...", "Invalid parameter type in ...", "Invalid
// binder type in ...") and never returns then; arguments are counted after
// the receiver.
//
//   int deleteObject(zecLuaBindingModule& binding, lua_State* L, const ZE::zecLuaArguments& args) {
//       moxcModule* const self = args.caller(binding.module(), 1, 2);
//       moxcObject* object = args.binding<zecLuaBindingObject>(1)->object();
//       const bool unload = args.optionalBoolean(2, true);

#include <lua.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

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
    // Red, green and blue, numbers at first .. first + 2, and the alpha after
    // them, 1 (opaque) when absent.
    std::array<float, 4> colour(int first) const;
    // A 32-bit mask from a number written signed (-1) or unsigned (0xFFFFFFFF)
    // alike, rounded to the nearest integer; anything outside both ranges sets all bits.
    unsigned int mask(int index) const;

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

// The argument at index read for a parameter of type P: a boolean, a number
// converted to P (an integer type takes the nearest integer), or a string
// kept as Lua's own until the call, so that nothing with a destructor lives
// while a later check may raise.
template <class P>
auto readArgument(const zecLuaArguments& args, int index) {
    using V = std::decay_t<P>;
    if constexpr (std::is_same_v<V, bool>) {
        return args.boolean(index);
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<V>(args.number(index));
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<V>(args.nearestInteger(index));
    } else {
        static_assert(std::is_same_v<V, std::string> || std::is_same_v<V, const char*>, "no reading for this type");
        return args.string(index);
    }
}

template <class F>
struct Member;
template <class C, class R, class... P>
struct Member<R (C::*)(P...)> {
    using Result = R;
    using Parameters = std::tuple<P...>;
};
template <class C, class R, class... P>
struct Member<R (C::*)(P...) const> : Member<R (C::*)(P...)> {};

// Reads the arguments of F in their order, all before the call, then has
// held call F; F's result.
template <auto F, class Held, std::size_t... I>
decltype(auto) callHeld(Held* held, const zecLuaArguments& args, std::index_sequence<I...>) {
    using Parameters = typename Member<decltype(F)>::Parameters;
    const std::tuple<decltype(readArgument<std::tuple_element_t<I, Parameters>>(args, 1))...> values{
        readArgument<std::tuple_element_t<I, Parameters>>(args, int(I) + 1)...};
    return (held->*F)(std::get<I>(values)...);
}

template <auto F>
constexpr int parameterCount = static_cast<int>(std::tuple_size_v<typename Member<decltype(F)>::Parameters>);

// What the receiver wraps (the accessor Held gives it), after the null-caller
// check and the count check of exactly as many arguments as F takes; then F's result.
template <auto Held, auto F>
decltype(auto) callOfHeld(zecLuaBindingNull& self, const zecLuaArguments& args) {
    using T = typename MemberClass<decltype(Held)>::type;
    auto* held = args.caller((static_cast<T&>(self).*Held)(), parameterCount<F>);
    return callHeld<F>(held, args, std::make_index_sequence<parameterCount<F>>());
}

template <class T>
struct FieldClass;
template <class T>
struct FieldClass<double T::*> {
    using type = T;
};
}  // namespace luaBinderDetail

namespace luaBinderDetail {
template <class V>
void pushAnswer(lua_State* L, const V& value) {
    if constexpr (std::is_same_v<V, bool>) {
        lua_pushboolean(L, value ? 1 : 0);
    } else if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
    } else {
        static_assert(std::is_same_v<V, std::string>, "answers are booleans, numbers and strings");
        lua_pushlstring(L, value.data(), value.size());
    }
}
}  // namespace luaBinderDetail

// Pushes the values, each a boolean, a number or a string (whole, zero bytes
// included), and answers their count: the end of a body that answers them.
//   return ZE::luaAnswer(L, left, top, right, bottom);
template <class... V>
int luaAnswer(lua_State* L, const V&... values) {
    (luaBinderDetail::pushAnswer(L, values), ...);
    return static_cast<int>(sizeof...(V));
}

// The body of a method handing its arguments to F of what the receiver wraps
// (the accessor Held gives it): the null-caller check, exactly as many
// arguments as F takes, each read for its parameter (readArgument), then F's
// result as a boolean, a string or a number, or as a new binding of the class
// Wrap around it.
//   {"playAnimation", ZE::luaCall<&zecLuaBindingObject::object, &moxcObject::playAnimation>},
//   {"getChild", ZE::luaCall<&zecLuaBindingObject3D::object3D, &moxcObject3D::getChild, zecLuaBindingObject3D>},
template <auto Held, auto F, class Wrap = void>
int luaCall(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    if constexpr (std::is_void_v<Wrap>) {
        luaBinderDetail::pushValue(L, luaBinderDetail::callOfHeld<Held, F>(self, args));
    } else {
        // The arguments are read before the binding is made: a refused one raises past nothing.
        auto* result = luaBinderDetail::callOfHeld<Held, F>(self, args);
        zecLuaBinder<Wrap>::push(L, new Wrap(result), true);
    }
    return 1;
}

// The body of a method with the checks and the call of luaCall that answers
// nothing, whatever F returns.
//   {"setWeight", ZE::luaSetter<&zecLuaBindingAnimation::animation, &moxcAnimation::setWeight>},
template <auto Held, auto F>
int luaSetter(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    luaBinderDetail::callOfHeld<Held, F>(self, args);
    return 0;
}

namespace luaBinderDetail {
// Getter of what the receiver wraps, after the checks of a getter: a data
// member, or a function taking it.
template <auto Held, auto Getter>
decltype(auto) readOfHeld(zecLuaBindingNull& self, const zecLuaArguments& args) {
    using T = typename MemberClass<decltype(Held)>::type;
    const auto* held = args.caller((static_cast<T&>(self).*Held)(), 0);
    return std::invoke(Getter, *held);
}
}  // namespace luaBinderDetail

// luaCall of a getter, which takes no argument; a data member (&Class::field)
// or a function of what the receiver wraps (std::string name(const Class&))
// is answered the same way.
//   {"getWeight", ZE::luaGetter<&zecLuaBindingAnimation::animation, &moxcAnimation::getWeight>},
template <auto Held, auto Getter>
int luaGetter(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    if constexpr (!std::is_member_function_pointer_v<decltype(Getter)>) {
        luaBinderDetail::pushValue(L, luaBinderDetail::readOfHeld<Held, Getter>(self, args));
        return 1;
    } else {
        static_assert(luaBinderDetail::parameterCount<Getter> == 0, "a getter takes no argument");
        return luaCall<Held, Getter>(self, L, args);
    }
}

// luaGetter for a method that ignores its arguments: the null-caller check only.
//   {"preload", ZE::luaAnyCountGetter<&zecLuaBindingSound::sound, &moxcSound::preload>},
template <auto Held, auto Getter>
int luaAnyCountGetter(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    luaBinderDetail::pushValue(L, (args.caller((static_cast<T&>(self).*Held)())->*Getter)());
    return 1;
}

// luaAction for a method that ignores its arguments: the null-caller check only.
//   {"stop", ZE::luaAnyCountAction<&zecLuaBindingScript::script, &moxcScript::stop>},
template <auto Held, auto Action>
int luaAnyCountAction(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    (args.caller((static_cast<T&>(self).*Held)())->*Action)();
    return 0;
}

// luaSetter of a method taking one flag that a script may leave out, Absent then.
//   {"setLoop", ZE::luaFlagSetter<&zecLuaBindingSound::sound, &moxcSound::setLoop>},
template <auto Held, auto F, bool Absent = true>
int luaFlagSetter(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    (args.caller((static_cast<T&>(self).*Held)(), 0, 1)->*F)(args.optionalBoolean(1, Absent));
    return 0;
}

// luaSetter of an action, which takes no argument.
template <auto Held, auto Action>
int luaAction(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    static_assert(luaBinderDetail::parameterCount<Action> == 0, "an action takes no argument");
    return luaSetter<Held, Action>(self, L, args);
}

// The bodies answering and setting a 32-bit mask of what the receiver wraps
// (with the checks of luaGetter and luaSetter): the mask is answered signed
// (0xFFFFFFFF as -1) and read as mask(1).
//   {"getVisibilityMask", ZE::luaMaskGetter<&zecLuaBindingViewport::viewport, &moxcViewport::getVisibilityMask>},
// A data member is read as its low 32 bits.
template <auto Held, auto Getter>
int luaMaskGetter(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    unsigned int mask;
    if constexpr (std::is_member_object_pointer_v<decltype(Getter)>) {
        mask = static_cast<unsigned int>(luaBinderDetail::readOfHeld<Held, Getter>(self, args));
    } else {
        mask = luaBinderDetail::callOfHeld<Held, Getter>(self, args);
    }
    lua_pushnumber(L, static_cast<std::int32_t>(mask));
    return 1;
}
template <auto Held, auto Setter>
int luaMaskSetter(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    auto* held = args.caller((static_cast<T&>(self).*Held)(), 1);
    (held->*Setter)(args.mask(1));
    return 0;
}

// isNull: whether the receiver wraps nothing (the accessor Held gives it),
// after the count check of no argument; a Held of a class whose isNull ignores
// its arguments passes CheckCount false.
//   {"isNull", ZE::luaIsNull<&zecLuaBindingAnimation::animation>},
template <auto Held, bool CheckCount = true>
int luaIsNull(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(Held)>::type;
    if constexpr (CheckCount) args.expectCount(0);
    lua_pushboolean(L, (static_cast<T&>(self).*Held)() == nullptr);
    return 1;
}

// Consecutive entries of a method table whose bodies are Form<Held, &Class::name>,
// one a name, in the order given, each named after the member it calls:
//   ZE_LUA_GETTERS(kHeld, moxcViewport, getLeft, getTop),
// is {"getLeft", ZE::luaGetter<kHeld, &moxcViewport::getLeft>}, {"getTop", ...getTop>},
// likewise ZE_LUA_SETTERS, ZE_LUA_ACTIONS and ZE_LUA_CALLS. ZE_LUA_SET_GET(kHeld,
// moxcCamera, FOVy, NearClip) is setFOVy, getFOVy, setNearClip, getNearClip
// (luaSetter, luaGetter), ZE_LUA_GET_SET the pairs getter first.
#define ZE_LUA_ROWS(Form, Held, Class, ...) ZE_LUA_EACH(ZE_LUA_HELD_ROW, (Form, Held, Class), __VA_ARGS__)
#define ZE_LUA_GETTERS(Held, Class, ...) ZE_LUA_ROWS(luaGetter, Held, Class, __VA_ARGS__)
#define ZE_LUA_SETTERS(Held, Class, ...) ZE_LUA_ROWS(luaSetter, Held, Class, __VA_ARGS__)
#define ZE_LUA_ACTIONS(Held, Class, ...) ZE_LUA_ROWS(luaAction, Held, Class, __VA_ARGS__)
#define ZE_LUA_CALLS(Held, Class, ...) ZE_LUA_ROWS(luaCall, Held, Class, __VA_ARGS__)
#define ZE_LUA_SET_GET(Held, Class, ...) \
    ZE_LUA_EACH(ZE_LUA_PAIR_ROWS, (set, luaSetter, get, luaGetter, Held, Class), __VA_ARGS__)
#define ZE_LUA_GET_SET(Held, Class, ...) \
    ZE_LUA_EACH(ZE_LUA_PAIR_ROWS, (get, luaGetter, set, luaSetter, Held, Class), __VA_ARGS__)

#define ZE_LUA_HELD_ROW(context, name) ZE_LUA_APPLY(ZE_LUA_HELD_ROW_IN, ZE_LUA_UNPACK context, name)
#define ZE_LUA_HELD_ROW_IN(Form, Held, Class, name) {#name, ZE::Form<Held, &Class::name>}
#define ZE_LUA_PAIR_ROWS(context, Name) ZE_LUA_APPLY(ZE_LUA_PAIR_ROWS_IN, ZE_LUA_UNPACK context, Name)
#define ZE_LUA_PAIR_ROWS_IN(first, FirstForm, second, SecondForm, Held, Class, Name) \
    ZE_LUA_HELD_ROW_IN(FirstForm, Held, Class, first##Name), ZE_LUA_HELD_ROW_IN(SecondForm, Held, Class, second##Name)

// The bodies reading and setting Field, a number of a value binding itself
// (never null): the count check, then the number.
//   {"getX", ZE::luaFieldGetter<&zecLuaBindingVector3::x>},
template <auto Field>
int luaFieldGetter(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::FieldClass<decltype(Field)>::type;
    args.expectCount(0);
    lua_pushnumber(L, static_cast<T&>(self).*Field);
    return 1;
}
template <auto Field>
int luaFieldSetter(zecLuaBindingNull& self, lua_State*, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::FieldClass<decltype(Field)>::type;
    args.expectCount(1);
    static_cast<T&>(self).*Field = args.number(1);
    return 0;
}

}  // namespace ZE
