#pragma once
// Makes a binding class a Lua class. A binding class T supplies:
//   static const zecLuaClass luaClass;                  its Lua name and base class
//   static const zecLuaMethod<T> luaMethods[];          ends with {nullptr, nullptr}
//   static const zecLuaMethod<T> luaMetamethods[];      the same form ("__add", ...)
//   static T* luaConstruct(lua_State* L);               from the arguments at 1..top
// Method tables are flat: a class lists the inherited methods it offers (a
// base's member converts to a member of T). Objects reach scripts as full
// userdata holding the binding pointer, one userdata per binding (a weak
// cache), deleted with the userdata unless pushed as not collectable.
//
// Lua raises errors with longjmp: code that may raise keeps no C++ object
// with a destructor alive at that point.

#include <lua.hpp>

#include "src/Lua/zecLuaBindingNull.h"

namespace ZE {

template <class T>
struct zecLuaMethod {
    const char* name;
    int (T::*function)(lua_State* L);
};

// The block of a binding's userdata.
struct zesLuaUserdata {
    zecLuaBindingNull* binding;
};

// Beginnings of the misuse errors of bound methods.
extern const char* const kLuaNullCaller;        // "Null caller in "
extern const char* const kLuaInvalidNumber;     // "Invalid parameter number in "
extern const char* const kLuaInvalidType;       // "Invalid parameter type in "
extern const char* const kLuaInvalidBinder;     // "Invalid binder type in "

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
void registerTables(lua_State* L, const zecLuaClass& cls, lua_CFunction toString, lua_CFunction construct);
int pushBinding(lua_State* L, zecLuaBindingNull* binding, const char* className, bool collectable);
int collect(lua_State* L);
int toString(lua_State* L, const char* className);
// Removes the receiver when it is the method table (first upvalue), not a real argument.
void dropMethodTable(lua_State* L);
}  // namespace luaBinderDetail

template <class T>
class zecLuaBinder {
public:
    // Global table of methods under the class name, metatable in the registry.
    static void registerClass(lua_State* L) {
        // Leaves the method table then the metatable on the stack.
        luaBinderDetail::registerTables(L, T::luaClass, &zecLuaBinder::toString, &zecLuaBinder::construct);
        addClosures(L, lua_gettop(L), T::luaMetamethods);
        addClosures(L, lua_gettop(L) - 1, T::luaMethods);
        lua_pop(L, 2);
    }

    // The object's userdata on the stack (nil for null); its index, 0 for null.
    static int push(lua_State* L, T* object, bool collectable) {
        return luaBinderDetail::pushBinding(L, object, T::luaClass.name, collectable);
    }

    static int thunk(lua_State* L) {
        auto* block = static_cast<zesLuaUserdata*>(luaL_checkudata(L, 1, T::luaClass.name));
        T* self = static_cast<T*>(block->binding);
        lua_remove(L, 1);
        const auto* method = static_cast<const zecLuaMethod<T>*>(lua_touserdata(L, lua_upvalueindex(1)));
        return (self->*(method->function))(L);
    }

    static int construct(lua_State* L) {
        luaBinderDetail::dropMethodTable(L);
        push(L, T::luaConstruct(L), true);
        return 1;
    }

    static int toString(lua_State* L) { return luaBinderDetail::toString(L, T::luaClass.name); }

private:
    static void addClosures(lua_State* L, int table, const zecLuaMethod<T>* entries) {
        for (const zecLuaMethod<T>* entry = entries; entry->name != nullptr; ++entry) {
            lua_pushlightuserdata(L, const_cast<zecLuaMethod<T>*>(entry));
            lua_pushcclosure(L, &zecLuaBinder::thunk, 1);
            lua_setfield(L, table, entry->name);
        }
    }
};

}  // namespace ZE
