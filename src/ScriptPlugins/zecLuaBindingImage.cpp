/*
 * Lets Lua scripts read, write and build OpenCV pictures. A method takes the held image from its
 * binding, checks the Lua arguments, works on the pixels and raises a Lua error when a step
 * reports failure. Single-pixel access, filling and byte counting keep to the image's region,
 * while the flat pixel tables walk the whole picture. The OpenCV calls run inside small helpers
 * that return a bool, so the error is raised only after they have returned. Construction goes
 * through one argument reader, which the derived image classes can use with a setting of their
 * own.
 */
#include "src/ScriptPlugins/zecLuaBindingImage.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "Coeur/Base/zeResult.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

const char kClass[] = "Image";
// The null setting limits Image to at most four arguments and makes the fourth of them the channel
// count.
const zesImageConstructor kConstructor = {kClass, kClass, "Image (constructor)", nullptr};

// The low bits of a number truncated toward zero, as the flat pixel tables
// store integer samples (256 gives 0, -1 gives 255 in 8 bits).
template <class Sample>
Sample lowBitsOf(double value) {
    // Written as a negated comparison so that NaN, which fails it, gives 0 too. The limit lies
    // just under the 64-bit range, beyond which the cast below would be undefined.
    if (!(std::fabs(value) < 9.0e18)) return 0;
    // Going through a 64-bit integer first makes the narrowing keep the low bits: 300.9 becomes
    // 300 and then 44 in 8 bits.
    return static_cast<Sample>(static_cast<std::int64_t>(value));
}

// What the flat pixel tables walk: the whole picture, row by row, with its row step.
struct PixelRows {
    // Points into the image's own pixels, so writing through it changes the image. It is valid
    // only while the image keeps that buffer.
    unsigned char* first;
    // Bytes from one row to the next, which can be more than the samples of a row take up; rows
    // must be reached through it and not by running on from the previous one.
    std::size_t step;
    int rows;
    // Columns times channels: a picture 4 pixels wide with 3 channels has 12 samples in a row.
    int samplesPerRow;
    int depth;
};

// Takes the whole picture and not the view, so a region set by the script has no effect on
// setPixels and getPixels.
PixelRows pixelRowsOf(const moxcScriptImage& image) {
    const cv::Mat& whole = image.whole();
    return {whole.data, whole.step[0], whole.rows, whole.cols * whole.channels(), whole.depth()};
}

// Both table methods test this before they walk the rows, and their last branch treats whatever is
// neither CV_8U nor CV_16U as float. A depth added here needs its own branch in both of them.
bool isTableDepth(int depth) { return depth == CV_8U || depth == CV_16U || depth == CV_32F; }

// The pixel at row, column of the view, as a 1 x 1 view; the library's range
// error outside it.
cv::Mat pixelOf(const moxcScriptImage& image, int row, int column) {
    const cv::Mat view = image.view();
    if (row < 0 || column < 0 || row >= view.rows || column >= view.cols) {
        CV_Error(cv::Error::StsOutOfRange, "index is out of range");
    }
    // cv::Rect takes x before y, hence the column first. The result shares the image's memory,
    // which is what lets writePixel change the picture through it.
    return view(cv::Rect(column, row, 1, 1));
}

// Coordinates are zero-based and relative to the view. One outside it raises an OpenCV error
// within the call, which reaches the caller as false.
bool writePixel(const moxcScriptImage& image, int row, int column, const cv::Scalar& value) {
    return callOpenCV([&] { pixelOf(image, row, column).setTo(value); });
}

// The caller's array needs a slot for each channel. Slots past the last channel keep what the
// caller put there, so getPixel fills its array with zeros first.
bool readPixel(const moxcScriptImage& image, int row, int column, double* value) {
    return callOpenCV([&] {
        cv::Mat pixel;
        // Converting to CV_64F lets one loop read a pixel of whatever depth the image has.
        pixelOf(image, row, column).convertTo(pixel, CV_64F);
        for (int k = 0; k < pixel.channels(); ++k) value[k] = pixel.ptr<double>(0)[k];
    });
}

