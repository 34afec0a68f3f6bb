// The script class ImageOpticalFlow: on a smooth texture shifted by a known
// sub-pixel vector every flow method's mean flow lies within 0.1 px of it;
// the tracked-point flow thins its candidates as documented; the estimators
// give the motion of uniform and rotational flows; regions, formats and the
// misuse texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <tuple>
#include <string>

#include <opencv2/core.hpp>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"

namespace MOX {
namespace {

// Prefix of the raised texts expected below; rows that expect a plain value such as "0" or "nil"
// go without it.
const std::string& kAt = test::kImageChunkAt;

// Fixture that builds its images as Lua globals and reaches their pixels from C++ through
// picture(name). The cv::Mat it returns shares the pixels of the Lua image, so writes here are
// seen by the next script call and results of the script can be read back the same way.
class ScriptImageOpticalFlow : public test::ScriptImageTest<test::LuaStateTest> {
protected:
    // prev and cur: the texture and the texture moved by (dx, dy); vx, vy float.
    void makeShiftedPair(double dx, double dy) {
        // The velocities are 32-bit single-channel images, read and written as float further down.
        // Calling this again replaces all four globals, so a test starts from fresh velocities.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "prev = ImageOpticalFlow(320, 240, 1) cur = Image(320, 240, 1) "
                                               "vx = Image(320, 240, 32, 1) vy = Image(320, 240, 32, 1)"));
        // Sampling the same function at (x - sx, y - sy) puts the content of prev at (x, y) into
        // cur at (x + dx, y + dy), so the expected flow is (+dx, +dy) without any interpolation
        // error.
        for (const auto& [name, sx, sy] : {std::tuple{"prev", 0.0, 0.0}, std::tuple{"cur", dx, dy}}) {
            cv::Mat picture = this->picture(name);
            for (int y = 0; y < picture.rows; ++y) {
                for (int x = 0; x < picture.cols; ++x) {
                    const double u = x - sx, v = y - sy;
                    // The amplitudes add up to 45 + 35 + 30 = 110, so values stay within 18 to 238
                    // and saturate_cast only rounds. Larger amplitudes would clip the waves and
                    // distort the motion. The three waves run in different directions, which gives
                    // gradients in both x and y.
                    picture.at<uchar>(y, x) = cv::saturate_cast<uchar>(
                        128 + 45 * std::sin(0.21 * u + 0.13 * v) + 35 * std::sin(0.17 * v - 0.08 * u + 1) +
                        30 * std::sin(0.11 * u + 0.23 * v + 2));
                }
            }
        }
    }
    // Mean over x 20..299 and y 20..219, leaving out a 20 pixel border where content has entered
    // or left the picture and the flow is unreliable. The value of a single-channel image is in
    // element 0.
    cv::Scalar interiorMean(const char* name) { return cv::mean(picture(name)(cv::Rect(20, 20, 280, 200))); }
};

