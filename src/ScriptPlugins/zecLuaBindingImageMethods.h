#pragma once
// The method bodies of the script class Image, one unit per family, gathered
// into the class's method table (zecLuaBindingImage.cpp), and what the
// families share.

#include <lua.hpp>

#include "src/Lua/zecLuaArguments.h"
#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "src/ScriptPlugins/zecLuaBindingImage.h"

namespace MOX {

using ImageMethod = int(zecLuaBindingImage&, lua_State*, const ZE::zecLuaArguments&);

// Channels, copies and arithmetic (zecLuaBindingImageOperations.cpp).
ImageMethod imageFlip, imageSplit, imageMerge, imageCopy, imageConvertScale, imageSubtract, imageAbsDiff,
    imageSubtractFromValue, imageAnd, imageResize, imageUpdateMotionWithMask;

// Drawing (zecLuaBindingImageDrawing.cpp).
ImageMethod imageDrawLine, imageDrawCircle, imageDrawRectangle, imageDrawEllipse, imageDrawPolygonLine,
    imageDrawVelocityField;

// Captures, render windows, textures and files (zecLuaBindingImageExchange.cpp).
ImageMethod imageGetFromCapture, imageGetMostRecentFromCapture, imageGetFromRenderWindow, imageCopyToTexture,
    imageSave, imageLoad;

// Perspective warps through the plane z = 0 (zecLuaBindingImageWarps.cpp).
ImageMethod imageGetFrontPlaneImage, imageWarpPerspective;

// Smoothing, convolution, colour, thresholds and morphology (zecLuaBindingImageFilters.cpp).
ImageMethod imageSmoothNoScale, imageSmooth, imageSmoothGaussian, imageSmoothMedian, imageSmoothBilateral,
    imageApplyConvolutionFilter, imageApplyColorTransformation, imageApplySeparableConvolutionFilter,
    imageConvertColor, imageThreshold, imageFilterOpenClose, imageFilterBinary;

// Contours, components and measures (zecLuaBindingImageMeasures.cpp).
ImageMethod imageGetContours, imageExtractConnectedComp, imageGetComponentMask, imageComputeVelocityMap, imageCount,
    imageFindMinMax, imageGetGravityCenter;

// The image of the image object at index; raises the text for any other value.
moxcScriptImage* imageArgumentOrRaise(lua_State* L, int index, const char* text);

// Runs the call of the image library; raises the text when the library refused
// it. The call's own objects are gone by then.
template <class Call>
void callOpenCVOrRaise(lua_State* L, const char* text, Call&& call) {
    if (!callOpenCV(call)) luaL_error(L, "%s", text);
}

}  // namespace MOX
