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

    zecLuaBindingScene() = default;
    // The object should be a scene (or none).
    explicit zecLuaBindingScene(moxcObject* object);

    // No argument: a null Scene; one bound object: a Scene around the same engine object.
    static zecLuaBindingScene* luaConstruct(lua_State* L);

    // The wrapped scene, null when there is none or the object is not a scene.
    moxcScene* scene() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setRenderTarget(lua_State* L, const ZE::zecLuaArguments& args);
    int setCurrentCamera(lua_State* L, const ZE::zecLuaArguments& args);
    int getCurrentCamera(lua_State* L, const ZE::zecLuaArguments& args);
    int attachRenderTarget(lua_State* L, const ZE::zecLuaArguments& args);
    int detachRenderTarget(lua_State* L, const ZE::zecLuaArguments& args);
    int getMainViewport(lua_State* L, const ZE::zecLuaArguments& args);
    int getMainView(lua_State* L, const ZE::zecLuaArguments& args);
    int setAmbientLight(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowTextureSelfShadow(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowTextureSettings(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowTechnique(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowTextureCasterMaterial(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowCasterRenderBackFaces(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowFarDistance(lua_State* L, const ZE::zecLuaArguments& args);
    int setShadowColour(lua_State* L, const ZE::zecLuaArguments& args);
    int getShadowColour(lua_State* L, const ZE::zecLuaArguments& args);
    int getTimeline(lua_State* L, const ZE::zecLuaArguments& args);
    int getTimeManager(lua_State* L, const ZE::zecLuaArguments& args);
    int getEventManager(lua_State* L, const ZE::zecLuaArguments& args);
};

}  // namespace MOX