TEST_F(ScriptImageOpticalFlow, EveryFlowMethodFindsASubPixelShift) {
    const double dx = 0.4, dy = -0.3;
    const std::string methods[] = {
        "prev:calcDenseHSOpticalFlow(cur, vx, vy, false, 0.5, 400, 0.0001)",
        "prev:calcDenseLKOpticalFlow(cur, vx, vy, 7, 7)",
    };
    for (const std::string& call : methods) {
        // The pair is rebuilt for each method, so a method that wrote nothing cannot pass on the
        // velocities of the one before.
        makeShiftedPair(dx, dy);
        ASSERT_EQ("nil", ZE::test::runChunk(L, call)) << call;
        EXPECT_NEAR(dx, interiorMean("vx")[0], 0.1) << call;
        EXPECT_NEAR(dy, interiorMean("vy")[0], 0.1) << call;
    }
    // tracked points: the written pixels hold the motion, the others their old value
    makeShiftedPair(dx, dy);
    // -100 serves as the mark of an unwritten pixel. It is far from the true motion of 0.4 and
    // -0.3, so comparing with it afterwards separates written pixels from untouched ones.
    picture("vx").setTo(-100);
    picture("vy").setTo(-100);
    const std::string count =
        ZE::test::runChunk(L, "return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 3, 1000)");
    const cv::Mat written = picture("vx") != -100;
    // The returned number has to equal the pixels changed in vx, so each counted point must have
    // written a pixel of its own.
    EXPECT_EQ(count, std::to_string(cv::countNonZero(written)));
    // At most 1000 points are asked for by the last argument; more than 900 must survive tracking,
    // which keeps the means below from resting on a few points.
    EXPECT_GT(cv::countNonZero(written), 900);
    EXPECT_NEAR(dx, cv::mean(picture("vx"), written)[0], 0.1);
    EXPECT_NEAR(dy, cv::mean(picture("vy"), written)[0], 0.1);
    // 76800 candidates thinned with step 77: indices 0, 77, ... then 1 and 78
    for (int index = 0; index < 320 * 240; ++index) {
        if (written.at<uchar>(index / 320, index % 320) != 0) {
            ASSERT_TRUE(index % 77 == 0 || index == 1 || index == 78) << index;
        }
    }
    // all pixels with maxPoints 0; a zero largest distance accepts none
    run({{"return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 0, 0)", "0"}});
}

TEST_F(ScriptImageOpticalFlow, EstimatorsSummariseUniformAndRotationalFlows) {
    // A constant flow of (2, 0) on a region covering x 10..29 and y 5..14, which makes the centre
    // (19.5, 9.5) and the number of pixels 20 * 10 = 200 in the rows below.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "o = ImageOpticalFlow(60, 40, 1) vx = Image(60, 40, 32, 1) "
                                           "vy = Image(60, 40, 32, 1) vx:set({2, 0, 0, 0}) o:setROI({10, 5, 20, 10})"));
    // Body of a variadic Lua function that joins all results of a call with spaces. Six
    // significant digits hide rounding noise, so whole result lists can be compared as text.
    const std::string all = "local t = {...} for i = 1, #t do t[i] = string.format('%.6g', t[i]) end "
                            "return table.concat(t, ' ') ";
    const auto values = [&](const std::string& call) { return "return (function(...) " + all + "end)(" + call + ")"; };
    // The similarity results come as centre x and y, scale, angle, translation x and y, and count.
    // With 0 as the third argument the motion stays at the identity, "1 0 0 0", while the centre
    // and the 200 pixels are still reported. The mask row sets row 6 to 8 of column 12, since
    // setPixel takes the row first: the centre becomes (12, 7), but three pixels leave the
    // identity and a count of 0. Images of an unsuitable format give a single 0.
    run({
        {values("o:estimateMeanTranslation(vx, vy)"), "19.5 9.5 2 0 200"},
        {values("o:estimateSimilarity(vx, vy, 1, 0)"), "19.5 9.5 1 0 2 0 200"},
        {values("o:estimateSimilarity(vx, vy, 0, 0)"), "19.5 9.5 1 0 0 0 200"},
        {"m = Image(60, 40, 1) m:setPixel(6, 12, {1, 0, 0, 0}) m:setPixel(7, 12, {1, 0, 0, 0}) "
         "m:setPixel(8, 12, {1, 0, 0, 0}) " +
             values("o:estimateSimilarity(vx, vy, 5, 0, m)"),
         "12 7 1 0 0 0 0"},
        {"return o:estimateMeanTranslation(vx, vy, Image(60, 40, 2))", "0"},
        {"return o:estimateSimilarity(vx, vy, 5, 0, Image(60, 40, 2))", "0"},
        {"return o:estimateMeanTranslation(Image(60, 40, 1), vy)", "0"},
    });
    // a rotation by 0.1 rad about (40, 20), whole image
    cv::Mat u = picture("vx"), v = picture("vy");
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            // Offsets are taken from (29.5, 19.5), the mean pixel position of a 60 x 40 picture.
            // Because the rotation turns about the centre that the estimator reports, the expected
            // translation is zero. The flow stored is the rotated offset minus the offset itself.
            const double px = x - 29.5, py = y - 19.5;
            u.at<float>(y, x) = float(std::cos(0.1) * px - std::sin(0.1) * py - px);
            v.at<float>(y, x) = float(std::sin(0.1) * px + std::cos(0.1) * py - py);
        }
    }
    // The region set at the start of the test must go first, or only 200 pixels would count
    // instead of 60 * 40 = 2400.
    run({{"o:resetROI() local cx, cy, s, a, tx, ty, n = o:estimateSimilarity(vx, vy, 10, 1e-6) "
          "return string.format('%.4f %.4f %.4f %.4f %.4f %.4f %d', cx, cy, s, a, tx, ty, n)",
          "29.5000 19.5000 1.0000 0.1000 0.0000 0.0000 2400"}});
}

