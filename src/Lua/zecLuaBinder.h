#pragma once
// Makes a binding class a Lua class. A binding class T supplies:
//   static const zecLuaClass luaClass;      its Lua name, base class and methods
//   static T* luaConstruct(lua_State* L);   a new binding from the arguments at 1..top
// or, for a value class, whose objects live inside their userdata,
//   static Parts luaConstruct(lua_State* L); the parts T is made of (plain data),
// with a constructor T(const Parts&). A value class whose destructor does
// nothing says so with `static constexpr bool luaPlainValue = true;`: its
// values are then freed with their userdata, without a finalizer.
// and declares each bound method once, as one line of its class's table:
//   {"setName", ZE::luaMethod<setName>},
// (a run of methods named after their bodies: ZE_LUA_METHODS(setName, getName),)
// where the body is a function of the class's source file,
// `int setName(zecLuaBindingObject& self, lua_State* L, const ZE::zecLuaArguments& args)`
// (or a member `int setName(lua_State* L, const ZE::zecLuaArguments& args)`).
// A class table offers its base's methods too: its own entries add methods or
// replace inherited ones in place, and it names the inherited methods it hides
// or lists elsewhere. The misuse errors of a method name the class whose table
// declares it. Objects reach scripts as full userdata holding the binding
// pointer, one userdata per binding (a weak cache), deleted with the userdata
// unless pushed as not collectable. A value is made in its own userdata, after
// the pointer (which points at it), and destroyed there: no pointer of a value
// class is ever pushed, so a value needs no cache entry.
//
// Lua raises errors with longjmp: code that may raise keeps no C++ object
// with a destructor alive at that point.

#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include "src/Lua/zecLuaBindingNull.h"

