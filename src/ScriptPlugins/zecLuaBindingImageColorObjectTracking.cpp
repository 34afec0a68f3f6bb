// The own methods of the script class ImageColorObjectTracking: the object's
// picture is the current blue-green-red frame.

#include "src/ScriptPlugins/pymColorObjectTracking.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

using Self = zecLuaBindingColorObjectTracking;

// Leaves one new table on the stack, holding count numbers at the keys 1 to count, and returns 1
// so that a method with no other result can return the call directly. trackObject pushes a value
// of its own first and ignores this 1.
int pushRectangle(lua_State* L, const double values[], int count) {
    lua_createtable(L, count, 0);
    for (int k = 0; k < count; ++k) {
        lua_pushnumber(L, values[k]);
        // lua_rawseti pops the number it stores, so the table is back on top for the next round;
        // while a number is on top, the table is at -2. C index 0 goes to Lua key 1.
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}

// {x, y, width, height}
int setTrackingWindow(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    if (args.count() != 1) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:setTrackingWindow");
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in ImageColorObjectTracking:setTrackingWindow");
    double t[4];
    // luaL_error does not return, so the window below is built only from a table that gave all
    // four numbers.
    if (!readTableNumbers(L, 1, 4, t)) {
        luaL_error(L, "Error while retrieving ImageColorObjectTracking:setTrackingWindow table : table should contain 4 "
                      "numbers");
    }
    // Each number is truncated by itself, so the far edge is not the truncated sum: {10.9, 5,
    // 20.7, 8} gives x 10 and width 20, a right edge at 30, although 10.9 + 20.7 is 31.6.
    self.tracker().SetTrackingWindow(cv::Rect(truncatedImageInteger(t[0]), truncatedImageInteger(t[1]),
                                              truncatedImageInteger(t[2]), truncatedImageInteger(t[3])));
    return 0;
}

// saturation min and max, value min and max, least perimeter, least size
int setParameters(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    if (args.count() != 6) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:setParameters");
    // All six are checked before the tracker is touched, so a refused call leaves its settings as
    // they were. lua_isnumber also accepts a string that converts to a number, such as "12".
    for (int k = 1; k <= 6; ++k) {
        if (!lua_isnumber(L, k)) luaL_error(L, "Invalid parameter type in ImageColorObjectTracking:setParameters");
    }
    // The first five go on as Lua numbers with their fractions; only the sixth is rounded to an
    // integer.
    self.tracker().SetParameters(lua_tonumber(L, 1), lua_tonumber(L, 2), lua_tonumber(L, 3), lua_tonumber(L, 4),
                                 lua_tonumber(L, 5), args.nearestInteger(6));
    return 0;
}

// [bins [, mask]]
int updateObjectHistogram(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* frame = args.caller(self.image());
    if (args.count() > 2) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:updateObjectHistogram");
    const moxcScriptImage* mask = args.has(2) ? imageArgument(L, 2) : nullptr;
    // A second argument that is not an image gives a null mask, which would otherwise look the
    // same as no mask, so the two cases are told apart here.
    if ((args.has(1) && !lua_isnumber(L, 1)) || (args.has(2) && mask == nullptr)) {
        luaL_error(L, "Invalid parameter type in ImageColorObjectTracking:updateObjectHistogram");
    }
    const int bins = args.has(1) ? args.nearestInteger(1) : 16;
    bool learnt = false;
    // The mask header lives inside the callable, so it is destroyed before a library exception
    // becomes a Lua error. A false result of the tracker is no error: it goes back to the script
    // as the answer.
    callOpenCVOrRaise(L, "Error in behavior ImageColorObjectTracking:updateObjectHistogram. check image formats", [&] {
        const cv::Mat maskView = mask != nullptr ? mask->view() : cv::Mat();
        learnt = self.tracker().UpdateObjectHistogram(frame->view(), bins, mask != nullptr ? &maskView : nullptr);
    });
    return ZE::luaAnswer(L, learnt);
}

// [exclusion]: 1 or 0, {centre x, centre y, width, height, -angle}
int trackObject(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* frame = args.caller(self.image());
    if (args.count() > 1) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:trackObject");
    const moxcScriptImage* exclusion =
        args.has(1) ? imageArgumentOrRaise(L, 1, "first parameter type is invalid in ImageColorObjectTracking:trackObject")
                    : nullptr;
    bool found = false;
    callOpenCVOrRaise(L, "Error in behavior ImageColorObjectTracking:trackObject. check image formats", [&] {
        const cv::Mat hidden = exclusion != nullptr ? exclusion->view() : cv::Mat();
        found = self.tracker().TrackObject(frame->view(), exclusion != nullptr ? &hidden : nullptr);
    });
    // The box is read and returned whether or not the object was found, so a script must look at
    // the first result before it uses the table.
    const cv::RotatedRect& box = self.tracker().Box();
    const double values[5] = {box.center.x, box.center.y, box.size.width, box.size.height, -box.angle};
    // A number, not a boolean: Lua counts 0 as true, so a script has to compare this result with
    // 1.
    lua_pushnumber(L, found ? 1 : 0);
    pushRectangle(L, values, 5);
    return 2;
}

// image: true with the work image copied into it, false when there is none yet.
int copyWorkImage(lua_State* L, const ZE::zecLuaArguments& args, const cv::Mat& work, const char* typeText,
                  const char* failure) {
    // Shared by getMaskImage and getProbabilityImage; args.method() puts the right name into the
    // text.
    if (args.count() != 1) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:%s", args.method());
    const moxcScriptImage* into = imageArgumentOrRaise(L, 1, typeText);
    // Tested after the argument checks, so a wrong argument raises an error even before there is a
    // work image. On false the script's image is left untouched.
    if (work.empty()) return ZE::luaAnswer(L, false);
    callOpenCVOrRaise(L, failure, [&] {
        cv::Mat out = into->view();
        // copyTo gives its destination new memory when size or type differ. The pixels would then
        // land in the local header out and the script's image would stay unchanged, yet the answer
        // would be true. The exception thrown here becomes the Lua error with the failure text.
        if (out.size() != work.size() || out.type() != work.type()) {
            CV_Error(cv::Error::StsUnmatchedFormats, "the image has another format");
        }
        work.copyTo(out);
    });
    return ZE::luaAnswer(L, true);
}

int getMaskImage(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    return copyWorkImage(L, args, self.tracker().MaskImage(),
                         "first parameter type is invalid in ImageColorObjectTracking:getMaskImage",
                         "Error in behavior ImageColorObjectTracking:getMaskImage. check image formats");
}

int getProbabilityImage(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    return copyWorkImage(L, args, self.tracker().ProbabilityImage(),
                         "first parameter type is invalid in ImageColorObjectTracking:getProbabilityImage",
                         "Error in behavior ImageColorObjectTracking:getProbabilityImage. check image formats");
}

// The table starts with the window's corner, in the order setTrackingWindow takes, whereas the box
// of trackObject starts with its centre.
int getTrackingWindow(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    if (args.count() != 0) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:getTrackingWindow");
    const cv::Rect& w = self.tracker().TrackingWindow();
    const double values[4] = {double(w.x), double(w.y), double(w.width), double(w.height)};
    return pushRectangle(L, values, 4);
}

// The result is drawn into the image argument, so nothing is returned; the object's own picture is
// not handed to the tracker.
int createExclusionImage(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    if (args.count() != 1) luaL_error(L, "Invalid parameter number in ImageColorObjectTracking:createExclusionImage");
    const moxcScriptImage* image =
        imageArgumentOrRaise(L, 1, "first parameter type is invalid in ImageColorObjectTracking:createExclusionImage");
    callOpenCVOrRaise(L, "Error in behavior ImageColorObjectTracking:createExclusionImage. check image formats", [&] {
        cv::Mat out = image->view();
        self.tracker().CreateExclusionImage(out);
    });
    return 0;
}

// The array carries no count, so the null pair marks its end and new methods must go before it.
const ZE::zecLuaMethod kMethods[] = {
    {"setTrackingWindow", ZE::luaMethod<setTrackingWindow>},
    {"setParameters", ZE::luaMethod<setParameters>},
    {"updateObjectHistogram", ZE::luaMethod<updateObjectHistogram>},
    {"trackObject", ZE::luaMethod<trackObject>},
    {"getMaskImage", ZE::luaMethod<getMaskImage>},
    {"getProbabilityImage", ZE::luaMethod<getProbabilityImage>},
    {"getTrackingWindow", ZE::luaMethod<getTrackingWindow>},
    {"createExclusionImage", ZE::luaMethod<createExclusionImage>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingColorObjectTracking::luaClass = {"ImageColorObjectTracking",
                                                                    &zecLuaBindingImage::luaClass, kMethods};

// Each object makes its own tracker, so two script objects share no window, parameters or
// histogram through it.
zecLuaBindingColorObjectTracking::zecLuaBindingColorObjectTracking(std::unique_ptr<moxcScriptImage> image)
    : zecLuaBindingImageClass(std::move(image)), m_tracker(std::make_unique<pymColorObjectTracking>()) {}

// Defaulted here and not in the header, because deleting the tracker through unique_ptr needs its
// complete type and the header only forward-declares it.
zecLuaBindingColorObjectTracking::~zecLuaBindingColorObjectTracking() = default;

}  // namespace MOX