TEST_F(ScriptImageOpticalFlow, RegionsFormatsAndMisuse) {
    makeShiftedPair(0.5, 0);
    // Looks up the image object behind a Lua global. The pop keeps the Lua stack balanced, and the
    // global goes on referring to the object, so the pointer can be used after it.
    const auto image = [&](const char* name) {
        lua_getglobal(L, name);
        const moxcScriptImage* held = imageObjectArgument(L, -1)->image();
        lua_pop(L, 1);
        return held;
    };
    // The previous frame's region is shared for the call only; the velocities
    // are zeroed outside it and left without a region.
    picture("vx").setTo(5);
    // A non-zero fill makes it visible which pixels a call has zeroed and which it left alone.
    picture("vy").setTo(5);
    run({{"prev:setROI({10, 10, 100, 100}) cur:setROI({1, 2, 3, 4}) vy:setROI({0, 0, 8, 8}) "
          "prev:calcDenseHSOpticalFlow(cur, vx, vy, false, 1, 5, 0.01)",
          "nil"}});
    // cur has its own region back, not the one of prev that it was given during the call.
    EXPECT_EQ(cv::Rect(1, 2, 3, 4), image("cur")->region());
    EXPECT_FALSE(image("vx")->hasRegion());
    EXPECT_FALSE(image("vy")->hasRegion());
    // Row 150, column 200 lies outside the 100 x 100 region of prev and outside the 8 x 8 region
    // of vy, so only the zeroing can have changed it, not the flow.
    EXPECT_EQ(0.0f, picture("vx").at<float>(150, 200));  // zeroed whole: it had no region
    EXPECT_EQ(5.0f, picture("vy").at<float>(150, 200));  // zeroed within its region only
    EXPECT_EQ(cv::Rect(10, 10, 100, 100), image("prev")->region());
    // the tracked-point flow ends with a region over the whole previous frame
    run({{"prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 3, 10)", "nil"}});
    EXPECT_TRUE(image("prev")->hasRegion());
    EXPECT_EQ(cv::Rect(0, 0, 320, 240), image("prev")->region());
    // The rows share Lua state and their order matters: g is made global by the second row and
    // used by the third. In most rows a single argument is wrong, so the text names the position
    // under test. For the tracked-point flow, eight arguments fail the count check, while nine
    // pass it and the absent tenth is reported as a type error.
    run({
        {"return ImageOpticalFlow(3, 2)", kAt + "Invalid parameter number in ImageKLTOpticalFlow:ImageOpticalFlow (constructor)"},
        // 8-bit velocities: 0, nothing written
        {"g = Image(320, 240, 1) g:set({7, 0, 0, 0}) local r = prev:calcDenseLKOpticalFlow(cur, g, vy, 5, 5) "
         "return r .. ' ' .. g:count({7, 0, 0, 0})",
         "0 76800"},
        {"return prev:calcDenseKLTOpticalFlow(cur, g, vy, 2, 9, 30, 0.01, 50, 3, 10)", "0"},
        {"return prev:calcDenseHSOpticalFlow(cur, vx, vy, false, 1, 5)",
         kAt + "Invalid parameter number in ImageOpticalFlow:calcDenseHSOpticalFlow"},
        {"return prev:calcDenseHSOpticalFlow(cur, vx, vy, 0, 1, 5, 0.1)",
         kAt + "4th parameter type is invalid in ImageOpticalFlow:calcDenseHSOpticalFlow"},
        {"return prev:calcDenseHSOpticalFlow(cur, 1, vy, false, 1, 5, 0.1)",
         kAt + "2nd parameter type is invalid in ImageOpticalFlow:calcDenseHSOpticalFlow"},
        {"return prev:calcDenseHSOpticalFlow(cur, vx, vy, false, 1, 5, 'x')",
         kAt + "7th parameter type is invalid in ImageOpticalFlow:calcDenseHSOpticalFlow"},
        {"return prev:calcDenseHSOpticalFlow(Image(320, 240, 3), vx, vy, false, 1, 5, 0.1)",
         kAt + "Error in behavior ImageOpticalFlow:calcDenseHSOpticalFlow. operation failed, invalid data ?"},
        {"return prev:calcDenseLKOpticalFlow(cur, vx, vy, 5, {})",
         kAt + "5th parameter type is invalid in ImageOpticalFlow:calcDenseLKOpticalFlow"},
        {"return prev:calcDenseLKOpticalFlow(cur, vx, Image(8, 8, 32, 1), 5, 5)",
         kAt + "Error in behavior ImageOpticalFlow:calcDenseLKOpticalFlow. operation failed, invalid data ?"},
        {"return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 3)",
         kAt + "10th parameter type is invalid in ImageOpticalFlow:calcDenseKLTOpticalFlow"},
        {"return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50)",
         kAt + "Invalid parameter number in ImageOpticalFlow:calcDenseKLTOpticalFlow (constructor)"},
        {"return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 3, 10, 0, 5)",
         kAt + "12th parameter type is invalid in ImageOpticalFlow:calcDenseKLTOpticalFlow"},
        {"return prev:calcDenseKLTOpticalFlow(cur, vx, vy, 2, 9, 30, 0.01, 50, 3, 10, 0, Image(4, 4, 1))",
         kAt + "Error in behavior ImageOpticalFlow:calcDenseKLTOpticalFlow. OpenCV difference failed, check image formats"},
        {"return prev:estimateMeanTranslation(vx)", kAt + "Invalid parameter number in ImageOpticalFlow:estimateMeanTranslation"},
        {"return prev:estimateMeanTranslation(vx, 1)",
         kAt + "1st or 2nd parameter type is invalid in ImageOpticalFlow:estimateMeanTranslation"},
        {"return prev:estimateMeanTranslation(vx, vy, 1)",
         kAt + "3th parameter type is invalid in ImageOpticalFlow:estimateMeanTranslation"},
        {"return prev:estimateSimilarity(vx, vy, 1)", kAt + "Invalid parameter number in ImageOpticalFlow:estimateSimilarity"},
        {"return prev:estimateSimilarity(vx, vy, 'x', 1)",
         kAt + "3rd parameter type is invalid in ImageOpticalFlow:estimateSimilarity"},
        {"return prev:estimateSimilarity(vx, vy, 1, {})",
         kAt + "4th parameter type is invalid in ImageOpticalFlow:estimateSimilarity"},
        {"return prev:estimateSimilarity(vx, vy, 1, 1, 1)",
         kAt + "5th parameter type is invalid in ImageOpticalFlow:estimateSimilarity"},
    });
}

}  // namespace
}  // namespace MOX
