#pragma once
// The script-side view of a scenario object, the class "Object". The binding
// never owns its object: it watches it and becomes a null binding (every
// method but isNull refused) when the object is destroyed.

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBinder.h"

namespace MOX {

class moxcObject;

class zecLuaBindingObject : public ZE::zecLuaBindingNull {
public:
    static const ZE::zecLuaClass luaClass;

    explicit zecLuaBindingObject(moxcObject* object = nullptr);
    ~zecLuaBindingObject() override;

    // No argument: a null Object; one bound Object (or derived): the same object.
    static zecLuaBindingObject* luaConstruct(lua_State* L);

    moxcObject* object() const { return m_object; }
    // Makes the binding wrap another object (or none), as out-arguments do;
    // only for bindings of the classes Object and Object3D: the others keep an
    // object of the kind they were made with, and read it as that kind.
    void setObject(moxcObject* object);
    int dumpProperties(std::vector<std::string>& properties) override;

protected:
    // The listing of a binding whose base class is Base, wrapping `held`:
    // nothing (-1) without it, else "[className]", the pairs `own(held,
    // properties)` appends (it answers their count), then Base's listing as
    // a node (closeBaseDump). The count of pairs.
    template <class Base, class B, class E, class Own>
    static int dumpNested(B& self, E* held, const char* className, std::vector<std::string>& properties, Own own) {
        if (held == nullptr) return ZE::ZE_FAILED;
        properties.push_back(std::string("[") + className + "]");
        const int pairs = own(held, properties);
        properties.emplace_back("KELVRA_BEGIN_NODE");
        return pairs + closeBaseDump(properties, self.Base::dumpProperties(properties));
    }

private:
    class Watch;
    moxcObject* m_object = nullptr;
    Watch* m_watch = nullptr;  // owned by the object's listener map
};

// The engine object of kind E that the bound object at index wraps, null for a
// null binding. A non-userdata raises the type error; a userdata holding no
// bound object, or an object of another kind, the binder error.
template <class E>
E* engineObjectArgument(const ZE::zecLuaArguments& args, int index) {
    moxcObject* object = args.binding<zecLuaBindingObject>(index)->object();
    E* typed = dynamic_cast<E*>(object);
    if (object != nullptr && typed == nullptr) args.raiseBinder();
    return typed;
}

// The Lua constructor of a binding B of scenario objects of kind E: no argument
// gives a null B, one bound object a B of its engine object. Its errors name
// "Class:Class (constructor)".
template <class B, class E>
B* constructObjectBinding(lua_State* L, const char* className) {
    char method[64];
    std::snprintf(method, sizeof(method), "%s (constructor)", className);
    const ZE::zecLuaArguments args(L, className, method);
    if (args.count() == 0) return new B;
    args.expectCount(1);
    // Read before the allocation: a refused argument raises past it.
    E* object = engineObjectArgument<E>(args, 1);
    return new B(object);
}

}  // namespace MOX

// Object's animation methods, which the classes whose objects play no
// animation hide (kHidden).
#define MOX_LUA_OBJECT_ANIMATION_METHODS "getAnimationCount", "getAnimation", "playAnimation", "stopAnimation"

// The fixed part of a binding class B of scenario objects of kind E, derived
// from Base (zecLuaBindingObject or a binding of a kind E derives from): its
// Lua class, a constructor around an object (none by default; an object of
// another kind gives a null binding), the Lua constructor (constructObjectBinding),
// the typed accessor and the property listing (dumpNested). A new bound object
// class is then its bodies, its table and its listing's own part. In the class:
//   class zecLuaBindingCamera : public zecLuaBindingObject3D {
//   public:
//       MOX_LUA_OBJECT_BINDING(zecLuaBindingCamera, moxcCamera, camera);
//   };
#define MOX_LUA_OBJECT_BINDING(B, E, accessor) \
    static const ZE::zecLuaClass luaClass;     \
    explicit B(moxcObject* object = nullptr);  \
    static B* luaConstruct(lua_State* L);      \
    E* accessor() const;                       \
    int dumpProperties(std::vector<std::string>& properties) override

// In the class's source file, after its table, with `kClass` its Lua name,
// `int dumpOwnProperties(E* held, std::vector<std::string>& properties)` the
// own part of its listing and the class record's rest after the base
// (kMethods[, kHidden[, kMoves]]):
//   MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingCamera, moxcCamera, camera, zecLuaBindingObject3D, kMethods);
// The _PARTS form leaves luaConstruct to the class, for a constructor of its own.
#define MOX_LUA_OBJECT_BINDING_PARTS(B, E, accessor, Base, ...)                            \
    B::B(moxcObject* object) : Base(dynamic_cast<E*>(object)) {}                           \
    E* B::accessor() const { return static_cast<E*>(object()); }                           \
    int B::dumpProperties(std::vector<std::string>& properties) {                          \
        return dumpNested<Base>(*this, accessor(), kClass, properties, dumpOwnProperties); \
    }                                                                                      \
    const ZE::zecLuaClass B::luaClass = {kClass, &Base::luaClass, __VA_ARGS__}
#define MOX_LUA_OBJECT_BINDING_DEFINITION(B, E, accessor, Base, ...)                     \
    B* B::luaConstruct(lua_State* L) { return constructObjectBinding<B, E>(L, kClass); } \
    MOX_LUA_OBJECT_BINDING_PARTS(B, E, accessor, Base, __VA_ARGS__)
