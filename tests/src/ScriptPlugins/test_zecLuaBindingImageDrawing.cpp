// The drawing methods of the script class Image: each draws what the image
// library's own drawing call draws with the converted coordinates (the
// rounding and truncation rules of each method), within the region; the
// velocity field's cells and scale; each method's misuse texts, and refused
// velocity images that read nothing outside them.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/Lua/moxLuaTestWorld.h"
#include "moxScriptImageTest.h"

namespace MOX {
namespace {

// Checks the script drawing methods pixel by pixel: a Lua chunk draws on a script image, the test
// makes the matching OpenCV call on a cv::Mat of the same size and background, and the two must be
// identical. The converted coordinates are written out in the OpenCV call, so each pair documents
// a rounding rule. Error rows run in the same Lua state as the drawings, which lets a later row
// show that refused calls left the image alone. Script images take width before height, while
// cv::Mat and getPixel take the row first.
const std::string& kAt = test::kImageChunkAt;

using ScriptImageDrawing = test::ScriptImageTest<test::LuaStateTest>;

// Size and type are compared first because cv::norm raises an error on images that differ in them.
// The infinity norm is the largest single difference, so 0 means that no channel of any pixel
// differs.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST_F(ScriptImageDrawing, EachShapeIsTheLibrarysDrawingOfTheConvertedCoordinates) {
    // Lines, circles and rectangles round ties to even: 2.5 becomes 2, 3.5 becomes 4, and a radius
    // of 15.5 becomes 16. A rectangle's far corner is position plus size, so 10.5 + 20.7 = 31.2
    // gives 31. An ellipse takes full sizes, which are halved and swapped for OpenCV: 31 and 45
    // become the half axes 22 (from 22.5) and 16 (from 15.5). Left out, thickness is 1 and line
    // type 8; type 16 is the antialiased one.
    const struct {
        // Runs on a global img that is created anew for each case.
        std::string call;
        // Draws the expected result with coordinates already converted, so it must not repeat the
        // script's fractions.
        std::function<void(cv::Mat&)> draw;
    } cases[] = {
        {"img:drawLine(10, 10, 100, 10, {0, 0, 255, 0})",
         [](cv::Mat& m) { cv::line(m, {10, 10}, {100, 10}, {0, 0, 255, 0}, 1, 8); }},
        {"img:drawLine(10, 10, 100, 10, {0, 0, 255, 0}, 3)",
         [](cv::Mat& m) { cv::line(m, {10, 10}, {100, 10}, {0, 0, 255, 0}, 3, 8); }},
        {"img:drawLine(2.5, 3.5, 50.6, 70.4, {1, 2, 3, 0}, 2, 16)",
         [](cv::Mat& m) { cv::line(m, {2, 4}, {51, 70}, {1, 2, 3, 0}, 2, cv::LINE_AA); }},
        {"img:drawCircle(50, 50, 20, {255, 255, 255, 0}, -1)",
         [](cv::Mat& m) { cv::circle(m, {50, 50}, 20, cv::Scalar::all(255), cv::FILLED, 8); }},
        {"img:drawCircle(60.5, 40, 15.5, {9, 8, 7, 0}, 1, 4)",
         [](cv::Mat& m) { cv::circle(m, {60, 40}, 16, {9, 8, 7, 0}, 1, 4); }},
        {"img:drawRectangle({10.5, 10.5, 20.7, 20.7}, {0, 255, 0, 0})",
         [](cv::Mat& m) { cv::rectangle(m, cv::Point(10, 10), cv::Point(31, 31), {0, 255, 0, 0}, 1, 8); }},
        {"img:drawRectangle({5, 6, 30, 20}, {0, 255, 0, 0}, -1, 4)",
         [](cv::Mat& m) { cv::rectangle(m, cv::Point(5, 6), cv::Point(35, 26), {0, 255, 0, 0}, -1, 4); }},
        {"img:drawEllipse({100, 50, 40, 20, 0}, {255, 0, 0, 0})",
         [](cv::Mat& m) { cv::ellipse(m, {100, 50}, {10, 20}, 0, 0, 360, {255, 0, 0, 0}, 1, 8); }},
        {"img:drawEllipse({80.5, 60.5, 31, 45, 30}, {255, 0, 0, 0}, 2, 16)",
         [](cv::Mat& m) { cv::ellipse(m, {80, 60}, {22, 16}, 30, 0, 360, {255, 0, 0, 0}, 2, cv::LINE_AA); }},
        {"img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 3, {1, 1, 1, 0})",
         [](cv::Mat& m) {
             const std::vector<cv::Point> points = {{0, 0}, {10, 0}, {10, 10}};
             // The outline is closed: a third edge runs from (10, 10) back to (0, 0).
             cv::polylines(m, points, true, {1, 1, 1, 0}, 1, 8);
         }},
        {"img:drawPolygonLine({20.9, 20.9, 90, 30, 60, 80, 5, 5, 99, 99}, 3, {1, 1, 1, 0}, 4)",
         [](cv::Mat& m) {
             // Polygon points are truncated, not rounded: 20.9 becomes 20. The count of 3 uses the
             // first six numbers, so 5, 5, 99, 99 are ignored.
             const std::vector<cv::Point> points = {{20, 20}, {90, 30}, {60, 80}};
             cv::polylines(m, points, true, {1, 1, 1, 0}, 4, 8);
         }},
        // positions are within the region
        {"img:setROI({40, 30, 50, 50}) img:drawLine(0, 0, 100, 100, {7, 7, 7, 0}) img:resetROI()",
         [](cv::Mat& m) {
             // A view into m, so the line is clipped at its border: it covers (40, 30) to (89, 79)
             // of the full image, although its end point lies outside the region. The script
             // resets its region afterwards because the comparison is with the full 160 x 120
             // image.
             cv::Mat region = m(cv::Rect(40, 30, 50, 50));
             cv::line(region, {0, 0}, {100, 100}, {7, 7, 7, 0}, 1, 8);
         }},
    };
    for (const auto& c : cases) {
        // The background is non-zero in the three channels, so a colour's zeros show up as well:
        // {0, 0, 255, 0} has to lower blue from 30 and green from 60. An error text instead of
        // "nil" stops the test before pixels are compared.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "img = Image(160, 120, 3) img:set({30, 60, 90, 0}) " + c.call)) << c.call;
        cv::Mat expected(120, 160, CV_8UC3, cv::Scalar(30, 60, 90));
        c.draw(expected);
        EXPECT_TRUE(samePixels(expected, picture("img"))) << c.call;
    }
    // The red line is one pixel high: rows 9 and 11 stay as they were.
    run({{"img = Image(160, 120, 3) img:drawLine(10, 10, 100, 10, {0, 0, 255, 0}) local p = img:getPixel(10, 50) "
          "return p[1]..p[2]..p[3]..' '..img:getPixel(9, 50)[3]..img:getPixel(11, 50)[3]",
          "00255 00"}});
}

TEST_F(ScriptImageDrawing, AVelocityFieldDrawsOneScaledSegmentPerMovingCell) {
    // The field is 32 x 24 cells of 32-bit values over a 320 x 240 image, so one cell covers 10 x
    // 10 pixels. A cell at rest must leave no mark, not even a dot at its centre.
    run({{"img = Image(320, 240, 1) vx = Image(32, 24, 32, 1) vy = Image(32, 24, 32, 1) "
          "img:drawVelocityField(vx, vy, {255, 0, 0, 0}) local n = 0 for _, v in ipairs(img:getPixels()) do "
          "if v ~= 0 then n = n + 1 end end return n",
          "0"}});  // zero velocities draw nothing
    // setPixel takes row, then column: the second moving cell is in row 10, column 20, and gets a
    // horizontal and a vertical part.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "vx:setPixel(0, 0, {1, 0, 0, 0}) vx:setPixel(10, 20, {-0.5, 0, 0, 0}) "
                                           "vy:setPixel(10, 20, {2.25, 0, 0, 0}) "
                                           "img:drawVelocityField(vx, vy, {255, 0, 0, 0})"));
    cv::Mat expected(240, 320, CV_8UC1, cv::Scalar(0));
    // A segment starts at the centre of its cell and the velocity is scaled by the cell size: 1 x
    // 10 leads from x = 5 to x = 15.
    cv::line(expected, {5, 5}, {15, 5}, 255, 1, 8);
    // Column 20, row 10 has its centre at (205, 105). The horizontal part is -0.5 x 10 = -5,
    // giving 200; the vertical part is 2.25 x 10 = 22.5, and 127.5 is drawn at 127, not 128.
    cv::line(expected, {205, 105}, {200, 127}, 255, 1, 8);
    // Comparing the full image also proves that the other 766 of the 768 cells drew nothing.
    EXPECT_TRUE(samePixels(expected, picture("img")));

    // Each row breaks one argument and keeps those before it valid, so the text names that
    // argument: the two velocity images by number, then the colour's type, then its length.
    run({
        {"return img:drawVelocityField(vx, vy)", kAt + "Invalid parameter number in Image:drawVelocityField"},
        {"return img:drawVelocityField(1, vy, {1, 1, 1, 1})", kAt + "Invalid parameter 1 type in Image:drawVelocityField"},
        {"return img:drawVelocityField(vx, {}, {1, 1, 1, 1})",
         kAt + "Invalid parameter 2 type in Image:drawVelocityField"},
        {"return img:drawVelocityField(vx, vy, 1)", kAt + "3rd parameter type is invalid in Image:drawVelocityField"},
        {"return img:drawVelocityField(vx, vy, {1})",
         kAt + "Error while retrieving Image:drawVelocityField table : table should contain 4 numbers"},
    });
    // Velocity images that are empty, of another depth, or of unequal sizes are refused.
    const std::string failed = kAt + "Error in behavior Image:drawVelocityField. operation failed, invalid data ?";
    // Each refused pair differs in one respect: the second has equal sizes but the default depth,
    // the third has the right depth but unequal sizes. The last row makes a valid call after the
    // refusals; row 5, column 10 lies on the segment from (5, 5) to (15, 5).
    run({
        {"return img:drawVelocityField(Image(), Image(), {1, 1, 1, 1})", failed},
        {"return img:drawVelocityField(Image(32, 24, 1), Image(32, 24, 1), {1, 1, 1, 1})", failed},
        {"return img:drawVelocityField(vx, Image(16, 12, 32, 1), {1, 1, 1, 1})", failed},
        {"img:drawVelocityField(vx, vy, {255, 0, 0, 0}) return img:getPixel(5, 10)[1]", "255"},
    });
}

