// The image plug-in: its counted start, which needs the script runtime, the
// one shutdown hook on the context's CLOSED, the order of what it registers,
// the images that outlive the plug-in, and the global image functions with
// their misuse texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <opencv2/highgui.hpp>

#include <string>

#include "Coeur/Platform/zePlatformSystem.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/moxLuaTestWorld.h"  // the world of the script runtime's tests
#include "src/Managers/moxEventManager.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"
#include "src/moxContext.h"

namespace MOX {
namespace {

const std::string kAt = "error: [string \"case\"]:1: ";

class ImagePlugin : public test::LuaWorldTest {
protected:
    // Tests end with different counts, so this stops until zero, and does so before the base class
    // takes down the world the plug-in runs in.
    void TearDown() override {
        while (imagePluginStarts() > 0) stopImagePlugin();
        test::LuaWorldTest::TearDown();
    }
    // Dereferences the manager unchecked, so it may be called only once create() has succeeded.
    lua_State* state() const { return moxcLuaManager::instance()->state(); }
};

// A failed start is not counted, so it owes no stop. The nil for Image shows that the runtime
// alone does not bring the class; the start does.
TEST_F(ImagePlugin, WithoutTheScriptRuntimeTheStartFailsUntilOneIsThere) {
    EXPECT_EQ(-1, startImagePlugin());
    EXPECT_EQ(0, imagePluginStarts());
    EXPECT_EQ(1u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "ERR_IMAGELUANOTFOUND IMAGE").size());

