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
    static const ZE::zecLuaMethod<zecLuaBindingScene> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingScene> luaMetamethods[];

    zecLuaBindingScene() = default;
    // The object should be a scene (or none).
    explicit zecLuaBindingScene(moxcObject* object);

    // No argument: a null Scene; one bound object: a Scene around the same engine object.
    static zecLuaBindingScene* luaConstruct(lua_State* L);

    // The wrapped scene, null when there is none or the object is not a scene.
    moxcScene* scene() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int setRenderTarget(lua_State* L);
    int setCurrentCamera(lua_State* L);
    int getCurrentCamera(lua_State* L);
    int attachRenderTarget(lua_State* L);
    int detachRenderTarget(lua_State* L);
    int play(lua_State* L);
    int pause(lua_State* L);
    int stop(lua_State* L);
    int isPlaying(lua_State* L);
    int isPaused(lua_State* L);
    int getMainViewport(lua_State* L);
    int getMainView(lua_State* L);
    int setAmbientLight(lua_State* L);
    int setShadowTextureSelfShadow(lua_State* L);
    int setShadowTextureSettings(lua_State* L);
    int setShadowTechnique(lua_State* L);
    int setShadowTextureCasterMaterial(lua_State* L);
    int setShadowCasterRenderBackFaces(lua_State* L);
    int setShadowFarDistance(lua_State* L);
    int getShadowFarDistance(lua_State* L);
    int setShadowColour(lua_State* L);
    int getShadowColour(lua_State* L);
    int getTimeline(lua_State* L);
    int getTimeManager(lua_State* L);
    int getTime(lua_State* L);
    int getDeltaTime(lua_State* L);
    int getEventManager(lua_State* L);

private:
    // The scene, or raises the null-caller error, then the count error unless
    // the method was given `count` arguments.
    moxcScene* caller(const ZE::zecLuaArguments& args, int count) const;
};

}  // namespace MOX
