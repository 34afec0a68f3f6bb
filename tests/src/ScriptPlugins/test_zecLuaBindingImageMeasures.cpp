// Contours, components and measures of the script class Image: counts,
// point lists, areas and boxes equal the image library's contour routines on
// synthetic blobs; count, findMinMax, getGravityCenter and the velocity map
// equal direct computations on seeded noise; the single value 0 of refused
// formats; misuse texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Lua/moxLuaTestWorld.h"
#include "moxScriptImageTest.h"

namespace MOX {
namespace {

// Checks the measuring methods of script images against results worked out in C++ from the same
// pixels. The images live as Lua globals made by runChunk, and picture(name) gives a cv::Mat on
// the pixels of such a global, so drawing in C++ is seen by the script and what the script writes
// is seen here. Expected answers are joined into text and handed to run() beside the chunk that
// must produce them. Globals outlive their chunk within a test, so later rows and comparisons lean
// on images made by earlier ones.
const std::string& kAt = test::kImageChunkAt;
using Contours = std::vector<std::vector<cv::Point>>;

class ScriptImageMeasures : public test::ScriptImageTest<test::LuaStateTest> {
protected:
    // Three blobs in b: a rectangle, a disc and a triangle, one of them small.
    void drawBlobs() {
        // A chunk that returns nothing answers "nil", so any other text here means the images were
        // not made. A failing ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "b = Image(120, 90, 1) d = Image(120, 90, 1)"));
        cv::Mat b = picture("b");
        cv::rectangle(b, cv::Rect(10, 10, 30, 20), 255, cv::FILLED);
        // The grey 200 differs from the other blobs' 255 on purpose of the check: contour search
        // takes any nonzero pixel as foreground, so the disc must still count as one blob.
        cv::circle(b, {80, 40}, 15, 200, cv::FILLED);
        const std::vector<cv::Point> triangle = {{20, 60}, {50, 85}, {5, 80}};
        cv::fillConvexPoly(b, triangle, 255);
        // The contour runs through pixel centres, so this 3 x 3 square has a perimeter of 4 x 2 =
        // 8, far below the limit of 20 used later to drop it.
        cv::rectangle(b, cv::Rect(100, 75, 3, 3), 255, cv::FILLED);
    }
};

// Writes numbers with the stream's default six significant digits. That is exact for the whole
// numbers passed here, which stay at or below 120 x 90 = 10800, but too short for perimeters. An
// empty list gives an empty text.
std::string joined(const std::vector<double>& values) {
    std::ostringstream out;
    for (std::size_t k = 0; k < values.size(); ++k) out << (k ? "," : "") << values[k];
    return out.str();
}

// A Lua allocator that refuses, while armed, every block growing past a size.
struct RefusingAllocator {
    // The allocator found in the state and its user data belong together: calls are passed on with
    // this data, and both are put back as a pair afterwards.
    lua_Alloc original = nullptr;
    void* data = nullptr;
    // Largest size in bytes that a growing block may reach while armed; a block of exactly this
    // size is still granted.
    std::size_t largest = 0;
    bool armed = false;

