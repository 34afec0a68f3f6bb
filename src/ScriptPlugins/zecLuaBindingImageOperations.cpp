// Flipping, channels, copies, depth conversion, subtraction, bitwise and,
// resizing and the motion history: each method checks its arguments, then
// hands the images (their regions) to one C function of the image library,
// which applies its own size, depth and channel rules.

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

// An image argument's header, or none when the argument is absent.
struct OptionalArray {
    // Left unset until present is true, so it is read through get() and not directly.
    CvMat header;
    bool present = false;
    // The pointer refers to this object's own header, so the OptionalArray must outlive the
    // library call it is passed to; a null pointer is how the C functions are told that an
    // optional array is not there.
    CvMat* get() { return present ? &header : nullptr; }
};

// An argument that is given but is not an image raises text as a script error, so absent in the
// result means that the script left the argument out, not that it passed something wrong.
OptionalArray optionalImageArray(lua_State* L, const ZE::zecLuaArguments& args, int index, const char* text) {
    OptionalArray array;
    if (args.has(index)) {
        array.header = imageArgumentOrRaise(L, index, text)->array();
        array.present = true;
    }
    return array;
}

// The four channel arguments of split and merge: an image for a channel, a
// number for none; "Invalid parameter k in Image:method" for anything else.
void readChannelArguments(lua_State* L, const ZE::zecLuaArguments& args, OptionalArray channels[4]) {
    // Arguments 1 to 4 map to channels 0 to 3. The entries must come in as absent, since a number
    // merely leaves its entry untouched: split(img, 0, 0, 0) gives one image and three null
    // pointers, so channel 0 alone is extracted.
    for (int k = 0; k < 4; ++k) {
        moxcScriptImage* image = imageArgument(L, k + 1);
        // lua_type looks at the real type, so a string such as "0" is refused here although
        // lua_isnumber would accept it. Nil and a missing argument are refused too: a channel to
        // skip needs an explicit number.
        if (image == nullptr && lua_type(L, k + 1) != LUA_TNUMBER) {
            luaL_error(L, "Invalid parameter %d in Image:%s", k + 1, args.method());
        }
        if (image != nullptr) {
            channels[k].header = image->array();
            channels[k].present = true;
        }
    }
}

// this image, second, destination [, mask] of substract and And, with the
// texts "first/second/third parameter type is invalid in Image:method".
struct ImagePairArguments {
    CvMat source;
    CvMat second;
    CvMat destination;
    // Stays absent for callers that take no mask, such as imageAbsDiff.
    OptionalArray mask;
};

// luaL_error does not return, so image is not null when array() is reached. The ordinal is a plain
// word placed in the message and has to match index.
CvMat imageArrayOrRaise(lua_State* L, const ZE::zecLuaArguments& args, int index, const char* ordinal) {
    moxcScriptImage* image = imageArgument(L, index);
    if (image == nullptr) luaL_error(L, "%s parameter type is invalid in Image:%s", ordinal, args.method());
    return image->array();
}

// The arguments are checked from left to right, so with several wrong ones the script is told
// about the first. The object's own image is the left operand, which matters for subtraction.
ImagePairArguments readImagePairArguments(lua_State* L, const ZE::zecLuaArguments& args, moxcScriptImage* image) {
    ImagePairArguments read;
    read.second = imageArrayOrRaise(L, args, 1, "first");
    read.destination = imageArrayOrRaise(L, args, 2, "second");
    if (args.has(3)) {
        read.mask.header = imageArrayOrRaise(L, args, 3, "third");
        read.mask.present = true;
    }
    read.source = image->array();
    return read;
}

// Where the silhouette is set the history takes the time stamp; elsewhere
// values older than time stamp - duration become 0 (single precision, as the
// history holds them).
void updateMotionHistory(const cv::Mat& silhouette, cv::Mat history, double timestamp, double duration) {
    // The row pointers below assume exactly these formats and equal sizes. A mismatch throws
    // before a pixel has changed, and callOpenCVOrRaise in the caller turns that into the script
    // error.
    CV_Assert(silhouette.type() == CV_8UC1 && history.type() == CV_32FC1 && silhouette.size() == history.size());
    const float stamp = static_cast<float>(timestamp);
    // With time stamp 10 and duration 3 this is 7: an unset pixel holding 6.5 is cleared, while
    // one holding exactly 7 stays, because the comparison is strict. Both limits are rounded to
    // float first, so time stamps above 16777216 can no longer be told apart in steps of 1.
    const float oldest = static_cast<float>(timestamp - duration);
    for (int y = 0; y < history.rows; ++y) {
        const unsigned char* set = silhouette.ptr<unsigned char>(y);
        float* values = history.ptr<float>(y);
        for (int x = 0; x < history.cols; ++x) {
            if (set[x] != 0) {
                values[x] = stamp;
            } else if (values[x] < oldest) {
                values[x] = 0.0f;
            }
        }
    }
}

}  // namespace

