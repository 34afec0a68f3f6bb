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

    zecLuaBindingObject() = default;
    explicit zecLuaBindingObject(moxcObject* object);
    ~zecLuaBindingObject() override;

    // No argument: a null Object; one bound Object (or derived): the same object.
    static zecLuaBindingObject* luaConstruct(lua_State* L);

    moxcObject* object() const { return m_object; }
    // Makes the binding wrap another object (or none), as out-arguments do.
    void setObject(moxcObject* object);
    int dumpProperties(std::vector<std::string>& properties) override;

    int setName(lua_State* L, const ZE::zecLuaArguments& args);
    int getName(lua_State* L, const ZE::zecLuaArguments& args);
    int getClassID(lua_State* L, const ZE::zecLuaArguments& args);
    int attachScript(lua_State* L, const ZE::zecLuaArguments& args);
    // A new Lua script of the current scene loading the file (relative to the
    // running script's folder), attached here; a null Script when it cannot be loaded.
    int attachLuaScriptFromFile(lua_State* L, const ZE::zecLuaArguments& args);
    // The Script at the index; a null Script outside the list.
    int getScript(lua_State* L, const ZE::zecLuaArguments& args);
    int getScriptCount(lua_State* L, const ZE::zecLuaArguments& args);
    int getAnimationCount(lua_State* L, const ZE::zecLuaArguments& args);
    // The Animation at the index; a null Animation when there is none.
    int getAnimation(lua_State* L, const ZE::zecLuaArguments& args);
    int playAnimation(lua_State* L, const ZE::zecLuaArguments& args);
    int stopAnimation(lua_State* L, const ZE::zecLuaArguments& args);
    int attachTo(lua_State* L, const ZE::zecLuaArguments& args);
    // A Module of the owner; a Scene of the object's scene (null ones when there are none).
    int getModule(lua_State* L, const ZE::zecLuaArguments& args);
    int getScene(lua_State* L, const ZE::zecLuaArguments& args);
    // The path given relative to the running script's file; a derived
    // binding may load its resource otherwise.
    virtual int setResource(lua_State* L, const ZE::zecLuaArguments& args);
    int isNull(lua_State* L, const ZE::zecLuaArguments& args);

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
