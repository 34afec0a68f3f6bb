// The six analysis classes derived from Image through the real script
// runtime: each is a script class of its own (metatable, weak userdata table,
// constructor, text form) with Image's methods; their objects are image
// arguments of any image method; a method of one class's table refuses an
// object of another.

#include <gtest/gtest.h>

#include <algorithm>
#include <lua.hpp>

#include <string>
#include <vector>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"  // the world of the script runtime's tests
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"

namespace MOX {
namespace {

const std::string& kAt = test::kImageChunkAt;

using ImageClasses = test::ScriptImageTest<test::LuaStateTest>;

template <class T>
int pushAs(lua_State* L, zecLuaBindingImage* object) {
    // The cast is not checked at run time, so the object must really be a T. The template gives
    // the push of each class one common signature, which lets the table below hold them side by
    // side.
    return ZE::zecLuaBinder<T>::push(L, static_cast<T*>(object), true);
}

// Pairs the script name of a class with the function that pushes an object as that class. The name
// also serves as the key of the class's metatable in the Lua registry, so it must match the
// registered name exactly.
struct DerivedClass {
    const char* name;
    int (*push)(lua_State*, zecLuaBindingImage*);
};

const DerivedClass kDerived[] = {
    {"ImageBGSubtraction", &pushAs<zecLuaBindingImageBGSubtraction>},
    {"ImageFaceDetHaar", &pushAs<zecLuaBindingImageFaceDetHaar>},
    {"ImageColorObjectTracking", &pushAs<zecLuaBindingColorObjectTracking>},
    {"ImageOpticalFlow", &pushAs<zecLuaBindingImageOpticalFlow>},
    {"ImageMotionTrackerMultiArea", &pushAs<zecLuaBindingImageMotionTrackerMultiArea>},
    {"ImageMotionTrackerDriving", &pushAs<zecLuaBindingImageMotionTrackerDriving>},
};

// The image object of the global.
zecLuaBindingImage* objectOf(lua_State* L, const char* global) {
    // The pop removes the stack's reference, but the global still holds the object. The returned
    // pointer is therefore good only as long as the global is not given another value and
    // collected.
    lua_getglobal(L, global);
    zecLuaBindingImage* object = imageObjectArgument(L, -1);
    lua_pop(L, 1);
    return object;
}

TEST_F(ImageClasses, EachClassIsAnImageOfItsOwn) {
    for (const DerivedClass& c : kDerived) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // The loop over Image's keys answers the first one that is missing in the class or is the
        // very same value as in Image, and 'all' if there is none; each class thus needs entries
        // of its own, not shared ones. The constructor new is called here with the class as first
        // argument, which is not counted as a number. Misuse texts still say Image, because the
        // checks sit in the shared method bodies.
        run({
            {"o = " + name +
                 "(5, 3, 2) o:setPixel(2, 4, {7, 8, 0, 0}) "
                 "return o:getWidth()..o:getHeight()..' '..o:getDepth()..' '..o:getChannelNb()..' '..o:getPixel(2, "
                 "4)[2]",
             "53 8 2 8"},
            {"return tostring(o):match('^" + name + " %(0x%x+%)$') ~= nil", "true"},
            {"return getmetatable(o) == " + name + " and " + name + " ~= Image", "true"},
            // each of Image's methods, bound to this class
            {"for k in pairs(Image) do "
             "if " +
                 name + "[k] == nil or " + name + "[k] == Image[k] then return k end end return 'all'",
             "all"},
            {"return " + name + ".new(" + name + ", 2, 2, 1):getWidth()", "2"},
            {"return " + name + "():getWidth()..' '..tostring(tostring(" + name + "(o)):match('^" + name +
                 " ') ~= nil)",
             "0 true"},
            {"return " + name + "(o):getPixel(2, 4)[1]", "7"},
            // the bodies are Image's and name it in their misuse errors
            {"return o:getWidth(1)", kAt + "Invalid parameter number in Image:getWidth"},
        });

        zecLuaBindingImage* object = objectOf(L, "o");
        ASSERT_NE(nullptr, object);
        EXPECT_STREQ(c.name, object->scriptClass().name);
        std::vector<std::string> properties;
        EXPECT_EQ(0, object->dumpProperties(properties));
        EXPECT_EQ(std::vector<std::string>{"[" + name + "]"}, properties);

        // the same userdata for each push, kept in the class's own weak table
        lua_getglobal(L, "o");
        // Together with the global this makes three values on the stack, at the indices 1 to 3.
        // Both comparisons below must find the same userdata, which means that pushing a known
        // object again creates no second one.
        c.push(L, object);
        c.push(L, object);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        EXPECT_TRUE(lua_rawequal(L, -1, -3));
        ASSERT_TRUE(lua_getmetatable(L, -1));
        luaL_getmetatable(L, c.name);
        EXPECT_TRUE(lua_rawequal(L, -1, -2));
        // A class that merely reused Image's metatable would pass the comparison above if the
        // registry held the same table under both names, so the two are compared as well.
        luaL_getmetatable(L, "Image");
        EXPECT_FALSE(lua_rawequal(L, -1, -2));
        // At this point -3 is the object's metatable, below the two tables fetched by name. Its
        // userdata field maps the address of an object to the userdata that stands for it.
        lua_getfield(L, -3, "userdata");
        lua_pushlightuserdata(L, object);
        // lua_rawget replaces the key with the value found, which has to be the global's userdata
        // at index 1.
        lua_rawget(L, -2);
        EXPECT_TRUE(lua_rawequal(L, -1, 1));
        ASSERT_TRUE(lua_getmetatable(L, -2));
        lua_getfield(L, -1, "__mode");
        // Mode "v" makes the values weak, so an entry in this table does not keep an object from
        // being collected.
        EXPECT_STREQ("v", lua_tostring(L, -1));
        // Empties the stack for the next class, whose check against index 1 counts on its own
        // global being the first value.
        lua_settop(L, 0);
    }
}

// The entries of a class table in their declared order: its bases' first.
std::string declaredMethods(const ZE::zecLuaClass& luaClass) {
    // Calls itself for the base before adding its own names, so a base's methods come first at any
    // depth. Without a base it starts from an empty text.
    std::string names = luaClass.base != nullptr ? declaredMethods(*luaClass.base) : "";
    // The table has no stored length: an entry without a name ends it. A class without methods of
    // its own may have a null table.
    for (const ZE::zecLuaMethod* method = luaClass.methods; method != nullptr && method->name != nullptr; ++method) {
        names += (names.empty() ? "" : " ") + std::string(method->name);
    }
    return names;
}

// Expected names in the order in which the table declares them. A method added to Image needs its
// name at the same place here and a higher count in the test below.
const char kImageMethods[] =
    "getWidth getHeight getDepth getChannelNb setROI resetROI setPixel getPixel setPixels getPixels setZero set flip "
    "split merge copy copyToTexture drawLine drawCircle drawRectangle drawEllipse drawPolygonLine drawVelocityField "
    "getFromCapture getMostRecentFromCapture getFromRenderWindow updateMotionWithMask testRegion2D convertScale "
    "substract absDiff substractRS And save load resize getFrontPlaneImage warpPerspective smoothNoScale smooth "
    "smoothGaussian smoothMedian smoothBilateral applyConvolutionFilter applyColorTransformation "
    "applySeparableConvolutionFilter convertColor threshold filterOpenClose filterBinary getContours "
    "extractConnectedComp getComponentMask computeVelocityMap count findMinMax getGravityCenter";

TEST_F(ImageClasses, MethodTablesListImagesEntriesFirstThenTheClasssOwn) {
    const struct {
        const ZE::zecLuaClass& luaClass;
        // Starts with a space because it is appended directly to Image's list; Image itself adds
        // nothing and so needs none.
        std::string own;
    } tables[] = {
        {zecLuaBindingImage::luaClass, ""},
        {zecLuaBindingImageBGSubtraction::luaClass, " resetBackground learnBackground extractForeground setParameters"},
        {zecLuaBindingImageFaceDetHaar::luaClass, " LoadClassifiers DetectFaces"},
        {zecLuaBindingColorObjectTracking::luaClass,
         " setTrackingWindow setParameters updateObjectHistogram trackObject getMaskImage getProbabilityImage "
         "getTrackingWindow createExclusionImage"},
        {zecLuaBindingImageOpticalFlow::luaClass,
         " calcDenseHSOpticalFlow calcDenseLKOpticalFlow calcDenseKLTOpticalFlow estimateMeanTranslation "
         "estimateSimilarity"},
        {zecLuaBindingImageMotionTrackerMultiArea::luaClass,
         " AddTracker Track GetTrackerNumber SetTrackerParameters SetObjectPosition GetObjectPosition "
         "GetMotionParameters GetMotionVector GetOrientation ResetOrientation GetClickedPosition GetIsClicked "
         "SetUpdateObjectPosition GetTrackerDebugImage SetGenerateTrackerDebugImage GetDebugImage "
         "SetGenerateDebugImage GetCircleRadius SetCircleRadius GetIsStable"},
        {zecLuaBindingImageMotionTrackerDriving::luaClass,
         " Track SetTrackerParameters SetHandCircleRadius GetHandCircleRadius SetWheelRadius GetWheelRadius "
         "SetGenerateDebugImage GetDebugImage SetGenerateTrackerDebugImage GetTrackerDebugImages GetWheelOrientation "
         "SetWheelOrientation GetWheelScale SetWheelPosition GetWheelPosition GetFirstHandPosition "
         "GetSecondHandPosition"},
    };
    // A derived class declares only its own entries, and the walk through its base supplies
    // Image's. The class name is printed when a list differs.
    for (const auto& table : tables) {
        EXPECT_EQ(std::string(kImageMethods) + table.own, declaredMethods(table.luaClass)) << table.luaClass.name;
    }
    std::string first = kImageMethods;
    // Names are separated by single spaces, so 56 spaces mean 57 names. This guards the expected
    // list itself against a lost or added name.
    EXPECT_EQ(57, std::count(first.begin(), first.end(), ' ') + 1);
}

TEST_F(ImageClasses, AnImageListsItsOwnClass) {
    // Image is not in kDerived, so its metatable and its listing are checked here separately.
    run({{"img = Image(1, 1, 1) return getmetatable(img) == Image", "true"}});
    std::vector<std::string> properties;
    EXPECT_EQ(0, objectOf(L, "img")->dumpProperties(properties));
    EXPECT_EQ(std::vector<std::string>{"[Image]"}, properties);
}

TEST_F(ImageClasses, ImageStyleConstructorsNameTheirClass) {
    const struct {
        const char* name;
        // Class name used in the text for a wrong argument count. It differs from the script name
        // for ImageOpticalFlow, where the text reads "ImageKLTOpticalFlow:ImageOpticalFlow
        // (constructor)"; the other refusals use the script name on both sides of the colon.
        const char* countClass;
    } classes[] = {
        {"ImageColorObjectTracking", "ImageColorObjectTracking"},
        {"ImageOpticalFlow", "ImageKLTOpticalFlow"},
        {"ImageMotionTrackerMultiArea", "ImageMotionTrackerMultiArea"},
        {"ImageMotionTrackerDriving", "ImageMotionTrackerDriving"},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string constructor = ":" + name + " (constructor)";
        const std::string number = kAt + "Invalid parameter number in " + c.countClass + constructor;
        const std::string type = kAt + "Invalid parameter type in " + name + constructor;
        // These constructors take the same forms as Image's: three numbers with depth 8, or four
        // with the depth third. Sizes round to the nearest integer, 320.6 to 321.
        run({
            {"local i = " + name + "(320.6, 240.4, 3) return i:getWidth()..' '..i:getHeight()..' '..i:getDepth()",
             "321 240 8"},
            {"return " + name + "(4, 4, 32, 1):getDepth()", "32"},
            {"return " + name + "(1, 2)", number},
            {"return " + name + "(1, 2, 3, 4, 5)", number},
            {"return " + name + "('a', 2, 3)", type},
            {"return " + name + "(Vector3(1, 2, 3))", type},
            {"return " + name + "(4, 4, 7, 1)",
             kAt + "Error in behavior " + name + constructor + ". check image formats"},
        });
    }
}

TEST_F(ImageClasses, ConstructorsWithASettingTakeItAfterThePicture) {
    const struct {
        const char* name;
        const char* refusal;  // of a setting outside the accepted values
        // The setting as script text, pasted in as last argument. For 2 the subtraction class
        // complains about the type, for -1 the face class about the value, hence a beginning of
        // its own for each.
        const char* refused;
    } classes[] = {
        {"ImageBGSubtraction", "Invalid parameter type in ", "2"},
        {"ImageFaceDetHaar", "Invalid parameter value in ", "-1"},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string constructor = name + ":" + name + " (constructor)";
        // Four numbers mean width, height, channels and setting here, unlike Image, where the
        // third is the depth; with a depth it takes five. An image followed by a setting is turned
        // to grey: 0.299 * 10 + 0.587 * 20 + 0.114 * 30 = 18.15, stored as 18. An image alone
        // keeps its three channels. A picture with two channels has no grey form and is refused.
        run({
            {"colour = Image(3, 2, 3) colour:setPixel(1, 2, {10, 20, 30, 0}) colour:setROI({0, 0, 1, 1}) "
             "g = " +
                 name + "(colour, 0) return g:getWidth()..g:getHeight()..' '..g:getChannelNb()..' '..g:getDepth()",
             "32 1 8"},  // the whole picture, grey, without the region
            {"return g:getPixel(1, 2)[1]", "18"},  // 0.299 R + 0.587 G + 0.114 B, the channels read as RGB
            {"local i = " + name + "(640, 480, 3, 0) return i:getWidth()..' '..i:getChannelNb()..' '..i:getDepth()",
             "640 3 8"},
            {"local i = " + name + "(4, 2, 16, 3, 1) return i:getDepth()..' '..i:getChannelNb()", "16 3"},
            {"return " + name + "(4, 4, 1):getChannelNb()..' '.." + name + "(colour):getChannelNb()", "1 3"},
            {"return " + name + "(colour, " + c.refused + ")", kAt + c.refusal + constructor},
            {"return " + name + "(4, 4, 1, " + c.refused + ")", kAt + c.refusal + constructor},
            {"return " + name + "(colour, 'x')", kAt + "Invalid parameter type in " + constructor},
            {"return " + name + "(5, 0)", kAt + "Invalid parameter type in " + constructor},
            {"return " + name + "(1, 2, 3, 4, 5, 6)", kAt + "Invalid parameter number in " + constructor},
            {"return " + name + "(Image(2, 2, 2), 1)",
             kAt + "Error in behavior " + constructor + ". check image formats"},
        });
    }
    run(
        {{"bg0, bg1, bgDefault = ImageBGSubtraction(2, 2, 3, 0), ImageBGSubtraction(2, 2, 8, 3, 1), "
          "ImageBGSubtraction(2, 2, 3) "
          "faces, oneFace = ImageFaceDetHaar(2, 2, 8, 1, 7.6), ImageFaceDetHaar(Image(2, 2, 1)) return 'made'",
          "made"}});
    // The cast trusts that the global named holds an ImageBGSubtraction; any other image class
    // would be read as the wrong type.
    const auto method = [&](const char* global) {
        return static_cast<zecLuaBindingImageBGSubtraction*>(objectOf(L, global))->method();
    };
    // The last argument arrives as the method, and leaving it out gives 1. For faces the setting
    // is a number that is rounded, 7.6 to 8, and also defaults to 1.
    EXPECT_EQ(0, method("bg0"));
    EXPECT_EQ(1, method("bg1"));
    EXPECT_EQ(1, method("bgDefault"));
    EXPECT_EQ(8, static_cast<zecLuaBindingImageFaceDetHaar*>(objectOf(L, "faces"))->maxFaces());
    EXPECT_EQ(1, static_cast<zecLuaBindingImageFaceDetHaar*>(objectOf(L, "oneFace"))->maxFaces());
}

TEST_F(ImageClasses, AnObjectOfEveryClassIsAnImageArgument) {
    // copy writes the caller's pixels into its argument, so the 7 travels from src to bg and from
    // bg to flow. The swap exchanges the pictures between two objects of different classes: faces,
    // made 3 wide, then reports 2, and bg reports 3.
    run({
        {"src = Image(2, 2, 1) src:set({7, 0, 0, 0}) bg = ImageBGSubtraction(2, 2, 1) src:copy(bg) "
         "return bg:getPixel(1, 1)[1]",
         "7"},
        {"flow = ImageOpticalFlow(2, 2, 1) bg:copy(flow) return flow:getPixel(0, 0)[1]", "7"},
        {"faces = ImageFaceDetHaar(3, 5, 1) swapImagePointers(faces, bg) return faces:getWidth()..bg:getWidth()", "23"},
        {"return src:copy(Vector3(0, 0, 0))", kAt + "Invalid source parameter in Image:copy"},
    });
}

TEST_F(ImageClasses, AMethodOfOneClassRefusesAnObjectOfAnother) {
    // Called with a dot, so the object is an explicit first argument. Each class's function
    // accepts objects by their metatable, and even a plain Image is refused by a derived class,
    // although the method body is Image's. Lua's wording names the expected class but says just
    // userdata for what it got.
    run({
        {"return ImageBGSubtraction.getWidth(Image(2, 2, 1))",
         kAt + "bad argument #1 to 'getWidth' (ImageBGSubtraction expected, got userdata)"},
        {"return ImageFaceDetHaar.getWidth(ImageBGSubtraction(2, 2, 1))",
         kAt + "bad argument #1 to 'getWidth' (ImageFaceDetHaar expected, got userdata)"},
        {"return ImageOpticalFlow.setZero(5)",
         kAt + "bad argument #1 to 'setZero' (ImageOpticalFlow expected, got number)"},
        {"return ImageMotionTrackerDriving.getWidth(Vector3(1, 2, 3))",
         kAt + "bad argument #1 to 'getWidth' (ImageMotionTrackerDriving expected, got userdata)"},
    });
}

}  // namespace
}  // namespace MOX
