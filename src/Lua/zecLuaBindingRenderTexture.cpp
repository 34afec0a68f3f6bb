#include "src/Lua/zecLuaBindingRenderTexture.h"

#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxTexture.h"

namespace MOX {

namespace {
const char kClass[] = "RenderTexture";
}  // namespace

const ZE::zecLuaMethod kMethods[] = {
    {nullptr, nullptr},
};

// A render texture neither sets its buffer count nor records video.
const char* const kHidden[] = {"setBufferCount",          "startVideoRecord",
                               "pauseVideoRecord",        "resumeVideoRecord",
                               "stopVideoRecord",         "setVideoRecordConfig",
                               "setVideoRecordConfigWMV", "setVideoRecordConfigMOV",
                               "getVideoRecordStatus",    nullptr};

const ZE::zecLuaClass zecLuaBindingRenderTexture::luaClass = {kClass, &zecLuaBindingRenderTarget::luaClass, kMethods,
                                                              kHidden};

zecLuaBindingRenderTexture::zecLuaBindingRenderTexture(moxcRenderTexture* texture)
    : zecLuaBindingRenderTarget(texture) {}

// The construction takes render textures only.
moxcRenderTexture* zecLuaBindingRenderTexture::renderTexture() const {
    return static_cast<moxcRenderTexture*>(object());
}

zecLuaBindingRenderTexture* zecLuaBindingRenderTexture::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingRenderTexture, moxcRenderTexture>(L, kClass);
}

int zecLuaBindingRenderTexture::dumpProperties(std::vector<std::string>& properties) {
    const moxcRenderTexture* const self = renderTexture();
    if (self == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[RenderTexture]");
    int pairs = 0;
    if (self->getTexture() != nullptr) {
        properties.emplace_back("texture");
        properties.push_back(self->getTexture()->getName());
        pairs = 1;
    }
    return pairs + nestBaseDump(properties, [&] { return zecLuaBindingRenderTarget::dumpProperties(properties); });
}

}  // namespace MOX