    static void* allocate(void* self, void* block, std::size_t old, std::size_t size) {
        auto& allocator = *static_cast<RefusingAllocator*>(self);
        // Shrinking and freeing must go through even while armed, because Lua counts on them to
        // succeed; hence the test size > old. With largest at 65536, growing from 32768 to 65536
        // passes and growing from 65536 to 131072 gets nullptr, which Lua turns into a memory
        // error.
        if (allocator.armed && size > old && size > allocator.largest) return nullptr;
        return allocator.original(allocator.data, block, old, size);
    }
};

// Lua prologue defining c(t), which joins a list with commas. Its %.10g must agree with the
// precision(10) of the C++ streams it is compared with, and the trailing space lets a chunk be
// appended directly.
const char kConcat[] = "local function c(t) local s = {} for i = 1, #t do s[i] = string.format('%.10g', t[i]) end "
                       "return table.concat(s, ',') end ";

// The expected lists are built in the order findContours delivers the blobs, so the script has to
// answer in that same order, not merely with the same blobs.
TEST_F(ScriptImageMeasures, ContoursAndComponentsEqualTheLibrarysContourRoutines) {
    drawBlobs();
    // A copy keeps the reference input apart from the script's image, whatever the calls below do
    // to b.
    const cv::Mat b = picture("b").clone();
    Contours contours;
    cv::findContours(b, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // The expected texts below begin with a literal 4, and the loops rely on the contours being
    // there, so a wrong count ends the test here.
    ASSERT_EQ(4u, contours.size());
    // The accuracy is the largest distance in pixels that approxPolyDP may stray from the contour;
    // the two values exercise a fine and a coarser outline.
    for (int accuracy : {1, 3}) {
        std::vector<double> counts, coordinates;
        cv::Mat drawn = cv::Mat::zeros(b.size(), CV_8U);
        Contours polygons(contours.size());
        for (std::size_t k = 0; k < contours.size(); ++k) {
            cv::approxPolyDP(contours[k], polygons[k], accuracy, true);
            counts.push_back(double(polygons[k].size()));
            // The script returns the points as one flat list x1, y1, x2, y2 and so on; the counts
            // tell where one polygon ends and the next begins.
            for (const cv::Point& p : polygons[k]) coordinates.insert(coordinates.end(), {double(p.x), double(p.y)});
        }
        for (int k = 0; k < int(polygons.size()); ++k) cv::drawContours(drawn, polygons, k, 255, 1, cv::LINE_8);
        run({{std::string(kConcat) + "local n, counts, xy = b:getContours(d, " + std::to_string(accuracy) +
                  ") return n .. ' ' .. c(counts) .. ' ' .. c(xy)",
              "4 " + joined(counts) + " " + joined(coordinates)}});
        // In the second round d still holds the outlines of accuracy 1, while drawn starts from
        // zeros, so equality also demands that getContours clears its target before drawing.
        EXPECT_TRUE(test::equalBits(drawn, picture("d"))) << accuracy;
    }

    // Components: perimeters without labels, pixel counts with them, boxes; the small one dropped.
    std::vector<double> perimeters, areas, boxes;
    cv::Mat labels = cv::Mat::zeros(b.size(), CV_8U);
    Contours kept;
    for (const auto& contour : contours) {
        // Perimeters of exactly 20 would be kept, since the comparison is strict. The order of the
        // remaining contours is preserved, and it fixes the label numbers below.
        if (cv::arcLength(contour, true) < 20) continue;
        kept.push_back(contour);
        perimeters.push_back(cv::arcLength(contour, true));
        const cv::Rect box = cv::boundingRect(contour);
        boxes.insert(boxes.end(), {double(box.x), double(box.y), double(box.width), double(box.height)});
    }
    // Guards the fixed bound of 3 in the loops that index kept.
    ASSERT_EQ(3u, kept.size());
    for (int k = 0; k < 3; ++k) {
        cv::Mat one = cv::Mat::zeros(b.size(), CV_8U);
        cv::drawContours(one, kept, k, 255, cv::FILLED, cv::LINE_8);
        // The area is a count of filled pixels with the border included, not the polygon area. For
        // the 30 x 20 rectangle that is 600, whereas cv::contourArea would give 29 x 19 = 551.
        areas.push_back(cv::countNonZero(one));
        // Labels start at 1 because 0 marks the background.
        cv::drawContours(labels, kept, k, k + 1, cv::FILLED, cv::LINE_8);
    }
    std::vector<double> inside;
    // The strip covers columns 0 to 59. Rectangle and triangle lie wholly inside it and the disc,
    // which starts at column 65, wholly outside, so one of the three counts is 0 but keeps its
    // place in the list.
    for (int k = 1; k <= 3; ++k) inside.push_back(cv::countNonZero(labels(cv::Rect(0, 0, 60, 90)) == k));
    const std::string insideLeftHalf = joined(inside);
    std::ostringstream longPerimeters;
    // Diagonal steps make perimeters irrational, so they need the same ten digits that c() prints;
    // joined() would cut them to six.
    longPerimeters.precision(10);
    for (std::size_t k = 0; k < perimeters.size(); ++k) longPerimeters << (k ? "," : "") << perimeters[k];
    // Without a label image the second answer holds perimeters, with one it holds pixel counts. A
    // limit of 0 keeps the small blob too and gives 4, and a three-channel label image is refused
    // with 0. The globals L and F filled here are read again by the comparisons and mask calls
    // that follow, so these rows must run first.
    run({
        {std::string(kConcat) + "local n, p, r = b:extractConnectedComp(20) return n .. ' ' .. c(p) .. ' ' .. c(r)",
         "3 " + longPerimeters.str() + " " + joined(boxes)},
        {std::string(kConcat) + "L = Image(120, 90, 1) local n, a, r = b:extractConnectedComp(20, L) "
                                "return n .. ' ' .. c(a) .. ' ' .. c(r)",
         "3 " + joined(areas) + " " + joined(boxes)},
        {"return b:extractConnectedComp(0)", "4"},
        {"return b:extractConnectedComp(0, Image(120, 90, 3))", "0"},
        // a float label image counts the same; a region counts only what lies inside it
        {std::string(kConcat) + "F = Image(120, 90, 32, 1) local n, a = b:extractConnectedComp(20, F) return c(a)",
         joined(areas)},
        {std::string(kConcat) + "R = Image(120, 90, 1) R:setROI({0, 0, 60, 90}) local n, a = "
                                "b:extractConnectedComp(20, R) return c(a)",
         insideLeftHalf},
    });
    EXPECT_TRUE(test::equalBits(labels, picture("L")));
    cv::Mat floatLabels;
    labels.convertTo(floatLabels, CV_32F);
    EXPECT_TRUE(test::equalBits(floatLabels, picture("F")));

    // The mask of one label; a mask of another size is refused.
    run({{"m = Image(120, 90, 1) m:set({7, 0, 0, 0}) L:getComponentMask(m, 2)", "nil"},
         {"return L:getComponentMask(Image(10, 10, 1), 2)", "0"},
         {"mf = Image(120, 90, 1) F:getComponentMask(mf, 3)", "nil"}});
    // Comparing a Mat gives 255 where true and 0 elsewhere, which is the form expected of the
    // mask. Since m was filled with 7 beforehand, a pixel that getComponentMask left unwritten
    // would show up.
    cv::Mat expected = labels == 2;
    EXPECT_TRUE(test::equalBits(expected, picture("m")));
    expected = labels == 3;
    EXPECT_TRUE(test::equalBits(expected, picture("mf")));
    // an empty picture has no contours
    run({{std::string(kConcat) + "local e = Image(9, 9, 1) e:set({1, 0, 0, 0}) local n, counts, xy = Image(9, 9, 1):getContours(e) "
                                 "E = e return n .. '[' .. c(counts) .. "
                                 "'][' .. c(xy) .. ']'",
          "0[][]"}});
    // The target was filled with 1 and must come back cleared although there was nothing to draw.
    // The chunk stores its local e in the global E so that picture() can find it.
    EXPECT_EQ(0, cv::countNonZero(picture("E")));
}

TEST_F(ScriptImageMeasures, MeasuresEqualDirectComputations) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "g = Image(64, 48, 1) f = Image(64, 48, 32, 1) mask = Image(64, 48, 1) "
                                           "vx = Image(64, 48, 32, 1) vy = Image(64, 48, 32, 1) s = Image(64, 48, 32, 1)"));
    fillRandom({"g", "f", "mask", "vx", "vy"}, 31);
    cv::Mat g = picture("g"), f = picture("f"), mask = picture("mask");
    // This must precede the expected values below, which are computed from the changed pixels. The
    // script sees the change as well, because g shares its pixels.
    g.setTo(3, g < 128);  // a value that repeats
    double low, high;
    cv::Point lowAt, highAt;
    cv::minMaxLoc(f, &low, &high, &lowAt, &highAt, mask);
    // Moments of a sub-image are measured from its own corner, so the offsets 10 and 5 are added
    // back when the centre is written; the script's answer is in coordinates of the whole image.
    const cv::Moments moments = cv::moments(g(cv::Rect(10, 5, 30, 20)));
    std::ostringstream minMax, centre;
    minMax.precision(10);
    minMax << low << " " << high << " " << lowAt.x << "," << lowAt.y << " " << highAt.x << "," << highAt.y;
    centre.precision(8);
    centre << moments.m10 / moments.m00 + 10 << " " << moments.m01 / moments.m00 + 5;
    // The value 259.9 counts the same pixels as 3: the fraction is dropped and 259 wraps to 259 -
    // 256 = 3, where saturating would have given 255. The count 34 is 7 x 5 less one pixel that
    // differs in a single channel. setPixel takes row then column, so a dot at (20, 10) has its
    // centre at x 10, y 20. A black image divides zero by zero, and NaN is recognised by being
    // unequal to itself.
    run({
        {"return g:count({3, 0, 0, 0})", std::to_string(cv::countNonZero(g == 3))},
        {"return g:count({259.9, 0, 0, 0})", std::to_string(cv::countNonZero(g == 3))},
        {"local w = Image(7, 5, 3) w:set({255, 255, 255, 0}) w:setPixel(1, 1, {255, 0, 255, 0}) "
         "return w:count({255, 255, 255, 0})",
         "34"},
        {"local w = Image(7, 5, 32, 3) w:set({0.5, 1, 2, 0}) return w:count({0.5, 1, 2, 0})", "35"},
        {"local n, x, lo, hi = f:findMinMax(mask) return string.format('%.10g %.10g', n, x) .. ' ' .. "
         "lo[1] .. ',' .. lo[2] .. ' ' .. hi[1] .. ',' .. hi[2]",
         minMax.str()},
        {"g:setROI({10, 5, 30, 20}) local x, y = g:getGravityCenter() g:resetROI() "
         "return string.format('%.8g %.8g', x, y)",
         centre.str()},
        {"local p = Image(40, 30, 1) p:setPixel(20, 10, {9, 0, 0, 0}) local x, y = p:getGravityCenter() "
         "return x .. ' ' .. y",
         "10 20"},
        {"local x, y = Image(4, 4, 1):getGravityCenter() return tostring(x ~= x and y ~= y)", "true"},
        {"return f:getGravityCenter()", "0"},
        {"s:computeVelocityMap(vx, vy, mask)", "nil"},
        {"local p, u, v = Image(1, 1, 32, 1), Image(1, 1, 32, 1), Image(1, 1, 32, 1) u:set({3, 0, 0, 0}) "
         "v:set({4, 0, 0, 0}) p:computeVelocityMap(u, v) return p:getPixel(0, 0)[1]",
         "5"},
        {"return g:computeVelocityMap(vx, vy)", "0"},
        {"return s:computeVelocityMap(vx, Image(8, 8, 32, 1))", "0"},
    });
    cv::Mat speed;
    cv::magnitude(picture("vx"), picture("vy"), speed);
    // Outside the mask the velocity map is expected to be 0.
    speed.setTo(0, mask == 0);
    // The library's magnitude may fuse the multiply and add: within one rounding.
    EXPECT_LE(cv::norm(speed, picture("s"), cv::NORM_INF | cv::NORM_RELATIVE), 1e-6);
    // The relative norm above would let a tiny nonzero value outside the mask pass, so the exact
    // zeros are counted as well.
    EXPECT_EQ(cv::countNonZero(mask == 0), cv::countNonZero(picture("s") == 0));
}

