// The script class Image through the real script runtime: construction of
// each depth and channel count, the flat pixel tables, single pixels, regions
// and the region test, each with its exact misuse texts; a refused library
// call raises its text at the script position, leaves the image as it was,
// and the next call works.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

#include "src/Lua/moxLuaTestWorld.h"  // the world of the script runtime's tests
#include "src/Lua/zecLuaArguments.h"
#include "moxScriptImageTest.h"

namespace MOX {
namespace {

// Position text that starts an error raised by a method called straight from the chunk. Lua adds
// it for the calling script function; when pcall calls the method directly, the caller is a C
// function and the message comes without it.
const std::string& kAt = test::kImageChunkAt;

using ScriptImage = test::ScriptImageTest<test::LuaStateTest>;

TEST(ScriptImageIntegers, IntegerArgumentsRoundHalfToEven) {
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4, and the negative values
    // mirror this. 1e300 does not fit an int and ends at the largest one, 2147483647.
    const struct {
        double number;
        int expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {320.6, 321}, {240.4, 240}, {0.5, 0}, {1e300, 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, ZE::nearestLuaInteger(c.number)) << c.number;
}

TEST_F(ScriptImage, ConstructorsMakeEachDepthAndChannelCount) {
    // Three numbers mean width, height and channels with depth 8; four put the depth before the
    // channels. Sizes are rounded half to even, so 2.5 by 3.5 becomes 2 by 4. The flat table of a
    // 3 x 2 picture with one channel has 3 * 2 * 1 = 6 entries, which start at zero.
    run({
        {"local i = Image() return i:getWidth()..' '..i:getHeight()..' '..i:getDepth()..' '..i:getChannelNb()", "0 0 8 1"},
        {"local i = Image(320, 240, 3) return i:getWidth()..' '..i:getHeight()..' '..i:getDepth()..' '..i:getChannelNb()",
         "320 240 8 3"},
        {"return Image(320.6, 240.4, 3):getWidth()..' '..Image(320.6, 240.4, 3):getHeight()", "321 240"},
        {"return Image(2.5, 3.5, 1):getWidth()..' '..Image(2.5, 3.5, 1):getHeight()", "2 4"},
        {"local i = Image.new(320, 240, 32, 1) return i:getDepth()..' '..i:getChannelNb()", "32 1"},
        {"local i = Image(3, 2, 8, 1) local p = i:getPixels() return #p..' '..p[1]..p[6]", "6 00"},
    });
    // Kept as text because each depth is pasted both into the chunk and into the expected answer;
    // getDepth has to return the number it was given, sign included.
    const char* depths[] = {"8", "16", "32", "64", "-2147483640", "-2147483632", "-2147483616"};
    for (const char* depth : depths) {
        for (int channels = 1; channels <= 4; ++channels) {
            const std::string made = std::string(depth) + " " + std::to_string(channels);
            // Row 3, column 4 is the last pixel of a picture 5 wide and 4 high. getPixel fills
            // four values whatever the channel count; with fewer, adding v[4] of a one-channel
            // picture would raise an error on nil.
            run({{"local i = Image(5, 4, " + std::string(depth) + ", " + std::to_string(channels) +
                      ") local v = i:getPixel(3, 4) "
                      "return i:getDepth()..' '..i:getChannelNb()..' '..v[1]+v[2]+v[3]+v[4]",
                  made + " 0"}});
        }
    }
}

TEST_F(ScriptImage, ConstructorMisuseIsRefused) {
    const std::string number = "Invalid parameter number in Image:Image (constructor)";
    const std::string type = "Invalid parameter type in Image:Image (constructor)";
    const std::string formats = "Error in behavior Image:Image (constructor). check image formats";
    // A single argument must be an image, so Image(5) is a type error and not a count error.
    // Image() makes an empty picture, yet an explicit width of 0 is refused. For the size limit,
    // 16384 * 16384 = 268435456 bytes is accepted and one more row, 268451840 bytes, is not; 4096
    // * 4096 * 8 * 3 = 402653184 is too large as well.
    run({
        {"return Image(1, 2)", kAt + number},
        {"return Image(1, 2, 3, 4, 5)", kAt + number},
        {"return Image('a', 2, 3)", kAt + type},
        {"return Image(5)", kAt + type},
        {"return Image(Vector3(1, 2, 3))", kAt + type},
        {"return Image(4, 4, 7, 1)", kAt + formats},
        {"return Image(4, 4, 8, 5)", kAt + formats},
        {"return Image(0, 4, 1)", kAt + formats},
        {"return Image(-4, 4, 1)", kAt + formats},
        // Pictures beyond kMaxScriptImageBytes, also where the size passes the int range.
        {"return Image(16384, 16385, 1)", kAt + formats},
        {"return Image(4096, 4096, 64, 3)", kAt + formats},
        {"return Image(1e9, 1e9, 4)", kAt + formats},
        {"return Image(16384, 16384, 1):getHeight()", "16384"},
        {"return Image(4, 4, '3'):getChannelNb()", "3"},  // a text that converts is a number
    });
}

TEST_F(ScriptImage, ACopyIsIndependentAndKeepsTheRegion) {
    // Pixel (1, 1) of the whole picture is (0, 0) inside the region, so a answers 9 there. The
    // copy writes 5 at the same place of its own pixels and a keeps its 9. getWidth gives the full
    // 4, not the region's 2. a and b are globals because the second row uses b again.
    run({
        {"a = Image(4, 4, 1) a:setPixel(1, 1, {9, 0, 0, 0}) a:setROI({1, 1, 2, 2}) "
         "b = Image(a) b:setPixel(0, 0, {5, 0, 0, 0}) "
         "return a:getPixel(0, 0)[1]..' '..b:getPixel(0, 0)[1]..' '..b:getWidth()",
         "9 5 4"},
        {"return pcall(b.getPixel, b, 2, 0)", "false"},  // the copy's region is 2 x 2 too
    });
}

TEST_F(ScriptImage, TheTextFormNamesTheClassAndTheAddress) {
    run({{"return tostring(Image()):match('^Image %(0x%x+%)$') ~= nil", "true"}});
}

TEST_F(ScriptImage, FlatPixelTablesRoundTripEachDepth) {
    // Flat tables convert by truncating and wrapping: 300.7 becomes 300 and then 300 - 256 = 44,
    // and -1 becomes 255, or 65535 at depth 16. Entries beyond the needed number, like the 99, are
    // ignored. At depth 32 the picture keeps -1.5, as getPixel shows, while getPixels hands out
    // the truncated -1. At depth 64 getPixels returns an empty table and setPixels leaves the
    // zeros. Width and flat table cover the whole picture despite a region: 640 * 480 * 3 =
    // 921600.
    run({
        {"local i = Image(2, 1, 3) i:setPixels({1, 2, 3, 4, 5, 6}) return table.concat(i:getPixels(), ',')",
         "1,2,3,4,5,6"},
        {"local i = Image(2, 1, 3) i:setPixels({300.7, -1, 2, 3, 4, 5, 99}) return table.concat(i:getPixels(), ',')",
         "44,255,2,3,4,5"},
        {"local i = Image(2, 2, 16, 1) i:setPixels({40000, 65536, 65535, -1}) return table.concat(i:getPixels(), ',')",
         "40000,0,65535,65535"},
        {"local i = Image(2, 2, 32, 1) i:setPixels({0.5, -1.5, 2.75, -2.75}) "
         "return table.concat(i:getPixels(), ',')..' '..i:getPixel(0, 1)[1]",
         "0,-1,2,-2 -1.5"},
        {"local i = Image(3, 2, 16, 2) local t = {} for k = 1, 12 do t[k] = k * 1000 end i:setPixels(t) "
         "return table.concat(i:getPixels(), ',')",
         "1000,2000,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000"},
        {"local i = Image(2, 1, 64, 1) i:setPixels({7, 8}) return #i:getPixels()..' '..i:getPixel(0, 1)[1]", "0 0"},
        // rows are walked with the row step: 3 x 3 x 1 bytes per row
        {"local i = Image(3, 3, 1) i:setPixels({1, 2, 3, 4, 5, 6, 7, 8, 9}) return i:getPixel(2, 0)[1]..i:getPixel(1, 2)[1]",
         "76"},
        {"local i = Image(640, 480, 3) i:setROI({10, 10, 100, 100}) return i:getWidth()..' '..#i:getPixels()",
         "640 921600"},
    });
}

TEST_F(ScriptImage, ABadFlatTableStopsAtItsFirstBadEntry) {
    const std::string text =
        "Error while retrieving Image:setPixels table : table should contain width*height*nChannels numbers";
    // A 2 x 1 picture with three channels needs six numbers. Entries are stored while the table is
    // read, so the three good ones before the gap stay in the picture and the rest remains zero;
    // an error here does not mean that the picture is untouched.
    run({
        {"img = Image(2, 1, 3) return img:setPixels({1, 2, 3})", kAt + text},
        {"return table.concat(img:getPixels(), ',')", "1,2,3,0,0,0"},
        {"return img:setPixels({1, 2, 'x', 4, 5, 6})", kAt + text},
        {"return img:setPixels(5)", kAt + "Invalid parameter type in Image:setPixels"},
        {"return img:setPixels()", kAt + "Invalid parameter number in Image:setPixels"},
        {"return img:getPixels(1)", kAt + "Invalid parameter number in Image:getPixels"},
        {"return img:getWidth(1)", kAt + "Invalid parameter number in Image:getWidth"},
        {"return img:getChannelNb(1)", kAt + "Invalid parameter number in Image:getChannelNb"},
    });
}

TEST_F(ScriptImage, SinglePixelsAreRowThenColumnInChannelOrder) {
    // Position (2, 5) is row 2, column 5, which the flat table holds from 1 + (2 * 640 + 5) * 3 =
    // 3856 on. Unlike setPixels, setPixel saturates: 300 becomes 255, -5 becomes 0 and 7.6 rounds
    // to 8. The last valid row is 479 and the last valid column 639. Four numbers are required
    // even for three channels. The closing row reads the 255 stored by the second row, so the rows
    // must stay in this order.
    run({
        {"img = Image(640, 480, 3) img:setPixel(2, 5, {255, 0, 0, 0}) "
         "local v = img:getPixel(2, 5) return v[1]..v[2]..v[3]..v[4]..' '..img:getPixels()[1 + (2 * 640 + 5) * 3]",
         "255000 255"},
        {"img:setPixel(0, 0, {300, -5, 7.6, 0}) local v = img:getPixel(0, 0) return v[1]..' '..v[2]..' '..v[3]",
         "255 0 8"},  // saturated and rounded as the library stores a value
        {"return img:getPixel(480, 0)", kAt + "Error in behavior Image:getPixel. check image formats or coordinates"},
        {"return img:getPixel(0, -1)", kAt + "Error in behavior Image:getPixel. check image formats or coordinates"},
        {"return img:setPixel(0, 640, {1, 1, 1, 1})",
         kAt + "Error in behavior Image:setPixel. check image formats or coordinates"},
        {"return img:setPixel(0, 0, {1, 1, 1})",
         kAt + "Error while retrieving Image:setPixel table : table should contain 4 numbers"},
        {"return img:setPixel(0, 'a', {1, 1, 1, 1})", kAt + "Invalid parameter type in Image:setPixel"},
        {"return img:setPixel(0, 0)", kAt + "Invalid parameter number in Image:setPixel"},
        {"return img:getPixel(0)", kAt + "Invalid parameter number in Image:getPixel"},
        {"return img:getPixel({}, 0)", kAt + "Invalid parameter type in Image:getPixel"},
        {"return img:getPixel(0, 0)[1]", "255"},  // the refused calls changed nothing
    });
}

TEST_F(ScriptImage, RegionsLimitPositionsAndFills) {
    // Regions are given as x, y, width, height, but pixels as row, column. With the region 10, 20,
    // 30, 40 the last pixel inside is row 39, column 29; row 40 or column 30 is refused. After the
    // fill, row 20 column 10 and row 59 column 39 of the whole picture are the region's corners
    // and hold 7, while row 19 and column 40 lie just outside and hold 0. The region 90, 90, 50,
    // 50 shrinks to the 10 x 10 pixels that exist, so (99, 99) is filled and (89, 89) is not. With
    // a mask, set writes where the mask is not zero, here at one pixel.
    run({
        // setROI truncates: the region 10, 20, 30, 40
        {"img = Image(100, 100, 1) img:setROI({10.9, 20.2, 30.7, 40.5}) img:setPixel(0, 0, {1, 0, 0, 0}) "
         "img:setPixel(39, 29, {2, 0, 0, 0}) return pcall(img.getPixel, img, 40, 0)",
         "false"},
        {"return pcall(img.getPixel, img, 0, 30)", "false"},
        {"return img:setROI({1, 2, 3})", kAt + "Error while retrieving Image:setROI table : table should contain 4 numbers"},
        {"return img:setROI(5)", kAt + "first parameter type is invalid in Image:setROI"},
        {"return img:setROI()", kAt + "Invalid parameter number in Image:setROI"},
        {"img:set({7, 0, 0, 0}) img:resetROI() local p = img:getPixels() "
         "return p[1 + 20 * 100 + 10]..' '..p[1 + 59 * 100 + 39]..' '..p[1 + 19 * 100 + 10]..' '..p[1 + 20 * 100 + 40]",
         "7 7 0 0"},  // the former region was kept by the refused setROI
        {"return img:getPixel(99, 99)[1]", "0"},
        {"img:setROI({-5, -5, 10, 10}) img:setZero() img:setROI({90, 90, 50, 50}) img:set({3, 0, 0, 0}) "
         "img:resetROI() return img:getPixel(99, 99)[1]..' '..img:getPixel(89, 89)[1]",
         "3 0"},  // regions are clipped to the image
        {"return img:resetROI(1)", kAt + "Invalid parameter number in Image:resetROI"},
        {"return img:setZero(1)", kAt + "Invalid parameter number in Image:setZero"},
        {"return img:set()", kAt + "Invalid parameter number in Image:set"},
        {"return img:set(1)", kAt + "first parameter type is invalid in Image:set"},
        {"return img:set({1, 2})", kAt + "Error while retrieving Image:set table : table should contain 4 numbers"},
        {"return img:set({1, 2, 3, 4}, 5)", kAt + "second parameter type is invalid in Image:set"},
        {"local mask = Image(100, 100, 1) mask:setPixel(50, 60, {1, 0, 0, 0}) img:set({42, 0, 0, 0}, mask) "
         "local p = img:getPixels() local n = 0 for k = 1, #p do if p[k] == 42 then n = n + 1 end end "
         "return n..' '..img:getPixel(50, 60)[1]",
         "1 42"},
    });
}

TEST_F(ScriptImage, ARefusedLibraryCallRaisesAtTheScriptPositionAndChangesNothing) {
    // A 2 x 2 mask does not fit the 4 x 4 picture, so the library refuses the fill. The 9 read
    // afterwards shows that no pixel was written, and the 5 that the object still accepts a valid
    // call.
    run({
        {"img = Image(4, 4, 1) img:set({9, 0, 0, 0}) small = Image(2, 2, 1)", "nil"},
        {"return img:set({1, 0, 0, 0}, small)", kAt + "Error in behavior Image:set. check image formats"},
        {"return img:getPixel(3, 3)[1]", "9"},
        {"img:set({5, 0, 0, 0}) return img:getPixel(3, 3)[1]", "5"},
    });
    // One refused call must leave exactly one error entry in the log. This is read before the next
    // run, whose own refused call goes through the same path. There the method is called by pcall
    // directly, so its message has no position in front.
    const auto logged = m_log.listener.containing(ZE::ZE_LOG_ERROR, "OpenCV Error in Function ");
    ASSERT_EQ(1u, logged.size());
    // A script running in the player stops at the error and the next one runs.
    run({{"local ok, message = pcall(img.set, img, {1, 0, 0, 0}, small) return tostring(ok)..' '..message",
          "false Error in behavior Image:set. check image formats"},
         {"return img:getPixel(0, 0)[1]", "5"}});
}

TEST_F(ScriptImage, RegionTestCountsSetBytesOfTheRequestedArea) {
    // The share of set pixels must be greater than the given percentage: 51 of 100 passes 50, and
    // after one is cleared 50 of 100 does not. The share is taken of the area asked for, not of
    // the part inside the picture: at x 630 only 10 of 20 columns exist in a width of 640, so a
    // full picture reaches 100 of 200, above 40 but not above 60. Positions count from the
    // region's corner, which gives 100 of 400, or 25 percent. An empty area answers false, while a
    // negative corner raises an error instead of being clipped.
    run({
        {"mask = Image(640, 480, 1) local n = 0 for r = 0, 9 do for c = 0, 9 do if n < 51 then "
         "mask:setPixel(r, c, {1, 0, 0, 0}) n = n + 1 end end end "
         "return mask:testRegion2D({0, 0, 10, 10}, 50)",
         "true"},
        {"mask:setPixel(9, 9, {0, 0, 0, 0}) mask:setPixel(5, 0, {0, 0, 0, 0}) return mask:testRegion2D({0, 0, 10, 10}, 50)",
         "false"},  // 50 of 100 is not more than 50 percent
        {"full = Image(640, 480, 1) full:set({255, 0, 0, 0}) return full:testRegion2D({630, 0, 20, 10}, 40)", "true"},
        {"return full:testRegion2D({630, 0, 20, 10}, 60)", "false"},
        {"return full:testRegion2D({0, 0, 0, 10}, 0)", "false"},
        {"return full:testRegion2D({0.5, 1.5, 10, 10}, 99)", "true"},  // 0 and 2
        {"full:setROI({600, 400, 40, 80}) return full:testRegion2D({30, 70, 20, 20}, 24)", "true"},  // 10 x 10 of 400
        {"return full:testRegion2D({30, 70, 20, 20}, 25)", "false"},
        {"return full:testRegion2D({-1, 0, 10, 10}, 0)", kAt + "Invalid parameter value in Image:testRegion2D"},
        {"return full:testRegion2D({0, -3, 10, 10}, 0)", kAt + "Invalid parameter value in Image:testRegion2D"},
        {"return full:testRegion2D({0, 0, 10}, 0)",
         kAt + "Error while retrieving Image:testRegion2D table : table should contain 4 numbers"},
        {"return full:testRegion2D(1, 0)", kAt + "first parameter type is invalid in Image:testRegion2D"},
        {"return full:testRegion2D({0, 0, 1, 1}, {})", kAt + "second parameter type is invalid in Image:testRegion2D"},
        {"return full:testRegion2D({0, 0, 1, 1})", kAt + "Invalid parameter number in Image:testRegion2D"},
        {"return Image():testRegion2D({0, 0, 1, 1}, 0)",
         kAt + "Error in behavior Image:testRegion2D. operation failed, invalid data ?"},
    });
}

}  // namespace
}  // namespace MOX
