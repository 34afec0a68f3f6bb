#pragma once
// The script-side view of a scenario object, the class "Object". The binding
// never owns its object: it watches it and becomes a null binding (every
// method but isNull refused) when the object is destroyed.

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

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

private:
    class Watch;
    moxcObject* m_object = nullptr;
    Watch* m_watch = nullptr;  // owned by the object's listener map
};

// The Object methods that the classes Timer and Timeline do not offer, and
// their setResource listed after the animation ones.
extern const char* const kLuaObjectPartHidden[];
extern const ZE::zecLuaMove kLuaObjectPartMoves[];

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
