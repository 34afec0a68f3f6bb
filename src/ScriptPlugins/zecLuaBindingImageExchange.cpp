// Pictures in and out of a script image: camera frames of a video capture
// (each frame copied once), the back buffer of a render window, the pixels of
// a texture, and image files beside the script.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <OgreTexture.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Image/zeImageManager.h"
#include "src/Lua/zecLuaBindingRenderWindow.h"
#include "src/Lua/zecLuaBindingTexture.h"
#include "src/Lua/zecLuaBindingVideoCapture.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

// The frame a capture method takes.
using FrameOf = const ZE::zesImage* (*)(const moxcVideoCapture&);

const ZE::zesImage* currentFrame(const moxcVideoCapture& capture) { return capture.getCurrentFrame(); }
const ZE::zesImage* mostRecentFrame(const moxcVideoCapture& capture) { return capture.getMostRecentImage(); }

// video capture [, conversion code]: true when a frame not copied before was
// copied (converted by the code when it is not negative).
int fromCapture(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args, FrameOf frameOf) {
    moxcScriptImage* image = args.caller(self.image(), 1, 2);
    const auto* binding = ZE::getArgumentBinding<zecLuaBindingVideoCapture>(L, 1);
    const moxcVideoCapture* capture = binding != nullptr ? binding->capture() : nullptr;
    if (capture == nullptr) luaL_error(L, "first parameter type is invalid in Image:%s", args.method());
    const int code = args.has(2) && lua_isnumber(L, 2) ? args.nearestInteger(2) : 0;
    const bool converts = args.has(2) && code >= 0;
    const ZE::zesImage* frame = frameOf(*capture);
    CvMat target = image->array();
    if (frame == nullptr) {
        callOpenCV([&] { cvSetZero(&target); });
        lua_pushboolean(L, false);
        return 1;
    }
    if (self.lastCaptureTime() == frame->time) {
        lua_pushboolean(L, false);
        return 1;
    }
    const CvMat source = cvMat(frame->image);
    if (converts) {
        if (!callOpenCV([&] { cvCvtColor(&source, &target, code); })) {
            luaL_error(L, "Error in behavior Image:%s. OpenCV cvCvtColor failed", args.method());
        }
    } else if (!callOpenCV([&] { cvCopy(&source, &target); })) {
        luaL_error(L, "Error in behavior Image:%s. OpenCV copy failed", args.method());
    }
    self.setLastCaptureTime(frame->time);
    lua_pushboolean(L, true);
    return 1;
}

// The texture format holding an image's pixels as they are; PF_UNKNOWN for an
// image no texture format holds.
Ogre::PixelFormat textureFormatOf(const cv::Mat& image) {
    switch (image.type()) {
        case CV_8UC1: return Ogre::PF_L8;
        case CV_8UC3: return Ogre::PF_BYTE_BGR;
        case CV_8UC4: return Ogre::PF_BYTE_BGRA;
        case CV_16UC1: return Ogre::PF_L16;
        case CV_32FC1: return Ogre::PF_FLOAT32_R;
        default: return Ogre::PF_UNKNOWN;
    }
}

// The image's rows, bottom row first, into the top-left of the texture's
// first level, converted to its format; the part of the image beyond the
// texture is left out. False when nothing could be written.
bool writeRowsBottomUp(const cv::Mat& image, Ogre::Texture& texture) {
    const Ogre::PixelFormat format = textureFormatOf(image);
    if (format == Ogre::PF_UNKNOWN || image.empty()) return false;
    try {
        const Ogre::HardwarePixelBufferSharedPtr buffer = texture.getBuffer();
        const std::uint32_t width = std::min<std::uint32_t>(std::uint32_t(image.cols), buffer->getWidth());
        const std::uint32_t rows = std::min<std::uint32_t>(std::uint32_t(image.rows), buffer->getHeight());
        if (width == 0 || rows == 0) return false;
        const bool whole = width == buffer->getWidth() && rows == buffer->getHeight();
        const Ogre::PixelBox& locked = buffer->lock(Ogre::Box(0, 0, width, rows),
                                                    whole ? Ogre::HardwareBuffer::HBL_DISCARD
                                                          : Ogre::HardwareBuffer::HBL_NORMAL);
        const std::size_t rowBytes = locked.rowPitch * Ogre::PixelUtil::getNumElemBytes(locked.format);
        for (std::uint32_t row = 0; row < rows; ++row) {
            const Ogre::PixelBox source(width, 1, 1, format,
                                        const_cast<unsigned char*>(image.ptr(image.rows - 1 - int(row))));
            const Ogre::PixelBox target(width, 1, 1, locked.format, locked.getTopLeftFrontPixelPtr() + row * rowBytes);
            Ogre::PixelUtil::bulkPixelConversion(source, target);
        }
        buffer->unlock();
        return true;
    } catch (const Ogre::Exception&) {
        return false;
    }
}