namespace ZE {

class zecLuaArguments;

// The body of a bound method: the receiver, the state (arguments at 1..top,
// the receiver removed) and the checks that name the class and method.
using zecLuaMethodBody = int (*)(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args);

namespace luaBinderDetail {
template <class Member>
struct MemberClass;
template <class T>
struct MemberClass<int (T::*)(lua_State*, const zecLuaArguments&)> {
    using type = T;
};
template <class T>
struct MemberClass<int (*)(T&, lua_State*, const zecLuaArguments&)> {
    using type = T;
};
// An accessor of what a binding wraps.
template <class T, class E>
struct MemberClass<E* (T::*)() const> {
    using type = T;
};
}  // namespace luaBinderDetail

// The body calling F, a function taking the binding class first or a member
// function of it.
template <auto F>
int luaMethod(zecLuaBindingNull& self, lua_State* L, const zecLuaArguments& args) {
    using T = typename luaBinderDetail::MemberClass<decltype(F)>::type;
    return std::invoke(F, static_cast<T&>(self), L, args);
}

// One entry of a method table; a table ends with {nullptr, nullptr}.
struct zecLuaMethod {
    const char* name;
    zecLuaMethodBody body;
};

// Consecutive entries of a method table, one a name, in the order given,
// each named after what it calls:
//   ZE_LUA_METHODS(setCameraModel, getCameraModel),
// is {"setCameraModel", ZE::luaMethod<setCameraModel>}, {"getCameraModel", ZE::luaMethod<getCameraModel>},
//   ZE_LUA_METHODS_OF(turn, moxcObject3D, roll, pitch),
// is {"roll", ZE::luaMethod<turn<&moxcObject3D::roll>>}, {"pitch", ZE::luaMethod<turn<&moxcObject3D::pitch>>},
//   ZE_LUA_SET_GET_OF(setColour, getColour, moxcText2D, Colour, ColourTop),
// is setColour, getColour, setColourTop, getColourTop with the bodies
// setColour<&moxcText2D::setColour>, getColour<&moxcText2D::getColour>, ...
#define ZE_LUA_METHODS(...) ZE_LUA_EACH(ZE_LUA_METHOD_ROW, (), __VA_ARGS__)
#define ZE_LUA_METHODS_OF(Body, Class, ...) ZE_LUA_EACH(ZE_LUA_METHOD_OF_ROW, (Body, Class), __VA_ARGS__)
#define ZE_LUA_SET_GET_OF(SetBody, GetBody, Class, ...) \
    ZE_LUA_EACH(ZE_LUA_METHOD_PAIR_ROWS, (SetBody, GetBody, Class), __VA_ARGS__)

#define ZE_LUA_METHOD_ROW(context, name) {#name, ZE::luaMethod<name>}
#define ZE_LUA_METHOD_OF_ROW(context, name) ZE_LUA_APPLY(ZE_LUA_METHOD_OF_ROW_IN, ZE_LUA_UNPACK context, name)
#define ZE_LUA_METHOD_OF_ROW_IN(Body, Class, name) {#name, ZE::luaMethod<Body<&Class::name>>}
#define ZE_LUA_METHOD_PAIR_ROWS(context, Name) ZE_LUA_APPLY(ZE_LUA_METHOD_PAIR_ROWS_IN, ZE_LUA_UNPACK context, Name)
#define ZE_LUA_METHOD_PAIR_ROWS_IN(SetBody, GetBody, Class, Name) \
    ZE_LUA_METHOD_OF_ROW_IN(SetBody, Class, set##Name), ZE_LUA_METHOD_OF_ROW_IN(GetBody, Class, get##Name)

// row(context, name) for each name, separated by commas: the rows of a list
// (at most 86 names; a longer list does not compile). A row reads its
// context, a parenthesised list, as ZE_LUA_APPLY(MACRO, ZE_LUA_UNPACK context, name).
#define ZE_LUA_EACH(row, context, ...) __VA_OPT__(ZE_LUA_EXPAND(ZE_LUA_EACH_STEP(row, context, __VA_ARGS__)))
#define ZE_LUA_EACH_STEP(row, context, name, ...) \
    row(context, name) __VA_OPT__(, ZE_LUA_EACH_AGAIN ZE_LUA_PARENS(row, context, __VA_ARGS__))
#define ZE_LUA_EACH_AGAIN() ZE_LUA_EACH_STEP
#define ZE_LUA_PARENS ()
#define ZE_LUA_EXPAND(...) ZE_LUA_EXPAND3(ZE_LUA_EXPAND3(ZE_LUA_EXPAND3(ZE_LUA_EXPAND3(__VA_ARGS__))))
#define ZE_LUA_EXPAND3(...) ZE_LUA_EXPAND2(ZE_LUA_EXPAND2(ZE_LUA_EXPAND2(ZE_LUA_EXPAND2(__VA_ARGS__))))
#define ZE_LUA_EXPAND2(...) ZE_LUA_EXPAND1(ZE_LUA_EXPAND1(ZE_LUA_EXPAND1(ZE_LUA_EXPAND1(__VA_ARGS__))))
#define ZE_LUA_EXPAND1(...) __VA_ARGS__
#define ZE_LUA_UNPACK(...) __VA_ARGS__
#define ZE_LUA_APPLY(macro, ...) macro(__VA_ARGS__)

// An inherited method a class lists right after another one; a list of them
// ends with {nullptr, nullptr}.
struct zecLuaMove {
    const char* name;
    const char* after;
};

// The identity of a binding class seen by scripts: its Lua name, the class it
// derives from (null only for the root), its own methods, the inherited ones
// it hides (ends with nullptr) or moves, and its metamethods ("__add", ...;
// their errors name them without the underscores). Objects are accepted,
// as arguments and as receivers, when this chain leads to the class expected.
struct zecLuaClass {
    const char* name;
    const zecLuaClass* base;
    const zecLuaMethod* methods = nullptr;
    const char* const* hidden = nullptr;
    const zecLuaMove* moves = nullptr;
    const zecLuaMethod* metamethods = nullptr;
};

// The block of a binding's userdata; a value made in place follows the
// pointer, which points at it.
struct zesLuaUserdata {
    zecLuaBindingNull* binding;
};

// Beginnings of the misuse errors of bound methods.
extern const char* const kLuaNullCaller;  // "Null caller in "
extern const char* const kLuaInvalidNumber;  // "Invalid parameter number in "
extern const char* const kLuaInvalidType;  // "Invalid parameter type in "
extern const char* const kLuaInvalidBinder;  // "Invalid binder type in "

// Raises beginning + "Class:method", the script position first; never returns.
int raiseLuaError(lua_State* L, const char* beginning, const char* className, const char* method);

// The binding of a full userdata of a bound class that derives from (or is)
// the wanted class; null for any other value, also for a binding of another class.
zecLuaBindingNull* luaBindingOf(lua_State* L, int index, const zecLuaClass& wanted);

// Any binding argument (the class is checked by getArgumentBinding<T>).
inline zecLuaBindingNull* getArgumentBinding(lua_State* L, int index) {
    return luaBindingOf(L, index, zecLuaBindingNull::luaClass);
}
template <class T>
T* getArgumentBinding(lua_State* L, int index) {
    return static_cast<T*>(luaBindingOf(L, index, T::luaClass));
}

namespace luaBinderDetail {

// Whether T is a value class: its luaConstruct answers its parts, not a binding.
template <class T, class = void>
struct IsValueClass : std::false_type {};
template <class T>
struct IsValueClass<T, std::void_t<decltype(T::luaConstruct(nullptr))>>
    : std::bool_constant<!std::is_pointer_v<decltype(T::luaConstruct(nullptr))>> {};

// Whether T is a plain value class: one freed with its userdata, never finalized.
template <class T, class = void>
struct IsPlainValue : std::false_type {};
template <class T>
struct IsPlainValue<T, std::void_t<decltype(T::luaPlainValue)>>
    : std::bool_constant<IsValueClass<T>::value && T::luaPlainValue> {};

// A method as a class table offers it: its key, the class whose table
// declares it, the method name its errors give, and its body.
struct ListedMethod {
    const char* key;
    const zecLuaClass* owner;
    const char* errorName;
    zecLuaMethodBody body;
};

// The methods and metamethods of a class table, in the order they are set.
struct ClassListing {
    explicit ClassListing(const zecLuaClass& cls);
    std::vector<ListedMethod> methods;
    std::vector<ListedMethod> metamethods;
};

// Each registered class keeps, in the registry under its zecLuaClass's address,
// a record of its metatable and weak tables, so that no push or call looks a
// class up by name. Its constructor closure holds the method table and that
// record as upvalues, its bound closures the metatable. The metatable has a
// finalizer (__gc) unless the class is a plain value class.
void registerClass(lua_State* L, const zecLuaClass& cls, const ClassListing& listing, lua_CFunction toString,
                   lua_CFunction construct, bool finalized);
int pushBinding(lua_State* L, zecLuaBindingNull* binding, const zecLuaClass& cls, bool collectable);
// Pushes the userdata of a binding just made by the running constructor
// closure: no userdata can hold it yet, so the cache is not searched.
void pushConstructed(lua_State* L, zecLuaBindingNull* binding);
// Room for a value of `size` bytes in a new userdata of class cls, left on
// the stack with the class metatable; its pointer already points at the room,
// which the caller fills at once. newConstructedValue is the form of the
// running constructor closure.
void* newValue(lua_State* L, const zecLuaClass& cls, std::size_t size);
void* newConstructedValue(lua_State* L, std::size_t size);
int toString(lua_State* L, const char* className);
// Removes the receiver when it is the method table (first upvalue), not a real argument.
void dropMethodTable(lua_State* L);

// The body's results; a C++ exception it throws is raised as the script's error
// with its text, so that none crosses the interpreter's frames.
template <class Body>
int callGuarded(lua_State* L, Body&& body) {
    char text[256];
    try {
        return body();
    } catch (const std::exception& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
    } catch (...) {
        std::snprintf(text, sizeof text, "unknown error");
    }
    return luaL_error(L, "%s", text);
}

}  // namespace luaBinderDetail

template <class T>
class zecLuaBinder {
    static constexpr bool kValueClass = luaBinderDetail::IsValueClass<T>::value;

public:
    // Global table of methods under the class name, metatable in the registry.
    static void registerClass(lua_State* L) {
        // Worked out once, kept for the program's life: the closures point into it.
        static const luaBinderDetail::ClassListing listing(T::luaClass);
        luaBinderDetail::registerClass(L, T::luaClass, listing, &zecLuaBinder::toString, &zecLuaBinder::construct,
                                       !luaBinderDetail::IsPlainValue<T>::value);
    }

    // The object's userdata on the stack (nil for null); its index, 0 for null.
    static int push(lua_State* L, T* object, bool collectable) {
        static_assert(!kValueClass, "a value lives in its own userdata: pushValue makes a new one");
        return luaBinderDetail::pushBinding(L, object, T::luaClass, collectable);
    }

    // A new value of the value class T, made from its parts in its own userdata.
    template <class Parts = decltype(T::luaConstruct(nullptr))>
    static void pushValue(lua_State* L, const Parts& parts) {
        makeValue(luaBinderDetail::newValue(L, T::luaClass, sizeof(T)), parts);
    }

    static int construct(lua_State* L) {
        luaBinderDetail::dropMethodTable(L);
        return luaBinderDetail::callGuarded(L, [L] {
            if constexpr (kValueClass) {
                // The arguments are read before the userdata is made above them.
                const auto parts = T::luaConstruct(L);
                makeValue(luaBinderDetail::newConstructedValue(L, sizeof(T)), parts);
            } else {
                luaBinderDetail::pushConstructed(L, T::luaConstruct(L));
            }
            return 1;
        });
    }

    static int toString(lua_State* L) { return luaBinderDetail::toString(L, T::luaClass.name); }

private:
    template <class Parts>
    static void makeValue(void* room, const Parts& parts) {
        static_assert(kValueClass, "only a value class is made in its userdata");
        static_assert(std::is_trivially_destructible_v<Parts>, "the parts of a value are plain data");
        static_assert(alignof(T) <= alignof(zesLuaUserdata), "a value sits right after its pointer");
        new (room) T(parts);
    }
};

}  // namespace ZE