// Does not return null, so callers may use the result at once. The text goes through "%s" so that
// a percent sign in it would not be read as a format. It stands outside the unnamed namespace
// because the optical flow methods use it as well.
moxcScriptImage* imageArgumentOrRaise(lua_State* L, int index, const char* text) {
    moxcScriptImage* image = imageArgument(L, index);
    if (image == nullptr) luaL_error(L, "%s", text);
    return image;
}

// [mode [, destination]]: in place without a destination.
int imageFlip(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 0, 2);
    if (args.has(1) && !lua_isnumber(L, 1)) args.raiseType();
    if (args.has(2) && imageArgument(L, 2) == nullptr) args.raiseType();
    // Mode 0 mirrors top to bottom, a positive mode left to right, and a negative one does both. A
    // call without arguments therefore turns the image upside down.
    const int mode = args.has(1) ? args.nearestInteger(1) : 0;
    CvMat source = image->array();
    // The empty text cannot reach the script, since a second argument that is no image was already
    // refused above.
    OptionalArray destination = optionalImageArray(L, args, 2, "");
    callOpenCVOrRaise(L, "Error in behavior Image:flip. check image formats",
                      [&] { cvFlip(&source, destination.get(), mode); });
    return 0;
}

int imageSplit(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4);
    OptionalArray channels[4];
    readChannelArguments(L, args, channels);
    CvMat source = image->array();
    callOpenCVOrRaise(L, "Error in behavior Image:split. check image formats", [&] {
        // The channel images are the outputs here; a null pointer makes cvSplit skip that channel.
        cvSplit(&source, channels[0].get(), channels[1].get(), channels[2].get(), channels[3].get());
    });
    return 0;
}

int imageMerge(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4);
    OptionalArray channels[4];
    readChannelArguments(L, args, channels);
    // The roles are the reverse of split: this image receives the channels, and a channel given as
    // a number keeps the values it already had in this image.
    CvMat destination = image->array();
    callOpenCVOrRaise(L, "Error in behavior Image:merge. check image formats", [&] {
        cvMerge(channels[0].get(), channels[1].get(), channels[2].get(), channels[3].get(), &destination);
    });
    return 0;
}

// destination [, mask]
int imageCopy(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1, 2);
    const char* type = "Invalid source parameter in Image:copy";
    CvMat destination = imageArgumentOrRaise(L, 1, type)->array();
    OptionalArray mask = optionalImageArray(L, args, 2, type);
    CvMat source = image->array();
    // Pixels where the mask is 0 keep the destination's old value; without a mask the whole image
    // is copied.
    callOpenCVOrRaise(L, "Error in behavior Image:copy. check image formats",
                      [&] { cvCopy(&source, &destination, mask.get()); });
    return 0;
}

// destination, scale, shift
int imageConvertScale(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 3);
    moxcScriptImage* target = imageArgument(L, 1);
    if (target == nullptr || !lua_isnumber(L, 2) || !lua_isnumber(L, 3)) args.raiseType();
    const double scale = lua_tonumber(L, 2);
    const double shift = lua_tonumber(L, 3);
    CvMat source = image->array();
    CvMat destination = target->array();
    // Each value becomes value * scale + shift in the destination's own depth and is clamped to
    // its range: 200 with scale 2 and shift 10 gives 410, which an 8-bit destination stores as
    // 255.
    callOpenCVOrRaise(L, "Error in behavior Image:convertScale. OpenCV convertScale failed, check image formats",
                      [&] { cvConvertScale(&source, &destination, scale, shift); });
    return 0;
}

