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

    explicit zecLuaBindingRenderTarget(moxcRenderTarget* target = nullptr);

    // No argument: a null RenderTarget; one bound object: the same engine
    // object, which must be a render target (or none).
    static zecLuaBindingRenderTarget* luaConstruct(lua_State* L);

    moxcRenderTarget* renderTarget() const;
    int dumpProperties(std::vector<std::string>& properties) override;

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
