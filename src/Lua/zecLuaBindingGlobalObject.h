#pragma once
// The root of the bindings of an object scripts get from a global function
// only (getInputManager, getWebInterface, getComponentInterface): the binding
// owns nothing, its Lua constructor always raises, and its listing is its
// class line alone.

#include <lua.hpp>

#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaBinder.h"

namespace MOX {

template <class H>
class zecLuaBindingGlobalObject : public ZE::zecLuaBindingNull {
protected:
    explicit zecLuaBindingGlobalObject(H* held) : m_held(held) {}

    H* held() const { return m_held; }
    // Nothing (-1) for a null binding, else the line "[className]".
    int dumpAs(const char* className, std::vector<std::string>& properties) {
        if (m_held == nullptr) return ZE::ZE_FAILED;
        properties.push_back(std::string("[") + className + "]");
        return 0;
    }

private:
    H* m_held;
};

}  // namespace MOX

// The fixed part of a binding class B of such an object of class H, in the class:
//   MOX_LUA_GLOBAL_OBJECT_BINDING(zecLuaBindingInputManager, ZE::zecInputManager, manager);
// (its Lua class, the constructor around the object, the Lua constructor, the
// accessor and the listing), and in its source file, after the table, with
// `kClass` its Lua name and `getter` the global function scripts call:
//   MOX_LUA_GLOBAL_OBJECT_BINDING_DEFINITION(zecLuaBindingInputManager, "getInputManager", kMethods);
#define MOX_LUA_GLOBAL_OBJECT_BINDING(B, H, accessor)                   \
    static const ZE::zecLuaClass luaClass;                              \
    explicit B(H* held) : zecLuaBindingGlobalObject<H>(held) {}         \
    static B* luaConstruct(lua_State* L);                               \
    H* accessor() const { return held(); }                              \
    int dumpProperties(std::vector<std::string>& properties) override { \
        return dumpAs(luaClass.name, properties);                       \
    }
#define MOX_LUA_GLOBAL_OBJECT_BINDING_DEFINITION(B, getter, methods)                                   \
    B* B::luaConstruct(lua_State* L) {                                                                 \
        luaL_error(L, "Call to %s:%s (constructor), use %s instead", kClass, kClass, getter);          \
        return nullptr;                                                                                \
    }                                                                                                  \
    const ZE::zecLuaClass B::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, methods}