// The matrix headers live inside the lambda and are gone when it returns. The callers can then
// raise a Lua error, which may jump past C++ destructors, without leaving one behind.
bool setValue(const moxcScriptImage& image, const cv::Scalar& value, const moxcScriptImage* mask) {
    return callOpenCV([&] {
        cv::Mat view = image.view();
        if (mask != nullptr) {
            // The mask is taken through its own view, so a region set on the mask image selects
            // the part that is used.
            view.setTo(value, mask->view());
        } else {
            view.setTo(value);
        }
    });
}

// The non-zero bytes in rows top to bottom - 1 and byte columns left to
// right - 1 of the view, both ends clipped at the view's right and bottom;
// false when the image has no pixels.
bool countSetBytes(const moxcScriptImage& image, cv::Rect rectangle, long long* count) {
    const cv::Rect region = image.region();
    const unsigned char* first = image.whole().data;
    if (first == nullptr) return false;
    const std::size_t step = image.whole().step[0];
    const std::size_t elementSize = image.whole().elemSize();
    // Moves to the region's first byte: whole rows by the step, then the pixels left of the region
    // by their size in bytes.
    first += std::size_t(region.y) * step + std::size_t(region.x) * elementSize;
    // The sum is made in 64 bits because x plus width can exceed int when a script passes large
    // numbers. With x 6, width 10 and a region 12 wide, the end is 12 and not 16.
    const long long right = std::min<long long>((long long)rectangle.x + rectangle.width, region.width);
    const long long bottom = std::min<long long>((long long)rectangle.y + rectangle.height, region.height);
    *count = 0;
    // The rectangle must not start at a negative row or column, since the casts to size_t would
    // turn it into a huge offset; testRegion2D refuses such input first. A rectangle that starts
    // past the clipped end runs no loop and counts 0.
    for (long long row = rectangle.y; row < bottom; ++row) {
        const unsigned char* bytes = first + std::size_t(row) * step;
        for (long long column = rectangle.x; column < right; ++column) *count += bytes[column] != 0;
    }
    return true;
}

int getDepth(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 0);
    lua_pushnumber(L, image->depthCode());
    return 1;
}

int setROI(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1);
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in Image:setROI");
    double rectangle[4];
    if (!readTableNumbers(L, 1, 4, rectangle)) {
        luaL_error(L, "Error while retrieving Image:setROI table : table should contain 4 numbers");
    }
    // These numbers are truncated, not passed through the nearest-integer conversion that the
    // pixel methods use: 10.9 gives 10 and -0.5 gives 0.
    image->setRegion(cv::Rect(truncatedImageInteger(rectangle[0]), truncatedImageInteger(rectangle[1]),
                              truncatedImageInteger(rectangle[2]), truncatedImageInteger(rectangle[3])));
    return 0;
}

int setPixel(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 3);
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !lua_istable(L, 3)) args.raiseType();
    // Four numbers are needed whatever the channel count; a grey image still takes a table of
    // four.
    double value[4];
    if (!readTableNumbers(L, 3, 4, value)) {
        luaL_error(L, "Error while retrieving Image:setPixel table : table should contain 4 numbers");
    }
    // The script gives the row first and then the column, the reverse of the x, y order in setROI.
    if (!writePixel(*image, args.nearestInteger(1), args.nearestInteger(2),
                    cv::Scalar(value[0], value[1], value[2], value[3]))) {
        luaL_error(L, "Error in behavior Image:setPixel. check image formats or coordinates");
    }
    return 0;
}

int getPixel(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 2);
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2)) args.raiseType();
    double value[4] = {0, 0, 0, 0};
    if (!readPixel(*image, args.nearestInteger(1), args.nearestInteger(2), value)) {
        luaL_error(L, "Error in behavior Image:getPixel. check image formats or coordinates");
    }
    // The table has four entries whatever the image's format: a one-channel pixel of value 7 comes
    // back as {7, 0, 0, 0}.
    lua_createtable(L, 4, 0);
    for (int k = 0; k < 4; ++k) {
        lua_pushnumber(L, value[k]);
        lua_rawseti(L, -2, k + 1);
    }
    return 1;
}

