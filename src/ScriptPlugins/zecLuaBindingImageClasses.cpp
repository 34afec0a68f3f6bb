/*
 * Holds the constructor descriptions of the derived image classes and registers the image classes
 * with a Lua state. A description gives the names used in error texts and, for two of the classes,
 * a rule for one extra number. The shared argument reader constructedImage takes such a
 * description and applies the rule. The descriptions point at the names and rules defined here,
 * which live as long as the program.
 */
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

// Default 1, accepted 0 to 1. A method of 2 is refused with the invalid-type text, although it is
// a number.
const zesImageSetting kModelMethod = {1, 0, 1, ZE::kLuaInvalidType};
// Default 1 and no upper limit but that of int; 0 is accepted, and -1 raises the invalid-value
// text.
const zesImageSetting kMostFaces = {1, 0, INT_MAX, kInvalidValue};

}  // namespace

// Each class's table, with its own entries after Image's, is defined beside
// its methods.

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

// Image goes first, as the base of the six classes after it. A new image class needs a line here
// as well as its description above.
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
