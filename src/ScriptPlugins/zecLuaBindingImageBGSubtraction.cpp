// The own methods of the script class ImageBGSubtraction: the object's
// picture teaches its background model and is compared with it. The model
// sees the whole picture and works on the object's region (the whole picture
// without one); masks and the foreground have the picture's size.

#include "Tracker/ImageProcessing/BackgroundSubtraction/pymOcvBGCodeBook.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

const char kClass[] = "ImageBGSubtraction";

using Self = zecLuaBindingImageBGSubtraction;

// The region as the model's rectangle: empty without one.
cv::Rect modelRectangle(const moxcScriptImage& image) { return image.hasRegion() ? image.region() : cv::Rect(); }

// Passes the mask's whole picture, so a region set on the mask image has no effect here, unlike in
// Image:set. Null stands for no mask.
const cv::Mat* maskOf(const moxcScriptImage* mask) { return mask != nullptr ? &mask->whole() : nullptr; }

// [mask]
int resetBackground(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() > 1) luaL_error(L, "Invalid parameter number in ImageBGSubtraction:ResetBackground");
    const moxcScriptImage* mask =
        args.has(1) ? imageArgumentOrRaise(L, 1, "Invalid parameter type in ImageBGSubtraction:ResetBackground") : nullptr;
    // An object made with method 0 has no model and the call does nothing. The test comes after
    // the argument checks, so a wrong argument still raises its error on such an object.
    if (self.model() == nullptr) return 0;
    callOpenCVOrRaise(L, "Error in behavior ImageBGSubtraction:ResetBackground. Operation failed",
                      [&] { self.model()->resetBackground(modelRectangle(*image), maskOf(mask)); });
    return 0;
}

// [mask]
int learnBackground(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() > 1) luaL_error(L, "Invalid parameter number in ImageBGSubtraction:learnBackground");
    const moxcScriptImage* mask =
        args.has(1) ? imageArgumentOrRaise(L, 1, "Invalid parameter type in ImageBGSubtraction:learnBackground") : nullptr;
    if (self.model() == nullptr) return 0;
    callOpenCVOrRaise(L, "Error in behavior ImageBGSubtraction:learnBackground. Operation failed", [&] {
        // The model gets the whole picture and the region apart, not a cropped view, so that
        // positions in the picture, the mask and the model refer to the same origin.
        self.model()->learnBackground(image->whole(), modelRectangle(*image), maskOf(mask));
    });
    return 0;
}

// foreground [, mask]
int extractForeground(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() < 1 || args.count() > 2) {
        luaL_error(L, "Invalid parameter number in ImageBGSubtraction:ExtractForeground");
    }
    // The foreground must be an existing image object, because the result goes into its pixels and
    // the method returns nothing to the script.
    const moxcScriptImage* foreground =
        imageArgumentOrRaise(L, 1, "first parameter type is invalid in ImageBGSubtraction:ExtractForeground");
    const moxcScriptImage* mask =
        args.has(2) ? imageArgumentOrRaise(L, 2, "second parameter type is invalid in ImageBGSubtraction:ExtractForeground")
                    : nullptr;
    if (self.model() == nullptr) return 0;
    callOpenCVOrRaise(L, "Error in behavior ImageBGSubtraction:ExtractForeground. operation failed", [&] {
        // This copies only the matrix header and shares the pixels, so what the model writes
        // appears in the script's image. If out were given a new buffer, that image would keep its
        // old contents.
        cv::Mat out = foreground->whole();
        self.model()->extractForeground(image->whole(), modelRectangle(*image), out, maskOf(mask));
    });
    return 0;
}

// six numbers; nothing for an object without a model
int setParameters(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    // Tested before the arguments here, unlike in the other methods: without a model, wrong
    // arguments pass without an error.
    if (self.model() == nullptr) return 0;
    if (args.count() != 6) {
        luaL_error(L, "Invalid parameter number in ImageBGSubtraction:setParameters, codebook method needs 6 parameters");
    }
    // All six are collected before the model sees them, so a bad fifth argument leaves the model's
    // parameters as they were.
    double values[6];
    for (int k = 0; k < 6; ++k) {
        if (!lua_isnumber(L, k + 1)) {
            luaL_error(L, "Invalid parameter type in ImageBGSubtraction:setParameters, codebook method needs 6 "
                          "parameters");
        }
        values[k] = lua_tonumber(L, k + 1);
    }
    self.model()->setParameters(values);
    return 0;
}

// Holds only what this class adds; the Image methods come through the parent named in luaClass
// below.
const ZE::zecLuaMethod kMethods[] = {
    {"resetBackground", ZE::luaMethod<resetBackground>},
    {"learnBackground", ZE::luaMethod<learnBackground>},
    {"extractForeground", ZE::luaMethod<extractForeground>},
    {"setParameters", ZE::luaMethod<setParameters>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingImageBGSubtraction::luaClass = {kClass, &zecLuaBindingImage::luaClass, kMethods};

zecLuaBindingImageBGSubtraction::zecLuaBindingImageBGSubtraction(std::unique_ptr<moxcScriptImage> image, int method)
    : zecLuaBindingImageClass(std::move(image)), m_method(method) {
    // Method 1 creates the codebook model. Method 0, the other value the constructor's setting
    // accepts, leaves the pointer null, which the methods above test for.
    if (method == 1) m_model = std::make_unique<ZE::pymBackGroundSubtractionCodeBook>();
}

zecLuaBindingImageBGSubtraction::~zecLuaBindingImageBGSubtraction() = default;

}  // namespace MOX
