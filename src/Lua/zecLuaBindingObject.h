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
    static const ZE::zecLuaMethod<zecLuaBindingObject> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingObject> luaMetamethods[];

    zecLuaBindingObject() = default;
    explicit zecLuaBindingObject(moxcObject* object);
    ~zecLuaBindingObject() override;

    // No argument: a null Object; one bound Object (or derived): the same object.
    static zecLuaBindingObject* luaConstruct(lua_State* L);

    moxcObject* object() const { return m_object; }
    // Makes the binding wrap another object (or none), as out-arguments do.
    void setObject(moxcObject* object);
    int dumpProperties(std::vector<std::string>& properties) override;

    int setName(lua_State* L);
    int getName(lua_State* L);
    int getClassID(lua_State* L);
    int attachScript(lua_State* L);
    // A new Lua script of the current scene loading the file (relative to the
    // running script's folder), attached here; a null Script when it cannot be loaded.
    int attachLuaScriptFromFile(lua_State* L);
    // The Script at the index; a null Script outside the list.
    int getScript(lua_State* L);
    int getScriptCount(lua_State* L);
    int getAnimationCount(lua_State* L);
    // The Animation at the index; a null Animation when there is none.
    int getAnimation(lua_State* L);
    int playAnimation(lua_State* L);
    int stopAnimation(lua_State* L);
    int attachTo(lua_State* L);
    // A Module of the owner; a Scene of the object's scene (null ones when there are none).
    int getModule(lua_State* L);
    int getScene(lua_State* L);
    // The path given relative to the running script's file; a derived
    // binding may load its resource otherwise.
    virtual int setResource(lua_State* L);
    int isNull(lua_State* L);

protected:
    // Raises the first failing check of a method of "Object": a null caller,
    // then an argument count other than `count`.
    void checkCall(lua_State* L, const char* method, int count) const;
    // The engine object of the Object argument at index, or raises.
    moxcObject* objectArgument(lua_State* L, int index, const char* method) const;
    // The string (or number) argument at index, or raises.
    const char* stringArgument(lua_State* L, int index, const char* method) const;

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