// second, destination [, mask]
int imageSubtract(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // Computes this image minus second. Results are clamped, so in 8 bits 10 - 30 gives 0; absDiff
    // gives 20 for the same pair. Pixels outside the mask keep the destination's value.
    ImagePairArguments a = readImagePairArguments(L, args, args.caller(self.image(), 2, 3));
    callOpenCVOrRaise(L, "Error in behavior Image:substract. OpenCV difference failed, check image formats",
                      [&] { cvSub(&a.source, &a.second, &a.destination, a.mask.get()); });
    return 0;
}

// second, destination
int imageAbsDiff(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The limit of two arguments leaves no place for a mask, so a.mask stays absent and is not
    // passed on.
    ImagePairArguments a = readImagePairArguments(L, args, args.caller(self.image(), 2));
    callOpenCVOrRaise(L, "Error in behavior Image:absDiff. OpenCV difference failed, check image formats",
                      [&] { cvAbsDiff(&a.source, &a.second, &a.destination); });
    return 0;
}

// destination, value [, mask]: destination = value - this image. Its texts
// name the method "subractRS".
int imageSubtractFromValue(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // No counts are passed to caller here; the check follows below with the text of this method.
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() < 2 || args.count() > 3) luaL_error(L, "Invalid parameter number in Image:subractRS");
    CvMat destination = imageArgumentOrRaise(L, 1, "first parameter type is invalid in Image:subractRS")->array();
    if (!lua_istable(L, 2)) luaL_error(L, "2nd parameter type is invalid in Image:subractRS");
    double value[4];
    // All four numbers are required, even for an image with fewer channels, because they fill a
    // complete cvScalar.
    if (!readTableNumbers(L, 2, 4, value)) {
        luaL_error(L, "Error while retrieving Image:subractRS table : table should contain 4 numbers");
    }
    OptionalArray mask = optionalImageArray(L, args, 3, "3rd parameter type is invalid in Image:subractRS");
    CvMat source = image->array();
    callOpenCVOrRaise(L, "Error in behavior Image:subractRS. operation failed, invalid data ?", [&] {
        // With value 255 and an 8-bit pixel of 40 the result is 215, so a table of four 255s
        // inverts the image.
        cvSubRS(&source, cvScalar(value[0], value[1], value[2], value[3]), &destination, mask.get());
    });
    return 0;
}

// second, destination [, mask]
int imageAnd(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    ImagePairArguments a = readImagePairArguments(L, args, args.caller(self.image(), 2, 3));
    callOpenCVOrRaise(L, "Error in behavior Image:And. OpenCV and failed, check image formats",
                      [&] { cvAnd(&a.source, &a.second, &a.destination, a.mask.get()); });
    return 0;
}

// destination [, interpolation]: bilinear when not given.
int imageResize(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1, 2);
    const char* type = "Invalid source parameter in Image:resize";
    CvMat destination = imageArgumentOrRaise(L, 1, type)->array();
    if (args.has(2) && !lua_isnumber(L, 2)) luaL_error(L, "%s", type);
    // The number is handed to cvResize as its interpolation code without a range check here. The
    // target size is not an argument: it comes from the destination image.
    const int interpolation = args.has(2) ? args.nearestInteger(2) : CV_INTER_LINEAR;
    CvMat source = image->array();
    callOpenCVOrRaise(L, "Error in behavior Image:resize. check image formats",
                      [&] { cvResize(&source, &destination, interpolation); });
    return 0;
}

// silhouette, time stamp, duration: this image is the motion history.
int imageUpdateMotionWithMask(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 3);
    moxcScriptImage* silhouette = imageArgument(L, 1);
    // One text serves all three arguments, so "first parameter" may also mean a bad time stamp or
    // duration.
    if (silhouette == nullptr || !lua_isnumber(L, 2) || !lua_isnumber(L, 3)) {
        luaL_error(L, "first parameter type is invalid in Image:updateMotionWithMask");
    }
    const double timestamp = lua_tonumber(L, 2);
    const double duration = lua_tonumber(L, 3);
    // The views are taken inside the callback, so that an exception raised there ends in the same
    // script error as a failed format check.
    callOpenCVOrRaise(L,
                      "Error in behavior Image:updateMotionWithMask. OpenCV Update Motion History Failed, check "
                      "image formats",
                      [&] { updateMotionHistory(silhouette->view(), image->view(), timestamp, duration); });
    return 0;
}

}  // namespace MOX