// Lua raises a memory error while the answer's tables are made: nothing of the
// measure is left behind (the leak checker of the sanitizer build sees it).
TEST_F(ScriptImageMeasures, AMemoryErrorWhileAnsweringLeavesNothingBehind) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "g = Image(400, 400, 1) d = Image(400, 400, 1)"));
    cv::Mat g = picture("g");
    for (int y = 1; y < 400; y += 4) {
        // Corners at 1, 5 and so on up to 397 give 100 x 100 squares, with two empty pixels
        // between neighbours, so that none touch and 10000 components result.
        for (int x = 1; x < 400; x += 4) cv::rectangle(g, cv::Rect(x, y, 2, 2), 255, cv::FILLED);
    }
    // Lives on the stack while Lua holds a pointer to it, so the original allocator must be back
    // in place before this test returns.
    RefusingAllocator refusing;
    refusing.original = lua_getallocf(L, &refusing.data);
    // The limit of 64 KiB lets small allocations through and stops a long answer list: 10000
    // entries need at least 80000 bytes even at 8 bytes apiece.
    refusing.largest = 64 << 10;
    lua_setallocf(L, &RefusingAllocator::allocate, &refusing);
    refusing.armed = true;
    // pcall keeps the error inside the script, so runChunk can still return the text. A memory
    // error carries no script position, which is why kAt is absent from the expected texts.
    const std::string contours =
        ZE::test::runChunk(L, "local ok, e = pcall(g.getContours, g, d) return tostring(ok) .. ' ' .. tostring(e)");
    const std::string components = ZE::test::runChunk(
        L, "local ok, e = pcall(g.extractConnectedComp, g, 1) return tostring(ok) .. ' ' .. tostring(e)");
    refusing.armed = false;
    lua_setallocf(L, refusing.original, refusing.data);
    EXPECT_EQ("false not enough memory", contours);
    EXPECT_EQ("false not enough memory", components);
    // The same call now succeeds on the same state, so the failed attempts left both the Lua state
    // and the images usable.
    EXPECT_EQ("10000 10000", ZE::test::runChunk(L, "local n, counts = g:getContours(d) "
                                                   "return n .. ' ' .. #counts"));
}