// The tables cover argument count, argument types, table lengths and, last, values that pass these
// checks but cannot be drawn.
TEST_F(ScriptImageDrawing, MisuseRaisesEachMethodsTextsAndDrawsNothing) {
    // One image serves all the rows and starts out black, which the pixel count near the end
    // relies on.
    ASSERT_EQ("nil", ZE::test::runChunk(L, "img = Image(64, 64, 3)"));
    // Four numbers without a colour are a type error for drawLine, while three are a count error,
    // so the count check alone does not guarantee a colour. A polygon of 4 points needs 8 numbers,
    // so a table of 6 is too small, and this is reported even though the colour 5 is wrong too.
    // Counts of 0 and -2 pass the table check and fail only when drawing. The count of non-zero
    // values must follow the refused calls and precede the valid line, which shows that the image
    // can still be drawn on.
    run({
        {"return img:drawLine(10, 10, 100, 10)", kAt + "Invalid parameter type in Image:drawLine"},
        {"return img:drawLine(1, 2, 3)", kAt + "Invalid parameter number in Image:drawLine"},
        {"return img:drawLine(1, 2, 3, 4, {1, 1, 1, 1}, 1, 8, 0)", kAt + "Invalid parameter number in Image:drawLine"},
        {"return img:drawLine(1, 'a', 3, 4, {1, 1, 1, 1})", kAt + "Invalid parameter type in Image:drawLine"},
        {"return img:drawLine(1, 2, 3, 4, {1, 1})",
         kAt + "Error while retrieving Image:drawLine table : table should contain 4 numbers"},
        {"return img:drawLine(1, 2, 3, 4, {1, 1, 1, 1}, {})", kAt + "Invalid parameter type in Image:drawLine"},
        {"return img:drawCircle(1, 2, 3, {1, 1, 1, 1}, 1, 8, 0)", kAt + "Invalid parameter number in Image:drawCircle"},
        {"return img:drawCircle(1, 2, 3, 4)", kAt + "Invalid parameter type in Image:drawCircle"},
        {"return img:drawCircle(1, 2, 3, {1})",
         kAt + "Error while retrieving Image:drawCircle table : table should contain 4 numbers"},
        {"return img:drawRectangle({1, 2, 3, 4})", kAt + "Invalid parameter number in Image:drawRectangle"},
        {"return img:drawRectangle(1, {1, 1, 1, 1})", kAt + "first parameter type is invalid in Image:drawRectangle"},
        {"return img:drawRectangle({10, 10, 20}, {1, 1, 1, 1})",
         kAt + "Error while retrieving Image:drawRectangle table : table should contain 4 numbers"},
        {"return img:drawRectangle({10, 10, 20, 20}, 1)", kAt + "2nd parameter type is invalid in Image:drawRectangle"},
        {"return img:drawRectangle({10, 10, 20, 20}, {1})",
         kAt + "Error while retrieving Image:drawRectangle table : table should contain 4 numbers"},
        {"return img:drawRectangle({10, 10, 20, 20}, {1, 1, 1, 1}, 'x')",
         kAt + "Invalid parameter type in Image:drawRectangle"},
        {"return img:drawEllipse(1, {1, 1, 1, 1})", kAt + "first parameter type is invalid in Image:drawEllipse"},
        {"return img:drawEllipse({1, 2, 3, 4}, {1, 1, 1, 1})",
         kAt + "Error while retrieving Image:drawEllipse table : table should contain 5 numbers"},
        {"return img:drawEllipse({1, 2, 3, 4, 5}, 'c')", kAt + "2nd parameter type is invalid in Image:drawEllipse"},
        {"return img:drawEllipse({1, 2, 3, 4, 5}, {1, 1, 1})",
         kAt + "Error while retrieving Image:drawEllipse table : table should contain 4 numbers"},
        {"return img:drawEllipse({1, 2, 3, 4, 5}, {1, 1, 1, 1}, 1, {})", kAt + "Invalid parameter type in Image:drawEllipse"},
        {"return img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 3)", kAt + "Invalid parameter number in Image:drawPolygonLine"},
        {"return img:drawPolygonLine(1, 3, {1, 1, 1, 1})", kAt + "first parameter type is invalid in Image:drawPolygonLine"},
        {"return img:drawPolygonLine({0, 0}, 'x', {1, 1, 1, 1})",
         kAt + "second parameter type is invalid in Image:drawPolygonLine"},
        // the points are read before the colour is looked at
        {"return img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 4, 5)",
         kAt + "Error while retrieving Image:drawPolygonLine table : table too small"},
        {"return img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 3, 5)",
         kAt + "third parameter type is invalid in Image:drawPolygonLine"},
        {"return img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 3, {1, 1})",
         kAt + "Error while retrieving Image:drawPolygonLine table : table should contain 4 numbers"},
        {"return img:drawPolygonLine({0, 0, 10, 0, 10, 10}, 3, {1, 1, 1, 1}, 1, 'x')",
         kAt + "Invalid parameter type in Image:drawPolygonLine"},
        {"return img:drawPolygonLine({0, 0}, 0, {1, 1, 1, 1})",
         kAt + "Error in behavior Image:drawPolygonLine. check image formats"},
        {"return img:drawPolygonLine({0, 0}, -2, {1, 1, 1, 1})",
         kAt + "Error in behavior Image:drawPolygonLine. check image formats"},
        {"return img:drawLine(0, 0, 10, 10, {1, 1, 1, 1}, 1, 5)", kAt + "Error in behavior Image:drawLine. check image formats"},
        {"return img:drawCircle(5, 5, -2, {1, 1, 1, 1})", kAt + "Error in behavior Image:drawCircle. check image formats"},
        {"local n = 0 for _, v in ipairs(img:getPixels()) do if v ~= 0 then n = n + 1 end end return n", "0"},
        {"img:drawLine(0, 0, 10, 0, {1, 1, 1, 1}) return img:getPixel(0, 5)[1]", "1"},
    });
}

}  // namespace
}  // namespace MOX