// Writes the whole picture from the flat table; the samples before a bad
// entry keep their new values.
int setPixels(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 1);
    if (!lua_istable(L, 1)) args.raiseType();
    const PixelRows rows = pixelRowsOf(*image);
    // Other depths leave the picture as it is, without an error and without looking at the table's
    // entries.
    if (!isTableDepth(rows.depth)) return 0;
    // The key runs on across the rows and starts at 1 as Lua tables do. With 12 samples in a row,
    // the second row starts at key 13.
    int key = 1;
    for (int row = 0; row < rows.rows; ++row) {
        unsigned char* samples = rows.first + std::size_t(row) * rows.step;
        for (int k = 0; k < rows.samplesPerRow; ++k, ++key) {
            lua_rawgeti(L, 1, key);
            // A missing entry is nil and ends here, so a table that is too short raises the error.
            // Entries beyond the last sample are never read. Strings that Lua can convert to a
            // number pass.
            if (!lua_isnumber(L, -1)) {
                luaL_error(L, "Error while retrieving Image:setPixels table : table should contain "
                              "width*height*nChannels numbers");
            }
            const double value = lua_tonumber(L, -1);
            // Popped in each round; otherwise the Lua stack would grow by one slot for each
            // sample.
            lua_pop(L, 1);
            if (rows.depth == CV_8U) {
                samples[k] = lowBitsOf<std::uint8_t>(value);
            } else if (rows.depth == CV_16U) {
                reinterpret_cast<std::uint16_t*>(samples)[k] = lowBitsOf<std::uint16_t>(value);
            } else {
                reinterpret_cast<float*>(samples)[k] = static_cast<float>(value);
            }
        }
    }
    return 0;
}

int getPixels(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 0);
    const PixelRows rows = pixelRowsOf(*image);
    if (!isTableDepth(rows.depth)) {
        // For other depths the script gets an empty table and no error, so it can tell the case by
        // the table's length.
        lua_newtable(L);
        return 1;
    }
    // Reserves the array part at its final size, which spares Lua from growing the table again and
    // again while it is filled.
    lua_createtable(L, rows.rows * rows.samplesPerRow, 0);
    int key = 1;
    for (int row = 0; row < rows.rows; ++row) {
        const unsigned char* samples = rows.first + std::size_t(row) * rows.step;
        for (int k = 0; k < rows.samplesPerRow; ++k, ++key) {
            double value;
            if (rows.depth == CV_8U) {
                value = samples[k];
            } else if (rows.depth == CV_16U) {
                value = reinterpret_cast<const std::uint16_t*>(samples)[k];
            } else {
                // Float samples lose their fraction here: 0.75 is returned as 0 and -2.5 as -2. A
                // float picture written with setPixels therefore does not come back unchanged.
                value = std::trunc(reinterpret_cast<const float*>(samples)[k]);
            }
            lua_pushnumber(L, value);
            lua_rawseti(L, -2, key);
        }
    }
    return 1;
}

int setZero(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 0);
    // Clears the view only; with a region set, the pixels outside it keep their values.
    if (!setValue(*image, cv::Scalar::all(0), nullptr)) luaL_error(L, "Error in behavior Image:setZero. check image formats");
    return 0;
}

// value [, mask]: the pixels of the view where the mask is not 0.
int set(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 1, 2);
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in Image:set");
    double value[4];
    if (!readTableNumbers(L, 1, 4, value)) {
        luaL_error(L, "Error while retrieving Image:set table : table should contain 4 numbers");
    }
    const moxcScriptImage* mask = nullptr;
    if (args.has(2)) {
        const zecLuaBindingImage* object = imageObjectArgument(L, 2);
        if (object == nullptr) luaL_error(L, "second parameter type is invalid in Image:set");
        // Without a second argument the mask stays null and setValue fills the whole view.
        mask = object->image();
    }
    if (!setValue(*image, cv::Scalar(value[0], value[1], value[2], value[3]), mask)) {
        luaL_error(L, "Error in behavior Image:set. check image formats");
    }
    return 0;
}