TEST_F(ScriptImageMeasures, MisuseRaisesEachMethodsTexts) {
    ASSERT_EQ("nil", ZE::test::runChunk(L, "a = Image(8, 8, 1) c = Image(8, 8, 3)"));
    // The texts are compared letter for letter, including details such as the capital E in
    // Image:ExtractConnectedComp and the missing "in" before Image:computeVelocityMap. Image a has
    // one channel and c has three, so the rows on c pass the parameter checks and fail in the
    // operation itself.
    run({
        {"return a:getContours()", kAt + "Invalid parameter number in Image:getContours"},
        {"return a:getContours(1)", kAt + "first parameter type is invalid in Image:getContours"},
        {"return a:getContours(a, {})", kAt + "second parameter type is invalid in Image:getContours"},
        {"return c:getContours(c)", kAt + "Error in behavior Image:getContours. check image formats"},
        {"return a:extractConnectedComp()", kAt + "Invalid parameter number in Image:ExtractConnectedComp"},
        {"return a:extractConnectedComp('x')", kAt + "Invalid parameter type in Image:ExtractConnectedComp"},
        {"return a:extractConnectedComp(1, 2)", kAt + "Invalid parameter type in Image:ExtractConnectedComp"},
        {"return c:extractConnectedComp(1)",
         kAt + "Error in behavior Image:ExtractConnectedComp. operation failed, invalid data ?"},
        {"return a:getComponentMask(a)", kAt + "Invalid parameter number in Image:getComponentMask"},
        {"return a:getComponentMask(1, 1)", kAt + "Invalid parameter 1 type in Image:getComponentMask"},
        {"return a:getComponentMask(a, a)", kAt + "Invalid parameter 2 type in Image:getComponentMask"},
        {"return a:computeVelocityMap(a)", kAt + "Invalid parameter number in Image:computeVelocityMap"},
        {"return a:computeVelocityMap(1, a)", kAt + "first parameter type is invalid Image:computeVelocityMap"},
        {"return a:computeVelocityMap(a, 1)", kAt + "second parameter type is invalid Image:computeVelocityMap"},
        {"return a:computeVelocityMap(a, a, 1)", kAt + "third parameter type is invalid Image:computeVelocityMap"},
        {"return a:count()", kAt + "Invalid parameter number in Image:count"},
        {"return a:count({1, 2, 'x', 4})", kAt + "Error while retrieving Image:count table : table should contain 4 numbers"},
        {"return a:findMinMax(a, a)", kAt + "Invalid parameter number in Image:findMinMax"},
        {"return a:findMinMax(1)", kAt + "parameter type is invalid Image:findMinMax"},
        {"return c:findMinMax()", kAt + "Error in behavior Image:findMinMax. operation failed, invalid data ?"},
        {"return a:getGravityCenter(1)", kAt + "Invalid parameter number in Image:getGravityCenter"},
    });
}

}  // namespace
}  // namespace MOX
