#include "src/Lua/zecLuaBindingTexture.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Download/zeDownloadManager.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Managers/moxDownloadManager.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char kClass[] = "Texture";

// The listing's names of the pixel-format numbers; the two without a script
// constant (10 and 11) have none.
const char* const kFormatNames[] = {
    "moxcTexture::PF_L8",           "moxcTexture::PF_R5G6B5",       "moxcTexture::PF_B5G6R5",
    "moxcTexture::PF_A1R5G5B5",     "moxcTexture::PF_R8G8B8",       "moxcTexture::PF_B8G8R8",
    "moxcTexture::PF_X8R8G8B8",     "moxcTexture::PF_X8B8G8R8",     "moxcTexture::PF_A8R8G8B8",
    "moxcTexture::PF_A8B8G8R8",     nullptr,                        nullptr,
    "moxcTexture::PF_FLOAT16_R",    "moxcTexture::PF_FLOAT16_RGB",  "moxcTexture::PF_FLOAT16_RGBA",
    "moxcTexture::PF_FLOAT32_R",    "moxcTexture::PF_FLOAT32_RGB",  "moxcTexture::PF_FLOAT32_RGBA",
    "moxcTexture::PF_FLOAT16_GR",   "moxcTexture::PF_FLOAT32_GR",   "moxcTexture::PF_DEPTH",
    "moxcTexture::PF_DXT1",         "moxcTexture::PF_DXT2",         "moxcTexture::PF_DXT3",
    "moxcTexture::PF_DXT4",         "moxcTexture::PF_DXT5",         "moxcTexture::PF_UNKNOWN",
};

const char* formatName(int format) {
    const int count = static_cast<int>(sizeof(kFormatNames) / sizeof(kFormatNames[0]));
    return format >= 0 && format < count ? kFormatNames[format] : nullptr;
}

// Loads the texture again from the file its resource names.
int reload(zecLuaBindingTexture& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcTexture* const texture = args.caller(self.texture(), 0);
    texture->setResource(texture->getResource());
    return 0;
}

// The texture an argument names: a bound texture; a userdata without binding
// (or of another kind) is refused as a binder, a null texture as a null parameter.
moxcTexture* textureArgument(const ZE::zecLuaArguments& args, int index) {
    moxcTexture* texture = engineObjectArgument<moxcTexture>(args, index);
    if (texture == nullptr) args.raise("Parameter is null in ");
    return texture;
}

int copyBuffer(zecLuaBindingTexture& self, lua_State*, const ZE::zecLuaArguments& args) {
    moxcTexture* const texture = args.caller(self.texture(), 1);
    texture->copyBuffer(textureArgument(args, 1));
    return 0;
}

// The numbers are all checked before the source texture is looked at.
int copy(zecLuaBindingTexture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTexture* const texture = args.caller(self.texture(), 7, 8);
    if (!lua_isuserdata(L, 1)) args.raiseType();
    unsigned int numbers[6];
    for (int i = 0; i < 6; ++i) numbers[i] = static_cast<unsigned int>(args.nearestInteger(i + 2));
    const int mode = args.has(8) ? args.nearestInteger(8) : MOX_TEXTURE_BLEND_REPLACE;
    texture->copy(textureArgument(args, 1), numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5],
                  mode);
    return 0;
}

moxcDownloadManager* downloadsOf(const moxcTexture* texture) {
    moxcContext* context = texture->getContext();
    return context != nullptr ? context->getDownloadManager() : nullptr;
}

// Downloads the URL (a string, or a number's text) into the file the texture's
// resource names; false while the texture still has a download listed.
int startDownload(zecLuaBindingTexture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTexture* const texture = args.caller(self.texture(), 1);
    if (!lua_isstring(L, 1))
        return luaL_error(L, "Invalid parameter type in Texture:startDownload. First parameter must be a string");
    moxcDownloadManager* const manager = downloadsOf(texture);
    lua_pushboolean(L, manager != nullptr && manager->startDownload(texture, lua_tostring(L, 1)) == ZE::ZE_OK);
    return 1;
}

// The state of the texture's download; a finished or failed one is released,
// so that the next call answers -1 and a new download may start.
int getDownloadStatus(zecLuaBindingTexture& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcTexture* const texture = args.caller(self.texture(), 0);
    moxcDownloadManager* const manager = downloadsOf(texture);
    const int state = manager != nullptr ? manager->getDownloadStatus(texture) : ZE::ZE_FAILED;
    if (state == ZE::ZE_DOWNLOAD_DONE || state == ZE::ZE_DOWNLOAD_FAILED) manager->releaseDownload(texture);
    lua_pushnumber(L, state);
    return 1;
}

// The own part of the property listing; its count of pairs.
int dumpOwnProperties(const moxcTexture* self, std::vector<std::string>& properties) {
    appendFormattedPair(properties, "width", "%d", static_cast<int>(self->getWidth()));
    appendFormattedPair(properties, "height", "%d", static_cast<int>(self->getHeight()));
    appendFormattedPair(properties, "depth", "%d", static_cast<int>(self->getDepth()));
    appendFormattedPair(properties, "mipmap levels", "%d", self->getNumMipmaps());
    appendFormattedPair(properties, "gamma", "%f", self->getGamma());
    appendFormattedPair(properties, "FSAA", "%d", static_cast<int>(self->getFSAA()));
    appendBooleanPair(properties, "alpha", self->hasAlpha());
    appendFormattedPair(properties, "usage", "%d", self->getUsage());
    int pairs = 8;
    if (const char* name = formatName(self->getFormat())) {
        appendPropertyPair(properties, "format", name);
        ++pairs;
    }
    return pairs;
}

constexpr auto kHeld = &zecLuaBindingTexture::texture;

const ZE::zecLuaMethod kMethods[] = {
    ZE_LUA_GET_SET(kHeld, moxcTexture, Width, Height, Depth, NumMipmaps),
    ZE_LUA_SET_GET(kHeld, moxcTexture, Gamma),
    ZE_LUA_GET_SET(kHeld, moxcTexture, FSAA),
    ZE_LUA_GETTERS(kHeld, moxcTexture, hasAlpha),
    ZE_LUA_SET_GET(kHeld, moxcTexture, Format, Usage),
    ZE_LUA_CALLS(kHeld, moxcTexture, load),
    ZE_LUA_METHODS(reload, copyBuffer, copy, startDownload, getDownloadStatus),
    {nullptr, nullptr},
};

}  // namespace

MOX_LUA_OBJECT_BINDING_DEFINITION(zecLuaBindingTexture, moxcTexture, texture, zecLuaBindingObject, kMethods);

}  // namespace MOX
