#include "src/Lua/zecLuaBindingRenderTexture.h"

#include "src/Objects/moxRenderTexture.h"
#include "src/Objects/moxTexture.h"

namespace MOX {

namespace {
const char kClass[] = "RenderTexture";
}  // namespace

const ZE::zecLuaClass zecLuaBindingRenderTexture::luaClass = {kClass, &zecLuaBindingRenderTarget::luaClass};

const ZE::zecLuaMethod<zecLuaBindingRenderTexture> zecLuaBindingRenderTexture::luaMethods[] = {
    {"setName", &zecLuaBindingRenderTexture::setName},
    {"getName", &zecLuaBindingRenderTexture::getName},
    {"getClassID", &zecLuaBindingRenderTexture::getClassID},
    {"attachScript", &zecLuaBindingRenderTexture::attachScript},
    {"attachLuaScriptFromFile", &zecLuaBindingRenderTexture::attachLuaScriptFromFile},
    {"setResource", &zecLuaBindingRenderTexture::setResource},
    {"getScript", &zecLuaBindingRenderTexture::getScript},
    {"getScriptCount", &zecLuaBindingRenderTexture::getScriptCount},
    {"getAnimationCount", &zecLuaBindingRenderTexture::getAnimationCount},
    {"getAnimation", &zecLuaBindingRenderTexture::getAnimation},
    {"playAnimation", &zecLuaBindingRenderTexture::playAnimation},
    {"stopAnimation", &zecLuaBindingRenderTexture::stopAnimation},
    {"attachTo", &zecLuaBindingRenderTexture::attachTo},
    {"getModule", &zecLuaBindingRenderTexture::getModule},
    {"getScene", &zecLuaBindingRenderTexture::getScene},
    {"isNull", &zecLuaBindingRenderTexture::isNull},
    {"addViewport", &zecLuaBindingRenderTexture::addViewport},
    {"getViewport", &zecLuaBindingRenderTexture::getViewport},
    {"getViewportCount", &zecLuaBindingRenderTexture::getViewportCount},
    {"pickViewport", &zecLuaBindingRenderTexture::pickViewport},
    {"getMetrics", &zecLuaBindingRenderTexture::getMetrics},
    {"dump", &zecLuaBindingRenderTexture::dump},
    {"setAutoUpdate", &zecLuaBindingRenderTexture::setAutoUpdate},
    {"update", &zecLuaBindingRenderTexture::update},
    {"setSwapBuffers", &zecLuaBindingRenderTexture::setSwapBuffers},
    {"getSwapBuffers", &zecLuaBindingRenderTexture::getSwapBuffers},
    {"swapBuffers", &zecLuaBindingRenderTexture::swapBuffers},
    {"getStatistics", &zecLuaBindingRenderTexture::getStatistics},
    {nullptr, nullptr},
};

const ZE::zecLuaMethod<zecLuaBindingRenderTexture> zecLuaBindingRenderTexture::luaMetamethods[] = {{nullptr, nullptr}};

zecLuaBindingRenderTexture::zecLuaBindingRenderTexture(moxcRenderTexture* texture)
    : zecLuaBindingRenderTarget(texture) {}

moxcRenderTexture* zecLuaBindingRenderTexture::renderTexture() const {
    return dynamic_cast<moxcRenderTexture*>(object());
}

zecLuaBindingRenderTexture* zecLuaBindingRenderTexture::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingRenderTexture, moxcRenderTexture>(L, kClass);
}

int zecLuaBindingRenderTexture::dumpProperties(std::vector<std::string>& properties) {
    const moxcRenderTexture* const self = renderTexture();
    if (self == nullptr) return -1;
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
