#include "src/Lua/zecLuaBindingVideoTexture.h"

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBindingVideoCapture.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"

namespace MOX {

namespace {

const char kClass[] = "VideoTexture";

// A bound video capture; any other value is refused as a binder. A null
// capture changes nothing.
int setVideoCapture(zecLuaBindingVideoTexture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcVideoTexture* const texture = args.caller(self.videoTexture(), 1);
    if (!lua_isuserdata(L, 1)) args.raiseBinder();
    moxcVideoCapture* capture = engineObjectArgument<moxcVideoCapture>(args, 1);
    if (capture != nullptr) texture->setVideoCapture(capture);
    return 0;
}

// The bound capture, a null VideoCapture when none is; its arguments are not looked at.
int getVideoCapture(zecLuaBindingVideoTexture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcVideoTexture* const texture = args.caller(self.videoTexture());
    ZE::zecLuaBinder<zecLuaBindingVideoCapture>::push(L, new zecLuaBindingVideoCapture(texture->getVideoCapture()),
                                                      true);
    return 1;
}

const ZE::zecLuaMethod kMethods[] = {
    {"setVideoCapture", ZE::luaMethod<setVideoCapture>},
    {"getVideoCapture", ZE::luaMethod<getVideoCapture>},
    {nullptr, nullptr},
};

// A video texture is not read again from a file, nor copied into by rectangles.
const char* const kHidden[] = {"reload", "copy", nullptr};

}  // namespace

const ZE::zecLuaClass zecLuaBindingVideoTexture::luaClass = {kClass, &zecLuaBindingTexture::luaClass, kMethods,
                                                             kHidden};

zecLuaBindingVideoTexture::zecLuaBindingVideoTexture(moxcVideoTexture* texture) : zecLuaBindingTexture(texture) {}

// The construction takes video textures only.
moxcVideoTexture* zecLuaBindingVideoTexture::videoTexture() const {
    return static_cast<moxcVideoTexture*>(object());
}

zecLuaBindingVideoTexture* zecLuaBindingVideoTexture::luaConstruct(lua_State* L) {
    return constructObjectBinding<zecLuaBindingVideoTexture, moxcVideoTexture>(L, kClass);
}

int zecLuaBindingVideoTexture::dumpProperties(std::vector<std::string>& properties) {
    const moxcVideoTexture* const self = videoTexture();
    if (self == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[VideoTexture]");
    int pairs = 0;
    if (const moxcVideoCapture* capture = self->getVideoCapture()) {
        appendPropertyPair(properties, "video capture", capture->getName());
        pairs = 1;
    }
    properties.emplace_back("KELVRA_BEGIN_NODE");
    return pairs + closeBaseDump(properties, zecLuaBindingTexture::dumpProperties(properties));
}

}  // namespace MOX
