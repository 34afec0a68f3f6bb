#pragma once
// The script class "Scene" of a scene: playing, pausing and stopping it, its
// render target, current camera and main viewport, ambient light and shadow
// settings, and its timeline, time manager and event manager. A scene is also
// a module, so the Module methods apply to it.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingModule.h"

namespace MOX {

class moxcScene;

class zecLuaBindingScene : public zecLuaBindingModule {
public:
    static const ZE::zecLuaClass luaClass;

    // The object should be a scene (or none).
    explicit zecLuaBindingScene(moxcObject* object = nullptr);

    // No argument: a null Scene; one bound object: a Scene around the same engine object.
    static zecLuaBindingScene* luaConstruct(lua_State* L);

    // The wrapped scene, null when there is none or the object is not a scene.
    moxcScene* scene() const;
    int dumpProperties(std::vector<std::string>& properties) override;
};

}  // namespace MOX
