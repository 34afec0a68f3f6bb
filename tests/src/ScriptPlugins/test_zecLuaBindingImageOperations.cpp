// The channel, copy and arithmetic methods of the script class Image: each
// result equals the image library's own C++ call on the same seeded random
// pixels, bit for bit (regions included); the misuse texts of each method; a
// refused call raises its text at the script position and leaves the images
// as they were, and the next call works.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Lua/moxLuaTestWorld.h"
#include "moxScriptImageTest.h"

namespace MOX {
namespace {

// Compares the image operations of the script with the matching OpenCV calls and with small
// examples worked by hand. A compared case holds a chunk that makes the images, the names of those
// to fill with random pixels, the call under test, and a function that turns the images before the
// call into those expected after it. checkComparedCases takes the whole list, while run() takes
// pairs of chunk and expected text. Globals carry over from row to row in the run() lists, so rows
// there may depend on earlier ones.
const std::string& kAt = test::kImageChunkAt;

using test::ComparedCase;
using test::Images;

class ScriptImageOperations : public test::ScriptImageTest<test::LuaStateTest> {};

TEST_F(ScriptImageOperations, ResultsEqualTheLibrarysOwnCallsBitForBit) {
    // Width and height differ, so a result with its sides swapped could not pass for the right
    // one.
    const std::string rgb = "a = Image(37, 23, 3) b = Image(37, 23, 3) d = Image(37, 23, 3) "
                            "mask = Image(37, 23, 1) ";
    // One three-channel image and three single-channel ones of the same size, for taking channels
    // apart and putting them together.
    const std::string planes = "a = Image(37, 23, 3) c1 = Image(37, 23, 1) c2 = Image(37, 23, 1) "
                               "c3 = Image(37, 23, 1) ";
    // Builds the expectation for a flip. The inner function is stored and called later, so it
    // captures mode and into by value; into points to a string literal, which lasts. The source is
    // a as it was before the call, which also covers flipping a into itself.
    const auto flipped = [](int mode, const char* into) {
        return [mode, into](const Images& before) {
            cv::Mat out;
            cv::flip(before.at("a"), out, mode);
            return Images{{into, out}};
        };
    };
    // Mode 0 swaps top and bottom, 1 swaps left and right, -1 does both. A call without a mode
    // counts as 0, and so does 0.4, which loses its fraction.
    const std::vector<ComparedCase> cases = {
        {rgb, {"a"}, "a:flip()", flipped(0, "a")},
        {rgb, {"a"}, "a:flip(1)", flipped(1, "a")},
        {rgb, {"a", "d"}, "a:flip(-1, d)", flipped(-1, "d")},
        {rgb, {"a", "d"}, "a:flip(0.4, d)", flipped(0, "d")},
        {planes, {"a"}, "a:split(c1, c2, c3, 0)",
         [](const Images& before) {
             std::vector<cv::Mat> out;
             cv::split(before.at("a"), out);
             return Images{{"c1", out[0]}, {"c2", out[1]}, {"c3", out[2]}};
         }},
        {planes, {"a"}, "a:split(0, c2, 0, 0)",
         [](const Images& before) {
             // Channel numbers start at 0 in OpenCV, so 1 is the plane for the second argument. A
             // 0 in place of an image leaves that plane out, and c1 is expected back unchanged.
             cv::Mat out;
             cv::extractChannel(before.at("a"), out, 1);
             return Images{{"c1", before.at("c1")}, {"c2", out}};
         }},
        {planes, {"c1", "c2", "c3"}, "a:merge(c1, c2, c3, 0)",
         [](const Images& before) {
             // The call is made on the destination: a receives the planes passed as arguments, and
             // the final 0 stands for the absent fourth one.
             cv::Mat out;
             cv::merge(std::vector<cv::Mat>{before.at("c1"), before.at("c2"), before.at("c3")}, out);
             return Images{{"a", out}};
         }},
        {rgb, {"a", "d", "mask"}, "a:copy(d, mask)",
         [](const Images& before) {
             // Pixels outside the mask must keep their old value, so the expectation starts from d
             // as it was. The clone is needed because copying a Mat shares its pixels, and writing
             // to it would alter the stored images.
             cv::Mat out = before.at("d").clone();
             before.at("a").copyTo(out, before.at("mask"));
             return Images{{"d", out}};
         }},
        {rgb, {"a", "d"}, "a:copy(d)", [](const Images& before) { return Images{{"d", before.at("a")}}; }},
        {rgb, {"a", "b", "d"}, "a:absDiff(b, d)",
         [](const Images& before) {
             cv::Mat out;
             cv::absdiff(before.at("a"), before.at("b"), out);
             return Images{{"d", out}};
         }},
        {rgb, {"a", "b", "d", "mask"}, "a:substract(b, d, mask)",
         [](const Images& before) {
             // OpenCV leaves unmasked pixels alone if the output already has the right size and
             // type; with an empty Mat they would come out as 0 instead of d's old values.
             cv::Mat out = before.at("d").clone();
             cv::subtract(before.at("a"), before.at("b"), out, before.at("mask"));
             return Images{{"d", out}};
         }},
        {rgb, {"a", "b", "d", "mask"}, "a:And(b, d, mask)",
         [](const Images& before) {
             // The same start from d's old pixels as for the masked subtraction, for the same
             // reason.
             cv::Mat out = before.at("d").clone();
             cv::bitwise_and(before.at("a"), before.at("b"), out, before.at("mask"));
             return Images{{"d", out}};
         }},
        {rgb, {"a", "d", "mask"}, "a:substractRS(d, {200, 100.5, 255, 0}, mask)",
         [](const Images& before) {
             // The scalar stands first: this is the value minus the image, channel by channel, not
             // the image minus the value.
             cv::Mat out = before.at("d").clone();
             cv::subtract(cv::Scalar(200, 100.5, 255, 0), before.at("a"), out, before.at("mask"));
             return Images{{"d", out}};
         }},
        {"a = Image(37, 23, 32, 1) f = Image(37, 23, 8, 1)", {"a"}, "a:convertScale(f, 0.37, 12.5)",
         [](const Images& before) {
             // Each float becomes value x 0.37 + 12.5, rounded and held within 0 to 255; 10 gives
             // 16.2 and is stored as 16.
             cv::Mat out;
             before.at("a").convertTo(out, CV_8U, 0.37, 12.5);
             return Images{{"f", out}};
         }},
        {"a = Image(37, 23, 8, 3) f = Image(37, 23, 32, 3)", {"a"}, "a:convertScale(f, 1 / 255, 0)",
         [](const Images& before) {
             cv::Mat out;
             // The divisor must be written as 255.0 in C++, where 1 / 255 is an integer division
             // and gives 0. In the Lua call the slash already divides as floating point.
             before.at("a").convertTo(out, CV_32F, 1 / 255.0, 0);
             return Images{{"f", out}};
         }},
        // Regions take part: a 12 x 9 region of a into the region of d.
        {"a = Image(37, 23, 3) d = Image(20, 20, 3) a:setROI({5, 7, 12, 9}) d:setROI({1, 2, 12, 9})", {"a", "d"},
         "a:copy(d)",
         [](const Images& before) {
             // The expectation is the whole of d, so pixels around its region must come through
             // untouched. Both regions are 12 x 9; they differ in their corners, (5, 7) in a and
             // (1, 2) in d.
             cv::Mat out = before.at("d").clone();
             before.at("a")(cv::Rect(5, 7, 12, 9)).copyTo(out(cv::Rect(1, 2, 12, 9)));
             return Images{{"d", out}};
         }},
    };
    // A second list that can grow, since cases is const.
    std::vector<ComparedCase> all = cases;
    // The numbers are OpenCV's own: 0 nearest, 1 linear, 2 cubic, 3 area.
    for (int interpolation = 0; interpolation <= 3; ++interpolation) {
        // One size is smaller than the 37 x 23 source and one larger, so each interpolation is
        // tried in both directions, eight cases in total.
        for (const char* size : {"16, 11", "61, 40"}) {
            all.push_back({"a = Image(37, 23, 3) d = Image(" + std::string(size) + ", 3)", {"a"},
                           "a:resize(d, " + std::to_string(interpolation) + ")",
                           [interpolation](const Images& before) {
                               cv::Mat out;
                               // The target size comes from d, so the two scale factors are passed
                               // as 0 and derived by OpenCV.
                               cv::resize(before.at("a"), out, before.at("d").size(), 0, 0, interpolation);
                               return Images{{"d", out}};
                           }});
        }
    }
    // Without an interpolation argument the resize is expected to be linear.
    all.push_back({"a = Image(37, 23, 3) d = Image(16, 11, 3)", {"a"}, "a:resize(d)", [](const Images& before) {
                       cv::Mat out;
                       cv::resize(before.at("a"), out, before.at("d").size(), 0, 0, cv::INTER_LINEAR);
                       return Images{{"d", out}};
                   }});
    // The names cover the images of the whole list; a single case makes just some of them. The
    // last argument seeds the random pixels.
    checkComparedCases(all, {"a", "b", "d", "f", "mask", "c1", "c2", "c3"}, 11);
}

TEST_F(ScriptImageOperations, TheExamplesOfEachOperationGiveTheirValues) {
    // The first three rows build on one another: a is flipped top to bottom, then left to right,
    // and the double flip into d restores 1 to 12 while a still starts with 12. In the motion
    // history, time 10 with duration 1 clears what is older than 9, so 8.5 becomes 0 and 9.5
    // stays, and the masked third pixel takes the time 10. At time 20 with duration 5 the limit is
    // 15 and the rest is cleared.
    run({
        {"a = Image(4, 3, 1) a:setPixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) a:flip() "
         "return table.concat(a:getPixels(), ',')",
         "9,10,11,12,5,6,7,8,1,2,3,4"},
        {"a:flip(1) return table.concat(a:getPixels(), ',')", "12,11,10,9,8,7,6,5,4,3,2,1"},
        {"d = Image(4, 3, 1) a:flip(-1, d) return table.concat(d:getPixels(), ',')..' '..a:getPixel(0, 0)[1]",
         "1,2,3,4,5,6,7,8,9,10,11,12 12"},
        // 8 bits saturate
        {"p = Image(2, 2, 1) p:set({10, 0, 0, 0}) q = Image(2, 2, 1) q:set({20, 0, 0, 0}) r = Image(2, 2, 1) "
         "p:substract(q, r) local s = r:getPixel(0, 0)[1] p:absDiff(q, r) return s..' '..r:getPixel(1, 1)[1]",
         "0 10"},
        {"n = Image(2, 1, 3) n:setPixels({0, 100, 255, 1, 2, 3}) m = Image(2, 1, 3) "
         "n:substractRS(m, {255, 255, 255, 0}) return table.concat(m:getPixels(), ',')",
         "255,155,0,254,253,252"},
        {"h = Image(3, 1, 32, 1) h:setPixels({8.5, 9.5, 3}) s = Image(3, 1, 1) s:setPixel(0, 2, {1, 0, 0, 0}) "
         "h:updateMotionWithMask(s, 10.0, 1.0) return h:getPixel(0, 0)[1]..' '..h:getPixel(0, 1)[1]..' '..h:getPixel(0, 2)[1]",
         "0 9.5 10"},
        {"h:updateMotionWithMask(Image(3, 1, 1), 20.0, 5.0) return table.concat(h:getPixels(), ',')", "0,0,0"},
        {"u = Image(2, 1, 1) u:setPixels({0, 255}) f = Image(2, 1, 32, 1) u:convertScale(f, 1 / 255, 0) "
         "return f:getPixel(0, 0)[1]..' '..f:getPixel(0, 1)[1]",
         "0 1"},
    });
}

TEST_F(ScriptImageOperations, MisuseRaisesEachMethodsTexts) {
    // The images are valid in themselves, so the rows below fail on the number or type of
    // arguments before any pixel work matters.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(8, 8, 3) d = Image(8, 8, 3) g = Image(8, 8, 1) "
                                           "small = Image(4, 4, 3) f = Image(8, 8, 32, 1)"));
    // The texts are compared letter for letter, so their wording is part of what scripts see:
    // substractRS reports itself as Image:subractRS. A nil passed last still counts as an
    // argument, so split(g, g, g, nil) complains about parameter 4, whereas leaving it out
    // complains about the number. An absent plane has to be given as 0.
    run({
        {"return a:flip(0, d, 5)", kAt + "Invalid parameter number in Image:flip"},
        {"return a:flip('x')", kAt + "Invalid parameter type in Image:flip"},
        {"return a:flip(0, 5)", kAt + "Invalid parameter type in Image:flip"},
        {"return a:split(g, g, g, nil)", kAt + "Invalid parameter 4 in Image:split"},
        {"return a:split('s', g, g, 0)", kAt + "Invalid parameter 1 in Image:split"},
        {"return a:split(g, g, g)", kAt + "Invalid parameter number in Image:split"},
        {"return a:merge(g, {}, g, 0)", kAt + "Invalid parameter 2 in Image:merge"},
        {"return a:copy()", kAt + "Invalid parameter number in Image:copy"},
        {"return a:copy(5)", kAt + "Invalid source parameter in Image:copy"},
        {"return a:copy(d, 5)", kAt + "Invalid source parameter in Image:copy"},
        {"return a:convertScale(d, 1)", kAt + "Invalid parameter number in Image:convertScale"},
        {"return a:convertScale(d, 'x', 1)", kAt + "Invalid parameter type in Image:convertScale"},
        {"return a:substract(d)", kAt + "Invalid parameter number in Image:substract"},
        {"return a:substract(1, d)", kAt + "first parameter type is invalid in Image:substract"},
        {"return a:substract(d, 1)", kAt + "second parameter type is invalid in Image:substract"},
        {"return a:substract(d, d, 1)", kAt + "third parameter type is invalid in Image:substract"},
        {"return a:absDiff(d, d, g)", kAt + "Invalid parameter number in Image:absDiff"},
        {"return a:absDiff(d, 1)", kAt + "second parameter type is invalid in Image:absDiff"},
        {"return a:substractRS(d)", kAt + "Invalid parameter number in Image:subractRS"},
        {"return a:substractRS(1, {1, 2, 3, 4})", kAt + "first parameter type is invalid in Image:subractRS"},
        {"return a:substractRS(d, 1)", kAt + "2nd parameter type is invalid in Image:subractRS"},
        {"return a:substractRS(d, {1, 2, 3})",
         kAt + "Error while retrieving Image:subractRS table : table should contain 4 numbers"},
        {"return a:substractRS(d, {1, 2, 3, 4}, {1})", kAt + "3rd parameter type is invalid in Image:subractRS"},
        {"return a:And(d, d, g, g)", kAt + "Invalid parameter number in Image:And"},
        {"return a:And(d, 'x')", kAt + "second parameter type is invalid in Image:And"},
        {"return a:resize()", kAt + "Invalid parameter number in Image:resize"},
        {"return a:resize(d, {})", kAt + "Invalid source parameter in Image:resize"},
        {"return f:updateMotionWithMask(g, 1)", kAt + "Invalid parameter number in Image:updateMotionWithMask"},
        {"return f:updateMotionWithMask(g, 1, 'x')", kAt + "first parameter type is invalid in Image:updateMotionWithMask"},
    });
}

