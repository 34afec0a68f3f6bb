// The own methods of the script class ImageFaceDetHaar: cascades loaded from
// files beside the script (or, by bare name, from the installed cascades) and
// the faces of the object's picture.

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/DOZ/TrackerLite/FaceTracking/pymFaceTrackingEngine.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/ScriptPlugins/pymFaceDetHaar.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

using Self = zecLuaBindingImageFaceDetHaar;

bool isPath(lua_State* L, int index) { return lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER; }

// The file a cascade argument names: an existing file as it is, else beside
// the running script, else a bare name among the installed cascades.
std::string cascadePath(lua_State* L, int index) {
    const std::wstring given = ZE::utf8ToWide(lua_tostring(L, index));
    std::wstring resolved;
    if (ZE::isFile(given)) return ZE::wideToUtf8(given);
    if (resolveScriptRelativePath(resolved, given) == 0 && ZE::isFile(resolved)) return ZE::wideToUtf8(resolved);
    return ZE::wideToUtf8(ZE::pymFaceOpenCV::CascadePath(given));
}

// face [, first eye, second eye]: whether every cascade tried loaded.
int loadClassifiers(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    if (args.count() < 1 || args.count() > 3) luaL_error(L, "Invalid parameter number in ImageFaceDetHaar:LoadClassifiers");
    const char* value = "Invalid parameter value in ImageFaceDetHaar:LoadClassifiers";
    if (!isPath(L, 1)) luaL_error(L, "%s", value);
    bool loaded = self.detector().LoadFaceCascade(cascadePath(L, 1));
    if (loaded && args.count() == 3) {
        if (!isPath(L, 2) || !isPath(L, 3)) luaL_error(L, "%s", value);
        loaded = self.detector().LoadFirstEyeCascade(cascadePath(L, 2)) &&
                 self.detector().LoadSecondEyeCascade(cascadePath(L, 3));
    }
    return ZE::luaAnswer(L, loaded);
}

// none: the face count and the records, 8 numbers a face.
int detectFaces(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* picture = args.caller(self.image());
    if (args.count() != 0) luaL_error(L, "Invalid parameter number in ImageFaceDetHaar:DetectFaces");
    int count = 0;
    const bool done = callOpenCV([&] { count = self.detector().DetectFacesHaar(picture->whole()); });
    if (picture->channels() <= 2) picture->resetRegion();
    if (!done) luaL_error(L, "Error in behavior ImageFaceDetHaar:DetectFaces. operation failed");
    lua_pushnumber(L, count);
    lua_createtable(L, 8 * count, 0);
    int key = 1;
    for (const pymFaceDetHaar::FaceRecord& face : self.detector().Faces()) {
        for (const int value : face) {
            lua_pushnumber(L, value);
            lua_rawseti(L, -2, key++);
        }
    }
    return 2;
}

const ZE::zecLuaMethod kMethods[] = {
    {"LoadClassifiers", ZE::luaMethod<loadClassifiers>},
    {"DetectFaces", ZE::luaMethod<detectFaces>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingImageFaceDetHaar::luaClass = {"ImageFaceDetHaar", &zecLuaBindingImage::luaClass,
                                                                 kMethods};

zecLuaBindingImageFaceDetHaar::zecLuaBindingImageFaceDetHaar(std::unique_ptr<moxcScriptImage> image, int maxFaces)
    : zecLuaBindingImageClass(std::move(image)), m_detector(std::make_unique<pymFaceDetHaar>(maxFaces)) {}

zecLuaBindingImageFaceDetHaar::~zecLuaBindingImageFaceDetHaar() = default;

int zecLuaBindingImageFaceDetHaar::maxFaces() const { return m_detector->MaxFaces(); }

}  // namespace MOX