// {x, y, width, height}, percentage: whether more than the percentage of the
// rectangle's bytes are set. The rectangle is clipped at the region's right
// and bottom; one that starts left of or above it is refused.
int testRegion2D(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const moxcScriptImage* image = args.caller(self.image(), 2);
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in Image:testRegion2D");
    if (!lua_isnumber(L, 2)) luaL_error(L, "second parameter type is invalid in Image:testRegion2D");
    double numbers[4];
    if (!readTableNumbers(L, 1, 4, numbers)) {
        luaL_error(L, "Error while retrieving Image:testRegion2D table : table should contain 4 numbers");
    }
    const cv::Rect rectangle(ZE::nearestLuaInteger(numbers[0]), ZE::nearestLuaInteger(numbers[1]),
                             ZE::nearestLuaInteger(numbers[2]), ZE::nearestLuaInteger(numbers[3]));
    // Must stay ahead of countSetBytes, which relies on a start that is not negative.
    if (rectangle.x < 0 || rectangle.y < 0) luaL_error(L, "Invalid parameter value in Image:testRegion2D");
    long long count = 0;
    if (!countSetBytes(*image, rectangle, &count)) {
        luaL_error(L, "Error in behavior Image:testRegion2D. operation failed, invalid data ?");
    }
    // The area is that of the rectangle as asked for, before clipping, so the part outside the
    // region counts as not set. Doubles keep the product from overflowing int.
    const double area = double(rectangle.width) * double(rectangle.height);
    // The comparison is strict. With a 4 by 5 rectangle and 10 set bytes the share is 50, so a
    // percentage of 49 gives true and 50 gives false.
    lua_pushboolean(L, lua_tonumber(L, 2) < double(count) / area * 100.0);
    return 1;
}

// The accessor that the generic getters and actions in the table use to reach the held image; it
// is constexpr because it is passed as a template argument.
constexpr auto kHeld = &zecLuaBindingImage::image;

// Pairs the names scripts call with their functions, up to the null entry, which must stay last.
// The names are part of the script interface, spelling included: "substract" leads to
// imageSubtract, and changing it would break scripts that use it.
const ZE::zecLuaMethod kMethods[] = {
    {"getWidth", ZE::luaGetter<kHeld, &moxcScriptImage::width>},
    {"getHeight", ZE::luaGetter<kHeld, &moxcScriptImage::height>},
    {"getDepth", ZE::luaMethod<getDepth>},
    {"getChannelNb", ZE::luaGetter<kHeld, &moxcScriptImage::channels>},
    {"setROI", ZE::luaMethod<setROI>},
    {"resetROI", ZE::luaAction<kHeld, &moxcScriptImage::resetRegion>},
    {"setPixel", ZE::luaMethod<setPixel>},
    {"getPixel", ZE::luaMethod<getPixel>},
    {"setPixels", ZE::luaMethod<setPixels>},
    {"getPixels", ZE::luaMethod<getPixels>},
    {"setZero", ZE::luaMethod<setZero>},
    {"set", ZE::luaMethod<set>},
    {"flip", ZE::luaMethod<imageFlip>},
    {"split", ZE::luaMethod<imageSplit>},
    {"merge", ZE::luaMethod<imageMerge>},
    {"copy", ZE::luaMethod<imageCopy>},
    {"copyToTexture", ZE::luaMethod<imageCopyToTexture>},
    {"drawLine", ZE::luaMethod<imageDrawLine>},
    {"drawCircle", ZE::luaMethod<imageDrawCircle>},
    {"drawRectangle", ZE::luaMethod<imageDrawRectangle>},
    {"drawEllipse", ZE::luaMethod<imageDrawEllipse>},
    {"drawPolygonLine", ZE::luaMethod<imageDrawPolygonLine>},
    {"drawVelocityField", ZE::luaMethod<imageDrawVelocityField>},
    {"getFromCapture", ZE::luaMethod<imageGetFromCapture>},
    {"getMostRecentFromCapture", ZE::luaMethod<imageGetMostRecentFromCapture>},
    {"getFromRenderWindow", ZE::luaMethod<imageGetFromRenderWindow>},
    {"updateMotionWithMask", ZE::luaMethod<imageUpdateMotionWithMask>},
    {"testRegion2D", ZE::luaMethod<testRegion2D>},
    {"convertScale", ZE::luaMethod<imageConvertScale>},
    {"substract", ZE::luaMethod<imageSubtract>},
    {"absDiff", ZE::luaMethod<imageAbsDiff>},
    {"substractRS", ZE::luaMethod<imageSubtractFromValue>},
    {"And", ZE::luaMethod<imageAnd>},
    {"save", ZE::luaMethod<imageSave>},
    {"load", ZE::luaMethod<imageLoad>},
    {"resize", ZE::luaMethod<imageResize>},
    {"getFrontPlaneImage", ZE::luaMethod<imageGetFrontPlaneImage>},
    {"warpPerspective", ZE::luaMethod<imageWarpPerspective>},
    {"smoothNoScale", ZE::luaMethod<imageSmoothNoScale>},
    {"smooth", ZE::luaMethod<imageSmooth>},
    {"smoothGaussian", ZE::luaMethod<imageSmoothGaussian>},
    {"smoothMedian", ZE::luaMethod<imageSmoothMedian>},
    {"smoothBilateral", ZE::luaMethod<imageSmoothBilateral>},
    {"applyConvolutionFilter", ZE::luaMethod<imageApplyConvolutionFilter>},
    {"applyColorTransformation", ZE::luaMethod<imageApplyColorTransformation>},
    {"applySeparableConvolutionFilter", ZE::luaMethod<imageApplySeparableConvolutionFilter>},
    {"convertColor", ZE::luaMethod<imageConvertColor>},
    {"threshold", ZE::luaMethod<imageThreshold>},
    {"filterOpenClose", ZE::luaMethod<imageFilterOpenClose>},
    {"filterBinary", ZE::luaMethod<imageFilterBinary>},
    {"getContours", ZE::luaMethod<imageGetContours>},
    {"extractConnectedComp", ZE::luaMethod<imageExtractConnectedComp>},
    {"getComponentMask", ZE::luaMethod<imageGetComponentMask>},
    {"computeVelocityMap", ZE::luaMethod<imageComputeVelocityMap>},
    {"count", ZE::luaMethod<imageCount>},
    {"findMinMax", ZE::luaMethod<imageFindMinMax>},
    {"getGravityCenter", ZE::luaMethod<imageGetGravityCenter>},
    {nullptr, nullptr},
};

}  // namespace

