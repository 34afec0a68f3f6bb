// The script class ImageBGSubtraction: after learning a noisy static scene
// its foreground mask overlaps a moving blob's true mask by at least 90 %
// (intersection over union) on every frame; regions limit the model; the
// misuse and failure texts of its four methods; an object without a model.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"

namespace MOX {
namespace {

const std::string& kAt = test::kImageChunkAt;

class ScriptImageBGSubtraction : public test::ScriptImageTest<test::LuaStateTest> {};

// A textured scene with sensor noise.
void sceneFrame(cv::Mat& frame, const cv::Mat& scene, cv::RNG& rng) {
    // Signed 16-bit values are needed because noise with mean 0 and deviation 2 is negative about
    // half the time, which an 8-bit picture cannot hold.
    cv::Mat noise(scene.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat noisy;
    scene.convertTo(noisy, CV_16SC3);
    noisy += noise;
    // Converting back clamps to 0 to 255. When frame already has this size and type, OpenCV writes
    // into its existing buffer; the test below relies on that, since nothing else carries the new
    // frame into the script's image.
    noisy.convertTo(frame, CV_8UC3);
}

TEST_F(ScriptImageBGSubtraction, TheForegroundCoversAMovingBlob) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "bg = ImageBGSubtraction(160, 120, 3) fg = Image(160, 120, 1)"));
    cv::Mat scene(120, 160, CV_8UC3);
    // A fixed seed gives the same scene and the same noise in each run, so the 0.9 limit is tested
    // on repeatable frames.
    cv::RNG rng(3);
    rng.fill(scene, cv::RNG::UNIFORM, 40, 200);
    cv::GaussianBlur(scene, scene, {7, 7}, 2);
    // Shares its pixels with the script object bg, so each sceneFrame call changes what the next
    // chunk learns from or compares.
    cv::Mat frame = picture("bg");
    for (int k = 0; k < 30; ++k) {
        sceneFrame(frame, scene, rng);
        ASSERT_EQ("nil", ZE::test::runChunk(L, "bg:learnBackground()"));
    }
    for (int step = 0; step < 10; ++step) {
        sceneFrame(frame, scene, rng);
        cv::Mat truth = cv::Mat::zeros(120, 160, CV_8U);
        // The centre moves from (30, 40) to (120, 76); with radius 15 the disc stays inside the
        // 160 x 120 picture on each step.
        const cv::Point centre(30 + 10 * step, 40 + 4 * step);
        // Each channel of the blob lies outside the scene's range of 40 to 200: 20 is below it,
        // 230 and 250 are above. The same disc drawn in truth is the mask to compare with.
        cv::circle(frame, centre, 15, cv::Scalar(20, 230, 250), cv::FILLED);
        cv::circle(truth, centre, 15, 255, cv::FILLED);
        ASSERT_EQ("nil", ZE::test::runChunk(L, "bg:extractForeground(fg)"));
        const cv::Mat found = picture("fg");
        // Pixels set in both masks divided by pixels set in either. The drawn disc is never empty,
        // so the divisor cannot be zero.
        const double both = cv::countNonZero(found & truth), either = cv::countNonZero(found | truth);
        EXPECT_GE(both / either, 0.9) << step;
    }
}