// The path argument of save and load, resolved beside the running script
// (for writing, within the folders a scenario may write); false when it
// cannot be resolved.
bool resolveImagePath(lua_State* L, bool forWriting, std::wstring& path) {
    const std::wstring given = ZE::utf8ToWide(lua_tostring(L, 1));
    return (forWriting ? resolveScriptWritePath(path, given) : resolveScriptRelativePath(path, given)) == 0;
}

bool isPathArgument(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

}  // namespace

int imageGetFromCapture(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return fromCapture(self, L, args, currentFrame);
}

int imageGetMostRecentFromCapture(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    return fromCapture(self, L, args, mostRecentFrame);
}

// render window: its back buffer as rows of 3 x width bytes (blue, green,
// red), into an image replaced when it does not have that form.
int imageGetFromRenderWindow(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1);
    const auto* binding = ZE::getArgumentBinding<zecLuaBindingRenderWindow>(L, 1);
    moxcRenderWindow* window = binding != nullptr ? binding->renderWindow() : nullptr;
    if (window == nullptr) luaL_error(L, "first parameter type is invalid in Image:getFromRenderWindow");
    unsigned int width = 0, height = 0, colourDepth = 0;
    int left = 0, top = 0;
    window->getMetrics(width, height, colourDepth, left, top);
    const cv::Mat& whole = image->whole();
    const bool fits = whole.type() == CV_8UC3 && whole.cols == int(width) && whole.rows == int(height) &&
                      whole.step[0] == std::size_t(3) * width;
    if (!fits) image->createPackedRgb(int(width), int(height));
    if (width > 0 && height > 0) window->copyToMemoryBGR(int(width), int(height), image->whole().data);
    return 0;
}

// texture: the whole image, bottom row first.
int imageCopyToTexture(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 1);
    const auto* binding = ZE::getArgumentBinding<zecLuaBindingTexture>(L, 1);
    const moxcTexture* texture = binding != nullptr ? binding->texture() : nullptr;
    if (texture == nullptr || !texture->getOgreTexture()) args.raiseType();
    writeRowsBottomUp(image->whole(), *texture->getOgreTexture());
    return 0;
}

// path: the view saved in the format of the path's extension.
int imageSave(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 1);
    if (!isPathArgument(L, 1)) luaL_error(L, "Invalid parameter value in Image:save");
    bool saved = false;
    {
        std::wstring path;
        if (resolveImagePath(L, true, path)) callOpenCV([&] { saved = ZE::saveImage(image->view(), path, -1); });
    }
    if (!saved) luaL_error(L, "Error in behavior Image:save. operation failed, bad image format or invalid path");
    return 0;
}

// path [, mode]: the image replaced by the file's picture; 1 three-channel
// colour (the default), 0 one-channel grey, a negative mode as stored.
int imageLoad(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1, 2);
    if (!isPathArgument(L, 1)) luaL_error(L, "Invalid parameter value in Image:load");
    int mode = 1;
    if (args.has(2)) mode = lua_isnumber(L, 2) ? args.nearestInteger(2) : 0;
    if (mode < 0) mode = -1;
    bool loaded = false;
    {
        std::wstring path;
        cv::Mat picture;
        loaded = resolveImagePath(L, false, path) && ZE::loadImage(path, picture, mode) && image->assignCopy(picture);
    }
    if (!loaded) luaL_error(L, "Error in behavior Image:load. operation failed, invalid path ?");
    return 0;
}

}  // namespace MOX