    ASSERT_EQ(0, moxcLuaManager::create());
    EXPECT_EQ("nil", ZE::test::runChunk(state(), "return Image"));
    EXPECT_EQ(0, startImagePlugin());
    EXPECT_EQ(1, imagePluginStarts());
    EXPECT_EQ("2", ZE::test::runChunk(state(), "return Image(2, 3, 1):getWidth()"));
}

// One hook per start would bring the count to 2 - 2 = 0; the expected 2 - 1 = 1 shows that only
// one was installed.
TEST_F(ImagePlugin, TwoStartsAndOneClosedEventLeaveItStarted) {
    ASSERT_EQ(0, moxcLuaManager::create());
    ASSERT_EQ(0, startImagePlugin());
    ASSERT_EQ(0, startImagePlugin());
    m_world.context()->getEventManager()->fireEvent(MOX_CONTEXT_CLOSED);
    EXPECT_EQ(1, imagePluginStarts());
}

TEST_F(ImagePlugin, ImagesOutliveTheStopAndARestartRegistersAgain) {
    ASSERT_EQ(0, moxcLuaManager::create());
    ASSERT_EQ(0, startImagePlugin());
    lua_State* L = state();
    ASSERT_EQ("nil", ZE::test::runChunk(L, "kept = Image(3, 3, 1) kept:set({4, 0, 0, 0})"));
    EXPECT_EQ(0, stopImagePlugin());
    EXPECT_EQ(0, imagePluginStarts());
    EXPECT_EQ("4", ZE::test::runChunk(L, "return kept:getPixel(2, 2)[1]"));  // an image owns its picture
    // With the old global cleared, the constructor calls below can succeed only if the restart
    // registers the class again.
    lua_pushnil(L);
    lua_setglobal(L, "Image");
    ASSERT_EQ(0, startImagePlugin());
    EXPECT_EQ("4 4", ZE::test::runChunk(L, "return Image(kept):getPixel(0, 0)[1]..' '..Image(3, 4, 1):getHeight()"));
}

TEST_F(ImagePlugin, TheStartRegistersTheGlobalsThenTheSevenImageClasses) {
    ASSERT_EQ(0, moxcLuaManager::create());
    // Lua calls __newindex only for keys absent from the table, so the hook must be in place
    // before the start, and rawset stores the key without calling it again. The list is assigned
    // before the hook and so does not record itself.
    ASSERT_EQ("nil", ZE::test::runChunk(state(),
                                        "order = {} setmetatable(_G, {__newindex = function(t, k, v) "
                                        "order[#order + 1] = k rawset(t, k, v) end})"));
    ASSERT_EQ(0, startImagePlugin());
    EXPECT_EQ(
        "mergeImage initDebugWindow displayImage swapImagePointers Image ImageBGSubtraction ImageFaceDetHaar "
        "ImageColorObjectTracking ImageOpticalFlow ImageMotionTrackerMultiArea ImageMotionTrackerDriving",
        ZE::test::runChunk(state(), "return table.concat(order, ' ')"));
}

class ImageGlobals : public ImagePlugin {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no case runs without a runtime.
    void SetUp() override {
        ImagePlugin::SetUp();
        ASSERT_EQ(0, moxcLuaManager::create());
        ASSERT_EQ(0, startImagePlugin());
    }
    void run(const std::vector<test::LuaCase>& cases) { test::runCases(state(), cases); }
};

// After the swap a reports width 7, depth 16 and 3 channels, hence "7163", and b has width 4 and 4
// * 2 = 8 pixel values.
TEST_F(ImageGlobals, SwapImagePointersExchangesThePictures) {
    run({
        {"a, b = Image(4, 2, 1), Image(7, 3, 16, 3) a:setROI({1, 1, 1, 1}) swapImagePointers(a, b) "
         "return a:getWidth()..a:getDepth()..a:getChannelNb()..' '..b:getWidth()..' '..#b:getPixels()",
         "7163 4 8"},
        {"return pcall(b.getPixel, b, 0, 1)", "false"},  // the region went with its picture
        {"return swapImagePointers(a)", kAt + "Invalid parameter number in swapImagePointers"},
        {"return swapImagePointers(1, a)", kAt + "Invalid parameter 1 type in swapImagePointers"},
        {"return swapImagePointers(a, Vector3(0, 0, 0))", kAt + "Invalid parameter 2 type in swapImagePointers"},
    });
}

// The fourth source must be passed even if nil, since five parameters are required. Sources may be
// of another type, but the destination must be an image. In "9,9,1,9" only the third argument is
// an image, so only the third channel changes. The last case shows that the refused merges left
// the destination untouched.
TEST_F(ImageGlobals, MergeImageFillsTheChannelsOfTheGivenImages) {
    run({
        {"r, g, b = Image(2, 2, 1), Image(2, 2, 1), Image(2, 2, 1) r:set({1, 0, 0, 0}) g:set({2, 0, 0, 0}) "
         "b:set({3, 0, 0, 0}) dst = Image(2, 2, 3) mergeImage(r, g, b, nil, dst) return table.concat(dst:getPixel(1, 1), ',')",
         "1,2,3,0"},
        {"four = Image(2, 2, 4) four:set({9, 9, 9, 9}) mergeImage(nil, Vector3(0, 0, 0), r, 5, four) "
         "return table.concat(four:getPixel(0, 1), ',')",
         "9,9,1,9"},  // what is no image stands for no channel; the others are kept
        {"return mergeImage(r, g, b, dst)", kAt + "Invalid parameter number in Image:mergeImage"},
        {"return mergeImage(r, g, b, nil, 5)", kAt + "Invalid parameter 5 type in Image:mergeImage"},
        {"return mergeImage(r, g, Image(3, 3, 1), nil, dst)", kAt + "Error in behavior Image:mergeImage. check image formats"},
        {"return mergeImage(r, g, b, r, dst)", kAt + "Error in behavior Image:mergeImage. check image formats"},
        {"return mergeImage(nil, nil, nil, nil, dst)", kAt + "Error in behavior Image:mergeImage. check image formats"},
        {"return table.concat(dst:getPixel(1, 1), ',')", "1,2,3,0"},
    });
}

TEST_F(ImageGlobals, DebugWindowsTakeNamesAndImages) {
    run({
        {"initDebugWindow(7) displayImage(7, Image(8, 6, 3)) displayImage('seven', Image(4, 4, 1)) return 'shown'",
         "shown"},
        {"return initDebugWindow()", kAt + "Invalid parameter number in initDebugWindow"},
        {"return initDebugWindow({})", kAt + "Invalid parameter 1 type in initDebugWindow"},
        {"return displayImage(7)", kAt + "Invalid parameter number in displayImage"},
        {"return displayImage({}, Image())", kAt + "Invalid parameter 1 type in displayImage"},
        {"return displayImage(7, 7)", kAt + "Invalid parameter 2 type in displayImage"},
    });
    // The script cases above run with or without a display; only the window query needs one. The
    // number 7 given as a name became the window "7".
    if (!ZE::zePlatform::displayAvailable()) return;
    EXPECT_EQ(0.0, cv::getWindowProperty("7", cv::WND_PROP_AUTOSIZE));  // made resizable, not sized to the images
    cv::destroyAllWindows();
}

}  // namespace
}  // namespace MOX
