#include "src/Lua/zecLuaBindingRenderTexture.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaBindingTexture.h"
#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxTexture.h"

namespace MOX {

namespace {
const char kClass[] = "RenderTexture";
}  // namespace

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcRenderTexture* self, std::vector<std::string>& properties) {
    int pairs = 0;
    if (self->getTexture() != nullptr) {
        properties.emplace_back("texture");
        properties.push_back(self->getTexture()->getName());
        pairs = 1;
    }
    return pairs;
}

constexpr auto kHeld = &zecLuaBindingRenderTexture::renderTexture;

const ZE::zecLuaMethod kMethods[] = {
    {"getTexture", ZE::luaCall<kHeld, &moxcRenderTexture::getTexture, zecLuaBindingTexture>},
    {nullptr, nullptr},
};

// A render texture neither sets its buffer count nor records video.
const char* const kHidden[] = {MOX_LUA_RENDER_TARGET_RECORDING_METHODS, nullptr};

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingRenderTexture, moxcRenderTexture, renderTexture,
                                  zecLuaBindingRenderTarget, kMethods, kHidden);

}  // namespace MOX
