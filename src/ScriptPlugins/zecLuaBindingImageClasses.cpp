#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"

#include <climits>

#include "src/Lua/zecLuaBinder.h"

namespace MOX {

namespace {

const char kBGSubtraction[] = "ImageBGSubtraction";
const char kFaceDetHaar[] = "ImageFaceDetHaar";
const char kColorObjectTracking[] = "ImageColorObjectTracking";
const char kOpticalFlow[] = "ImageOpticalFlow";
const char kMultiArea[] = "ImageMotionTrackerMultiArea";
const char kDriving[] = "ImageMotionTrackerDriving";

const char kInvalidValue[] = "Invalid parameter value in ";

const zesImageSetting kModelMethod = {1, 0, 1, ZE::kLuaInvalidType};
const zesImageSetting kMostFaces = {1, 0, INT_MAX, kInvalidValue};

}  // namespace

// Each table holds Image's entries through its base; the class's own entries
// come after them once they are built.
const ZE::zecLuaClass zecLuaBindingImageFaceDetHaar::luaClass = {kFaceDetHaar, &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingColorObjectTracking::luaClass = {kColorObjectTracking,
                                                                    &zecLuaBindingImage::luaClass};

const zesImageConstructor zecLuaBindingImageBGSubtraction::kConstructor = {
    kBGSubtraction, kBGSubtraction, "ImageBGSubtraction (constructor)", &kModelMethod};
const zesImageConstructor zecLuaBindingImageFaceDetHaar::kConstructor = {
    kFaceDetHaar, kFaceDetHaar, "ImageFaceDetHaar (constructor)", &kMostFaces};
const zesImageConstructor zecLuaBindingColorObjectTracking::kConstructor = {
    kColorObjectTracking, kColorObjectTracking, "ImageColorObjectTracking (constructor)", nullptr};
// Its count error has always named the class ImageKLTOpticalFlow.
const zesImageConstructor zecLuaBindingImageOpticalFlow::kConstructor = {
    kOpticalFlow, "ImageKLTOpticalFlow", "ImageOpticalFlow (constructor)", nullptr};
const zesImageConstructor zecLuaBindingImageMotionTrackerMultiArea::kConstructor = {
    kMultiArea, kMultiArea, "ImageMotionTrackerMultiArea (constructor)", nullptr};
const zesImageConstructor zecLuaBindingImageMotionTrackerDriving::kConstructor = {
    kDriving, kDriving, "ImageMotionTrackerDriving (constructor)", nullptr};

zecLuaBindingImageFaceDetHaar::zecLuaBindingImageFaceDetHaar(std::unique_ptr<moxcScriptImage> image, int maxFaces)
    : zecLuaBindingImageClass(std::move(image)), m_maxFaces(maxFaces) {}

void registerImageClasses(lua_State* L) {
    ZE::zecLuaBinder<zecLuaBindingImage>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingImageBGSubtraction>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingImageFaceDetHaar>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingColorObjectTracking>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingImageOpticalFlow>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingImageMotionTrackerMultiArea>::registerClass(L);
    ZE::zecLuaBinder<zecLuaBindingImageMotionTrackerDriving>::registerClass(L);
}

}  // namespace MOX