TEST_F(ScriptImageBGSubtraction, RegionsAndMasksLimitTheModel) {
    // The model learns the value 50 inside the region, then the first channel there changes to
    // 200. set obeys the region too, so the extraction has to mark the whole region as foreground.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "bg = ImageBGSubtraction(40, 30, 3) fg = Image(40, 30, 1) "
                                           "bg:set({50, 50, 50, 0}) bg:setROI({10, 5, 20, 10}) bg:learnBackground() "
                                           "bg:set({200, 50, 50, 0}) fg:set({7, 0, 0, 0}) bg:extractForeground(fg)"));
    // only the region is compared; the rest of the mask keeps its bytes
    cv::Mat expected(30, 40, CV_8U, cv::Scalar(7));
    expected(cv::Rect(10, 5, 20, 10)).setTo(255);
    EXPECT_TRUE(test::equalBits(expected, picture("fg")));
    // With the learned colour back, the region's 20 * 10 = 200 pixels turn to 0 while the 7s
    // around it stay uncounted. In the second row the mask m is all zero, so b2 learns no pixel
    // and all 40 * 30 = 1200 come out as foreground.
    run({{"bg:resetROI() bg:set({50, 50, 50, 0}) bg:setROI({10, 5, 20, 10}) bg:extractForeground(fg) "
          "return fg:count({0, 0, 0, 0})",
          "200"},
         // a learning mask: nothing learned where it is 0
         {"m = Image(40, 30, 1) b2 = ImageBGSubtraction(40, 30, 3) b2:learnBackground(m) b2:extractForeground(fg) "
          "bg:resetROI() return fg:count({255, 0, 0, 0})",
          "1200"}});
}

TEST_F(ScriptImageBGSubtraction, MisuseAndFailuresRaiseTheirTexts) {
    // g has one channel, which learnBackground refuses; none is built with the setting 0 and has
    // no model.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "bg = ImageBGSubtraction(8, 8, 3) fg = Image(8, 8, 1) g = "
                                           "ImageBGSubtraction(8, 8, 1) none = ImageBGSubtraction(8, 8, 3, 0)"));
    const std::string c = "ImageBGSubtraction:";
    // Texts are compared exactly, and some spell the method with a capital, as in ResetBackground,
    // although scripts call resetBackground. The row that extracts before any learning must stay
    // ahead of the first successful bg:learnBackground(); its 64 is the untouched 8 x 8 mask.
    run({
        {"return ImageBGSubtraction(Image(2, 2, 3), 2)", kAt + "Invalid parameter type in " + c + "ImageBGSubtraction (constructor)"},
        {"return bg:resetBackground(fg, fg)", kAt + "Invalid parameter number in " + c + "ResetBackground"},
        {"return bg:resetBackground(1)", kAt + "Invalid parameter type in " + c + "ResetBackground"},
        {"return bg:resetBackground(Image(2, 2, 1))", kAt + "Error in behavior " + c + "ResetBackground. Operation failed"},
        {"return bg:learnBackground(fg, fg)", kAt + "Invalid parameter number in " + c + "learnBackground"},
        {"return bg:learnBackground('m')", kAt + "Invalid parameter type in " + c + "learnBackground"},
        {"return g:learnBackground()", kAt + "Error in behavior " + c + "learnBackground. Operation failed"},
        {"return bg:extractForeground()", kAt + "Invalid parameter number in " + c + "ExtractForeground"},
        {"return bg:extractForeground(1)", kAt + "first parameter type is invalid in " + c + "ExtractForeground"},
        {"return bg:extractForeground(fg, 2)", kAt + "second parameter type is invalid in " + c + "ExtractForeground"},
        // before any learning nothing is written and nothing raised
        {"fg:set({9, 0, 0, 0}) bg:extractForeground(fg) return fg:count({9, 0, 0, 0})", "64"},
        {"bg:learnBackground() return bg:extractForeground(Image(4, 4, 1))",
         kAt + "Error in behavior " + c + "ExtractForeground. operation failed"},
        {"return bg:setParameters(1, 2, 3, 4, 5)",
         kAt + "Invalid parameter number in " + c + "setParameters, codebook method needs 6 parameters"},
        {"return bg:setParameters(1, 2, 3, 4, 5, 'x')",
         kAt + "Invalid parameter type in " + c + "setParameters, codebook method needs 6 parameters"},
        {"return bg:setParameters(0, 5, 6, 0, 20, 21)", "nil"},
        // without a model the methods check their arguments and do nothing
        {"none:setParameters('any') none:learnBackground() fg:set({9, 0, 0, 0}) none:extractForeground(fg) "
         "none:resetBackground() return fg:count({9, 0, 0, 0})",
         "64"},
        {"return none:learnBackground(1)", kAt + "Invalid parameter type in " + c + "learnBackground"},
    });
}

}  // namespace
}  // namespace MOX
