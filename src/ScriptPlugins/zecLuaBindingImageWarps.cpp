// The perspective warps of the script class Image: the picture seen by one
// camera through the plane z = 0 redrawn as another camera sees that plane,
// by the tracker's plane renderer. Both answer the map from destination
// pixels to source pixels, row by row.

#include <cstring>

#include "Coeur/Geometry/zeQuaternion.h"
#include "Tracker/DOZ/TrackerLite/zeKfRenderPlaneCPU.h"
#include "src/Lua/zecLuaBindingCamera.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingVector3.h"
#include "src/Objects/moxCamera.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

constexpr int kOpenCVModel = 8;  // "OPENCV_0"

// One view handed to the renderer: intrinsics at its image's size and a pose.
struct PlaneView {
    ZE::zesCameraBaseParameters camera;
    double R[9];
    double T[3];
};

// The camera model of the Camera object at index; null for any other value.
const ZE::zesCameraBaseParameters* cameraModelArgument(lua_State* L, int index) {
    const zecLuaBindingCamera* binding = ZE::getArgumentBinding<zecLuaBindingCamera>(L, index);
    if (binding == nullptr || binding->camera() == nullptr || binding->camera()->getCameraModel() == nullptr) {
        return nullptr;
    }
    return &binding->camera()->getCameraModel()->parameters();
}

// The record with its principal point and focal lengths scaled to the image.
ZE::zesCameraBaseParameters rescaledTo(ZE::zesCameraBaseParameters camera, const cv::Mat& image) {
    const double sx = double(image.cols) / double(camera.width);
    const double sy = double(image.rows) / double(camera.height);
    camera.px *= sx;
    camera.fx *= sx;
    camera.py *= sy;
    camera.fy *= sy;
    camera.width = image.cols;
    camera.height = image.rows;
    return camera;
}

// The scene pose in the renderer's axes: the rotation of the half turn about
// z times q (the matrix of q with its first two rows negated) and (x, y, -z).
void poseOf(const zecLuaBindingVector3& position, const zecLuaBindingQuaternion& orientation, PlaneView& view) {
    const double q[4] = {orientation.x, orientation.y, orientation.z, orientation.w};
    ZE::quaternionToRotationMatrix(view.R, q);
    for (int k = 0; k < 6; ++k) view.R[k] = -view.R[k];
    view.T[0] = position.x;
    view.T[1] = position.y;
    view.T[2] = -position.z;
}

// This image warped into the destination from the source view to the
// destination view; false when the renderer refused (formats that differ, a
// view that sees the plane edge-on).
bool renderPlane(const moxcScriptImage& source, const moxcScriptImage& destination, const PlaneView& from,
                 const PlaneView& to, cv::Matx33d* inverse) {
    return callOpenCV([&] {
        ZE::zecKfRenderPlaneCPU renderer;
        renderer.SetInputIntrinsics(ZE::zesScaledCameraParameters(from.camera));
        renderer.SetInputPose(from.R, from.T);
        renderer.SetIntrinsics(to.camera);
        renderer.SetPose(to.R, to.T);
        renderer.SetInputImage(source.whole());
        cv::Mat target = destination.whole();
        const unsigned char* pixels = target.data;
        const bool rendered = renderer.Render(true, &target);
        *inverse = renderer.GetInverseHomography();
        if (!rendered || target.data != pixels) CV_Error(cv::Error::StsUnmatchedFormats, "the warp failed");
    });
}

int pushMatrix(lua_State* L, const cv::Matx33d& matrix) {
    lua_createtable(L, 9, 0);
    for (int k = 0; k < 9; ++k) {
        lua_pushnumber(L, matrix.val[k]);
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}

// The source view of arguments index .. index + 2 (camera, position,
// orientation), raising each argument's text when it has another type.
PlaneView sourceView(lua_State* L, int index, const moxcScriptImage& image, const char* const texts[3]) {
    const ZE::zesCameraBaseParameters* camera = cameraModelArgument(L, index);
    if (camera == nullptr) luaL_error(L, "%s", texts[0]);
    const auto* position = ZE::getArgumentBinding<zecLuaBindingVector3>(L, index + 1);
    if (position == nullptr) luaL_error(L, "%s", texts[1]);
    const auto* orientation = ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, index + 2);
    if (orientation == nullptr) luaL_error(L, "%s", texts[2]);
    PlaneView view;
    view.camera = rescaledTo(*camera, image.whole());
    poseOf(*position, *orientation, view);
    return view;
}

}  // namespace

int imageWarpPerspective(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 7);
    const moxcScriptImage* destination =
        imageArgumentOrRaise(L, 1, "first parameter type is invalid in Image:warpPerspective");
    static const char* const kSourceTexts[3] = {"2nd parameter type is invalid in Image:warpPerspective",
                                                "3rd parameter type is invalid in Image:warpPerspective",
                                                "4th parameter type is invalid in Image:warpPerspective"};
    static const char* const kDestinationTexts[3] = {"5th parameter type is invalid in Image:warpPerspective",
                                                     "6th parameter type is invalid in Image:warpPerspective",
                                                     "7th parameter type is invalid in Image:warpPerspective"};
    const PlaneView from = sourceView(L, 2, *image, kSourceTexts);
    PlaneView to = sourceView(L, 5, *destination, kDestinationTexts);
    to.R[4] = -to.R[4];
    cv::Matx33d inverse;
    if (!renderPlane(*image, *destination, from, to, &inverse)) {
        luaL_error(L, "Error in behavior Image:warpPerspective. OpenCV warpPerspective failed, check image formats");
    }
    return pushMatrix(L, inverse);
}

int imageGetFrontPlaneImage(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 6);
    const moxcScriptImage* destination =
        imageArgumentOrRaise(L, 1, "first parameter type is invalid in Image:getFrontPlaneImage");
    static const char* const kTexts[3] = {"2nd parameter type is invalid in Image:getFrontPlaneImage",
                                          "3rd parameter type is invalid in Image:getFrontPlaneImage",
                                          "4th parameter type is invalid in Image:getFrontPlaneImage"};
    const PlaneView from = sourceView(L, 2, *image, kTexts);
    if (!lua_isnumber(L, 5)) luaL_error(L, "5th parameter type is invalid in Image:getFrontPlaneImage");
    if (!lua_isnumber(L, 6)) luaL_error(L, "6th parameter type is invalid in Image:getFrontPlaneImage");
    PlaneView front;
    const int w = destination->width(), h = destination->height();
    front.camera.model = kOpenCVModel;
    front.camera.width = w;
    front.camera.height = h;
    front.camera.px = w * 0.5;
    front.camera.py = h * 0.5;
    front.camera.fx = double(w) / lua_tonumber(L, 5);
    front.camera.fy = double(h) / lua_tonumber(L, 6);
    const double Rz[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    std::memcpy(front.R, Rz, sizeof Rz);
    front.T[0] = 0;
    front.T[1] = 0;
    front.T[2] = 1;
    cv::Matx33d inverse;
    if (!renderPlane(*image, *destination, from, front, &inverse)) {
        luaL_error(L, "Error in behavior Image:getFrontPlaneImage. OpenCV getFrontPlaneImage failed, check image "
                      "formats");
    }
    return pushMatrix(L, inverse);
}

}  // namespace MOX
