#pragma once
// The script class "RenderTarget" of any render target (the player's window
// or a texture drawn into): its viewports, size, frame statistics, manual
// update and swap, picture dump and video recording. The binding never owns
// its target.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

namespace MOX {

class moxcRenderTarget;

class zecLuaBindingRenderTarget : public zecLuaBindingObject {
public:
    static const ZE::zecLuaClass luaClass;
    static const ZE::zecLuaMethod<zecLuaBindingRenderTarget> luaMethods[];
    static const ZE::zecLuaMethod<zecLuaBindingRenderTarget> luaMetamethods[];

    zecLuaBindingRenderTarget() = default;
    explicit zecLuaBindingRenderTarget(moxcRenderTarget* target);

    // No argument: a null RenderTarget; one bound object: the same engine
    // object, which must be a render target (or none).
    static zecLuaBindingRenderTarget* luaConstruct(lua_State* L);

    moxcRenderTarget* renderTarget() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int addViewport(lua_State* L);
    int getViewport(lua_State* L);
    int getViewportCount(lua_State* L);
    int pickViewport(lua_State* L);
    int getMetrics(lua_State* L);
    int dump(lua_State* L);
    int setAutoUpdate(lua_State* L);
    int update(lua_State* L);
    int setSwapBuffers(lua_State* L);
    int getSwapBuffers(lua_State* L);
    int swapBuffers(lua_State* L);
    int setBufferCount(lua_State* L);
    int getStatistics(lua_State* L);
    int startVideoRecord(lua_State* L);
    int pauseVideoRecord(lua_State* L);
    int resumeVideoRecord(lua_State* L);
    int stopVideoRecord(lua_State* L);
    int setVideoRecordConfig(lua_State* L);
    int setVideoRecordConfigWMV(lua_State* L);
    int setVideoRecordConfigMOV(lua_State* L);
    int getVideoRecordStatus(lua_State* L);

protected:
    // Appends "KELVRA_BEGIN_NODE", the base's dump and "KELVRA_END_NODE"; a base
    // that wrote nothing (-1) or nothing counted (0) leaves no block. The base's count.
    template <class Dump>
    static int nestBaseDump(std::vector<std::string>& properties, Dump baseDump) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        return closeBaseDump(properties, baseDump());
    }

private:
    // The render target, or raises the null-caller error of "RenderTarget:method".
    moxcRenderTarget* caller(lua_State* L, const char* method) const;
};

}  // namespace MOX
