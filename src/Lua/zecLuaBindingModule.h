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
    MOX_LUA_OBJECT_BINDING(zecLuaBindingModule, moxcModule, module);
};

}  // namespace MOX
