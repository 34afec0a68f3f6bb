#pragma once
// The script class "Module" of a module: a 3D object owning a list of
// scenario objects. Scripts create objects of any registered class at run
// time, find them by name or by class, delete them and list more objects.
// Objects come back as new bindings of the class "Object".

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject3D.h"

namespace MOX {

class moxcModule;

class zecLuaBindingModule : public zecLuaBindingObject3D {
public:
    static const ZE::zecLuaClass luaClass;

    // The object should be a module (or none).
    explicit zecLuaBindingModule(moxcObject* object = nullptr);

    // No argument: a null Module; one bound object: a Module around the same engine object.
    static zecLuaBindingModule* luaConstruct(lua_State* L);

    // The wrapped module, null when there is none (the object was not a module).
    moxcModule* module() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
