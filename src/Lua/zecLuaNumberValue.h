#pragma once
// What the value classes of numbers (Vector3, Quaternion) share. Such a class
// V lists its numbers, members of type double, twice: V::kParts in the order
// of its Ogre type's components (ptr()) and of its parts (luaConstruct),
// V::kScriptParts in the order scripts hand and get them.

#include <lua.hpp>

#include <OgrePrerequisites.h>

#include <array>
#include <cstddef>
#include <iterator>

#include "src/Lua/zecLuaArguments.h"

namespace MOX {

// Beginning of the operand error of the value classes' operators.
extern const char* const kLuaInvalidBinding;  // "Invalid binding type in "

template <class V>
using zecLuaNumbers = std::array<double, std::size(V::kParts)>;

template <class V>
zecLuaNumbers<V> numbersOf(const V& value) {
    zecLuaNumbers<V> numbers{};
    std::size_t i = 0;
    for (double V::*part : V::kParts) numbers[i++] = value.*part;
    return numbers;
}

template <class V>
void assignNumbers(V& value, const zecLuaNumbers<V>& numbers) {
    std::size_t i = 0;
    for (double V::*part : V::kParts) value.*part = numbers[i++];
}

template <class V, class O>
void assignOgre(V& value, const O& ogre) {
    const Ogre::Real* component = ogre.ptr();
    for (double V::*part : V::kParts) value.*part = *component++;
}

template <class O, class V>
O ogreOf(const V& value) {
    Ogre::Real components[std::size(V::kParts)];
    Ogre::Real* component = components;
    for (double V::*part : V::kParts) *component++ = Ogre::Real(value.*part);
    return O(components);
}

// A V (one argument) or its numbers in the scripts' order (as many arguments),
// read whole before anything changes; any other count raises the count error.
template <class V>
zecLuaNumbers<V> numbersArgument(const ZE::zecLuaArguments& args) {
    if (args.count() == 1) return numbersOf(*args.binding<V>(1));
    args.expectCount(static_cast<int>(std::size(V::kScriptParts)));
    zecLuaNumbers<V> numbers{};
    int index = 1;
    for (double V::*given : V::kScriptParts) {
        std::size_t i = 0;
        while (V::kParts[i] != given) ++i;
        numbers[i] = args.number(index++);
    }
    return numbers;
}

// The parts of a new V: no argument, V's default; otherwise numbersArgument.
template <class V>
zecLuaNumbers<V> constructedNumbers(lua_State* L, const char* constructor) {
    const ZE::zecLuaArguments args(L, V::luaClass.name, constructor);
    if (args.count() == 0) return numbersOf(V());
    return numbersArgument<V>(args);
}

// The bodies of "set" (numbersArgument) and "get" (the numbers in the scripts' order).
template <class V>
int setNumbers(V& self, lua_State*, const ZE::zecLuaArguments& args) {
    assignNumbers(self, numbersArgument<V>(args));
    return 0;
}
template <class V>
int getNumbers(V& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(0);
    for (double V::*part : V::kScriptParts) lua_pushnumber(L, self.*part);
    return static_cast<int>(std::size(V::kScriptParts));
}

// The operators answering a new V of self's numbers, each Op (std::plus<>, ...)
// with the number operand (withNumber), with the V operand's number (withValue),
// or negated (__unm, whose operand Lua hands twice).
template <class V, class Op>
int withNumber(V& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const double operand = args.number(1);
    zecLuaNumbers<V> numbers = numbersOf(self);
    for (double& number : numbers) number = Op()(number, operand);
    ZE::zecLuaBinder<V>::pushValue(L, numbers);
    return 1;
}
template <class V, class Op>
int withValue(V& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    const zecLuaNumbers<V> operand = numbersOf(*args.binding<V>(1, kLuaInvalidBinding));
    zecLuaNumbers<V> numbers = numbersOf(self);
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = Op()(numbers[i], operand[i]);
    ZE::zecLuaBinder<V>::pushValue(L, numbers);
    return 1;
}
template <class V>
int negated(V& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.expectCount(1);
    zecLuaNumbers<V> numbers = numbersOf(self);
    for (double& number : numbers) number = -number;
    ZE::zecLuaBinder<V>::pushValue(L, numbers);
    return 1;
}

}  // namespace MOX
