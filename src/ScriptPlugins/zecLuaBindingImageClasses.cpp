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

const zesImageConstructor kBGSubtractionConstructor = {kBGSubtraction, kBGSubtraction,
                                                       "ImageBGSubtraction (constructor)", &kModelMethod};
const zesImageConstructor kFaceDetHaarConstructor = {kFaceDetHaar, kFaceDetHaar, "ImageFaceDetHaar (constructor)",
                                                     &kMostFaces};
const zesImageConstructor kColorObjectTrackingConstructor = {kColorObjectTracking, kColorObjectTracking,
                                                             "ImageColorObjectTracking (constructor)", nullptr};
// Its count error has always named the class ImageKLTOpticalFlow.
const zesImageConstructor kOpticalFlowConstructor = {kOpticalFlow, "ImageKLTOpticalFlow",
                                                     "ImageOpticalFlow (constructor)", nullptr};
const zesImageConstructor kMultiAreaConstructor = {kMultiArea, kMultiArea, "ImageMotionTrackerMultiArea (constructor)",
                                                   nullptr};
const zesImageConstructor kDrivingConstructor = {kDriving, kDriving, "ImageMotionTrackerDriving (constructor)",
                                                 nullptr};

}  // namespace

// Each table holds Image's entries through its base; the class's own entries
// come after them once they are built.
const ZE::zecLuaClass zecLuaBindingImageBGSubtraction::luaClass = {kBGSubtraction, &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingImageFaceDetHaar::luaClass = {kFaceDetHaar, &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingColorObjectTracking::luaClass = {kColorObjectTracking,
                                                                    &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingImageOpticalFlow::luaClass = {kOpticalFlow, &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingImageMotionTrackerMultiArea::luaClass = {kMultiArea, &zecLuaBindingImage::luaClass};
const ZE::zecLuaClass zecLuaBindingImageMotionTrackerDriving::luaClass = {kDriving, &zecLuaBindingImage::luaClass};

zecLuaBindingImageBGSubtraction::zecLuaBindingImageBGSubtraction(std::unique_ptr<moxcScriptImage> image, int method)
    : zecLuaBindingImage(std::move(image)), m_method(method) {}

zecLuaBindingImageBGSubtraction* zecLuaBindingImageBGSubtraction::luaConstruct(lua_State* L) {
    int method = 0;
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kBGSubtractionConstructor, &method);
    return new zecLuaBindingImageBGSubtraction(std::move(image), method);
}

zecLuaBindingImageFaceDetHaar::zecLuaBindingImageFaceDetHaar(std::unique_ptr<moxcScriptImage> image, int maxFaces)
    : zecLuaBindingImage(std::move(image)), m_maxFaces(maxFaces) {}

zecLuaBindingImageFaceDetHaar* zecLuaBindingImageFaceDetHaar::luaConstruct(lua_State* L) {
    int maxFaces = 0;
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kFaceDetHaarConstructor, &maxFaces);
    return new zecLuaBindingImageFaceDetHaar(std::move(image), maxFaces);
}

zecLuaBindingColorObjectTracking* zecLuaBindingColorObjectTracking::luaConstruct(lua_State* L) {
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kColorObjectTrackingConstructor);
    return new zecLuaBindingColorObjectTracking(std::move(image));
}

zecLuaBindingImageOpticalFlow* zecLuaBindingImageOpticalFlow::luaConstruct(lua_State* L) {
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kOpticalFlowConstructor);
    return new zecLuaBindingImageOpticalFlow(std::move(image));
}

zecLuaBindingImageMotionTrackerMultiArea* zecLuaBindingImageMotionTrackerMultiArea::luaConstruct(lua_State* L) {
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kMultiAreaConstructor);
    return new zecLuaBindingImageMotionTrackerMultiArea(std::move(image));
}

zecLuaBindingImageMotionTrackerDriving* zecLuaBindingImageMotionTrackerDriving::luaConstruct(lua_State* L) {
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kDrivingConstructor);
    return new zecLuaBindingImageMotionTrackerDriving(std::move(image));
}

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