// Names the null binding's class as parent. The derived image classes in turn name this one, which
// gives them the methods above.
const ZE::zecLuaClass zecLuaBindingImage::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass, kMethods};

zecLuaBindingImage::zecLuaBindingImage(std::unique_ptr<moxcScriptImage> image) : m_image(std::move(image)) {}

zecLuaBindingImage::~zecLuaBindingImage() = default;

int zecLuaBindingImage::dumpProperties(std::vector<std::string>& properties) {
    if (!m_image) return ZE::ZE_FAILED;
    // Asks the virtual scriptClass() and not luaClass, so a derived object lists its own class
    // name although this method is final.
    properties.push_back(std::string("[") + scriptClass().name + "]");
    return 0;
}

zecLuaBindingImage* zecLuaBindingImage::luaConstruct(lua_State* L) {
    // Made before the binding's memory: the arguments' errors leave nothing behind.
    std::unique_ptr<moxcScriptImage> image = constructedImage(L, kConstructor);
    return new zecLuaBindingImage(std::move(image));
}

std::unique_ptr<moxcScriptImage> constructedImage(lua_State* L, const zesImageConstructor& constructor, int* setting) {
    const zesImageSetting* rule = constructor.setting;
    const int count = lua_gettop(L);
    // With a setting, counts of 2, 4 and 5 end in it: 4 means width, height, channels and setting,
    // leaving 3 picture arguments. Without one, 4 means width, height, depth and channels.
    const bool settingGiven = rule != nullptr && (count == 2 || count == 4 || count == 5);
    const int pictureCount = settingGiven ? count - 1 : count;
    // Two picture arguments match no form. Only a class without a setting can get here with two,
    // as in Image(640, 480), because a class with one reads the second argument as its setting.
    if (count > (rule != nullptr ? 5 : 4) || pictureCount == 2) {
        ZE::raiseLuaError(L, ZE::kLuaInvalidNumber, constructor.countClassName, constructor.method);
    }
    const moxcScriptImage* source = nullptr;
    int size[4] = {0, 0, kImageDepth8U, 1};  // width, height, depth code, channels
    if (pictureCount == 1) {
        const zecLuaBindingImage* object = imageObjectArgument(L, 1);
        if (object == nullptr) ZE::raiseLuaError(L, ZE::kLuaInvalidType, constructor.className, constructor.method);
        source = object->image();
    } else if (pictureCount != 0) {
        for (int index = 1; index <= pictureCount; ++index) {
            if (!lua_isnumber(L, index)) {
                ZE::raiseLuaError(L, ZE::kLuaInvalidType, constructor.className, constructor.method);
            }
        }
        size[0] = ZE::nearestLuaInteger(lua_tonumber(L, 1));
        size[1] = ZE::nearestLuaInteger(lua_tonumber(L, 2));
        if (pictureCount == 4) size[2] = ZE::nearestLuaInteger(lua_tonumber(L, 3));
        // The channels are the last picture argument, at index 3 or 4. With three arguments the
        // depth keeps its 8-bit default from above.
        size[3] = ZE::nearestLuaInteger(lua_tonumber(L, pictureCount));
    }
    int value = rule != nullptr ? rule->byDefault : 0;
    if (settingGiven) {
        if (!lua_isnumber(L, count)) {
            ZE::raiseLuaError(L, ZE::kLuaInvalidType, constructor.className, constructor.method);
        }
        value = ZE::nearestLuaInteger(lua_tonumber(L, count));
        // The range is checked after the conversion to an integer, and a value outside it raises
        // the text chosen by the rule.
        if (value < rule->lowest || value > rule->highest) {
            ZE::raiseLuaError(L, rule->refusal, constructor.className, constructor.method);
        }
    }
    // The error below does not return and may skip destructors, so the unique_ptr lives in an
    // inner block. On failure the image is freed at the end of that block; on success it leaves as
    // a plain pointer.
    moxcScriptImage* made = nullptr;
    {
        auto image = std::make_unique<moxcScriptImage>();
        bool filled = true;
        if (source != nullptr) {
            // Only an explicit setting selects the grey copy. An image object alone is copied as
            // it is, even for a class that has a setting.
            filled = settingGiven ? image->copyGreyFrom(*source) : image->copyFrom(*source);
        } else if (pictureCount != 0) {
            filled = image->create(size[0], size[1], size[2], size[3]);
        }
        if (filled) made = image.release();
    }
    if (made == nullptr) {
        luaL_error(L, "Error in behavior %s:%s. check image formats", constructor.className, constructor.method);
    }
    // Written only on success; when the argument was left out it receives the rule's default.
    if (setting != nullptr) *setting = value;
    return std::unique_ptr<moxcScriptImage>(made);
}

