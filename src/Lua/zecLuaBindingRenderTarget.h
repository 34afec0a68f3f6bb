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

    zecLuaBindingRenderTarget() = default;
    explicit zecLuaBindingRenderTarget(moxcRenderTarget* target);

    // No argument: a null RenderTarget; one bound object: the same engine
    // object, which must be a render target (or none).
    static zecLuaBindingRenderTarget* luaConstruct(lua_State* L);

    moxcRenderTarget* renderTarget() const;
    int dumpProperties(std::vector<std::string>& properties) override;

    int addViewport(lua_State* L, const ZE::zecLuaArguments& args);
    int getViewport(lua_State* L, const ZE::zecLuaArguments& args);
    int pickViewport(lua_State* L, const ZE::zecLuaArguments& args);
    int getMetrics(lua_State* L, const ZE::zecLuaArguments& args);
    int dump(lua_State* L, const ZE::zecLuaArguments& args);
    int setAutoUpdate(lua_State* L, const ZE::zecLuaArguments& args);
    int update(lua_State* L, const ZE::zecLuaArguments& args);
    int setSwapBuffers(lua_State* L, const ZE::zecLuaArguments& args);
    int getSwapBuffers(lua_State* L, const ZE::zecLuaArguments& args);
    int swapBuffers(lua_State* L, const ZE::zecLuaArguments& args);
    int setBufferCount(lua_State* L, const ZE::zecLuaArguments& args);
    int getStatistics(lua_State* L, const ZE::zecLuaArguments& args);
    int setVideoRecordConfig(lua_State* L, const ZE::zecLuaArguments& args);
    int setVideoRecordConfigWMV(lua_State* L, const ZE::zecLuaArguments& args);
    int setVideoRecordConfigMOV(lua_State* L, const ZE::zecLuaArguments& args);

protected:
    // Appends "KELVRA_BEGIN_NODE", the base's dump and "KELVRA_END_NODE"; a base
    // that wrote nothing (-1) or nothing counted (0) leaves no block. The base's count.
    template <class Dump>
    static int nestBaseDump(std::vector<std::string>& properties, Dump baseDump) {
        properties.emplace_back("KELVRA_BEGIN_NODE");
        return closeBaseDump(properties, baseDump());
    }
};

}  // namespace MOX
