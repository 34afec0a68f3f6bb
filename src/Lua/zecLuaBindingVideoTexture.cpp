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

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcVideoTexture* self, std::vector<std::string>& properties) {
    int pairs = 0;
    if (const moxcVideoCapture* capture = self->getVideoCapture()) {
        appendPropertyPair(properties, "video capture", capture->getName());
        pairs = 1;
    }
    return pairs;
}

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_METHODS(setVideoCapture, getVideoCapture),
    {nullptr, nullptr},
};

// A video texture is not read again from a file, nor copied into by rectangles,
// nor downloaded.
const char* const kHidden[] = {"reload", "copy", "startDownload", "getDownloadStatus", nullptr};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingVideoTexture, moxcVideoTexture, videoTexture, zecLuaBindingTexture,
                                  kMethods, kHidden);

}  // namespace MOX