zecLuaBindingImage* imageObjectArgument(lua_State* L, int index) {
    return ZE::getArgumentBinding<zecLuaBindingImage>(L, index);
}

moxcScriptImage* imageArgument(lua_State* L, int index) {
    zecLuaBindingImage* object = imageObjectArgument(L, index);
    // Null also when the object is an image object that holds no image, so callers cannot tell the
    // two cases apart.
    return object != nullptr ? object->image() : nullptr;
}

// Stops at the first bad key: the values before it are filled, its own is 0 and the later ones
// stay untouched. The raw access ignores metamethods, and the pop before either return leaves the
// Lua stack as it was.
bool readTableNumbers(lua_State* L, int index, int count, double* values) {
    for (int key = 1; key <= count; ++key) {
        lua_rawgeti(L, index, key);
        const bool number = lua_isnumber(L, -1) != 0;
        values[key - 1] = number ? lua_tonumber(L, -1) : 0;
        lua_pop(L, 1);
        if (!number) return false;
    }
    return true;
}

int truncatedImageInteger(double value) {
    // Clamping comes first because casting a double outside int's range is undefined. NaN fails
    // this comparison as well and is told apart by being unequal to itself. Within the range 3.9
    // gives 3 and -3.9 gives -3, while 1e12 ends at INT_MAX.
    if (!(value > double(INT_MIN))) return value != value ? 0 : INT_MIN;
    if (!(value < double(INT_MAX))) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace MOX
