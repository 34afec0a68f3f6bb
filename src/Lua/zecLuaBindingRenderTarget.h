#pragma once
// The script class "RenderTarget" of any render target (the player's window
// or a texture drawn into): its viewports, size, frame statistics, manual
// update and swap, picture dump and video recording. The binding never owns
// its target.

#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/zecLuaBindingObject.h"

// RenderTarget's methods of the buffer count and of video recording, which
// render textures and windows hide (kHidden).
#define MOX_LUA_RENDER_TARGET_RECORDING_METHODS                                                       \
    "setBufferCount", "startVideoRecord", "pauseVideoRecord", "resumeVideoRecord", "stopVideoRecord", \
        "setVideoRecordConfig", "setVideoRecordConfigWMV", "setVideoRecordConfigMOV", "getVideoRecordStatus"

namespace MOX {

class moxcRenderTarget;

class zecLuaBindingRenderTarget : public zecLuaBindingObject {
public:
    MOX_LUA_OBJECT_BINDING(zecLuaBindingRenderTarget, moxcRenderTarget, renderTarget);
};

}  // namespace MOX