TEST_F(ScriptImageOperations, ARefusedCallRaisesItsTextLeavesTheImagesAndTheNextCallWorks) {
    // The fill values are the evidence for later: a holds 7, 8, 9 and d holds 1, 1, 1 until a call
    // succeeds.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(8, 8, 3) a:set({7, 8, 9, 0}) d = Image(8, 8, 3) "
                                           "g = Image(8, 8, 1) small = Image(4, 4, 3) f = Image(8, 8, 32, 1) "
                                           "d:set({1, 1, 1, 0})"));
    // The arguments have valid types here, but the sizes or channels do not fit, such as 4 x 4
    // against 8 x 8, or the source is an empty Image(). The row reading "9 111" has to stay after
    // the refused calls, as it shows that a and d kept their values. The last row then copies a
    // into d, whose third channel changes from 1 to 9.
    run({
        {"return a:copy(small)", kAt + "Error in behavior Image:copy. check image formats"},
        {"return a:flip(0, small)", kAt + "Error in behavior Image:flip. check image formats"},
        {"return a:split(Image(4, 4, 1), 0, 0, 0)", kAt + "Error in behavior Image:split. check image formats"},
        {"return a:merge(small, 0, 0, 0)", kAt + "Error in behavior Image:merge. check image formats"},
        {"return a:convertScale(small, 1, 0)",
         kAt + "Error in behavior Image:convertScale. OpenCV convertScale failed, check image formats"},
        {"return a:substract(small, d)",
         kAt + "Error in behavior Image:substract. OpenCV difference failed, check image formats"},
        {"return a:absDiff(d, g)", kAt + "Error in behavior Image:absDiff. OpenCV difference failed, check image formats"},
        {"return a:substractRS(small, {1, 2, 3, 4})",
         kAt + "Error in behavior Image:subractRS. operation failed, invalid data ?"},
        {"return a:And(d, small)", kAt + "Error in behavior Image:And. OpenCV and failed, check image formats"},
        {"return a:resize(g)", kAt + "Error in behavior Image:resize. check image formats"},
        {"return f:updateMotionWithMask(Image(4, 4, 1), 1, 1)",
         kAt + "Error in behavior Image:updateMotionWithMask. OpenCV Update Motion History Failed, check image formats"},
        {"return Image():copy(d)", kAt + "Error in behavior Image:copy. check image formats"},
        {"local p = d:getPixel(3, 3) return a:getPixel(0, 0)[3]..' '..p[1]..p[2]..p[3]", "9 111"},
        {"a:copy(d) return d:getPixel(3, 3)[3]", "9"},
    });
    // Besides raising its text in the script, a refusal by OpenCV must leave at least one entry at
    // error level in the log captured by the fixture.
    EXPECT_FALSE(m_log.listener.containing(ZE::ZE_LOG_ERROR, "OpenCV Error in Function ").empty());
}

}  // namespace
}  // namespace MOX
