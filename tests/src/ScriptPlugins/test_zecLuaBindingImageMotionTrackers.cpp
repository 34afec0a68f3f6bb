// The script classes ImageMotionTrackerMultiArea and ImageMotionTrackerDriving
// on synthetic motion: areas follow moving patches and are kept apart, the
// wheel is placed, turned by hands moving in opposite directions and kept
// inside the frame; indices that name nothing; debug pictures; misuse texts.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include <opencv2/imgproc.hpp>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"

namespace MOX {
namespace {

// Drives the two trackers with drawn frames whose motion is known and compares the positions,
// angles and radii they report. A tracker global is an image too and holds the previous frame: a
// test draws the start into it, draws the next frame into cur, calls Track(cur) and then copies
// cur into the tracker for the following step. The fixture supplies the textured patch and the
// drawing; the rows given to run() read the tracker state left by earlier chunks, so their order
// matters.
const std::string& kAt = test::kImageChunkAt;

class ScriptMotionTrackers : public test::ScriptImageTest<test::LuaStateTest> {
protected:
    void SetUp() override {
        ScriptImageTest::SetUp();
        // A skip or fatal failure in the base class ends just its own SetUp, so it has to be asked
        // for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // A fixed seed makes the random draws repeat from run to run, and with them the texture
        // being tracked.
        cv::RNG rng(21);
        m_patch = cv::Mat(40, 40, CV_8UC1, cv::Scalar(120));
        for (int k = 0; k < 30; ++k) {
            // The upper bound of uniform is exclusive, so corners reach 33 and sides 8. A
            // rectangle may therefore pass the 40-pixel edge, where cv::rectangle clips it.
            const cv::Point corner(rng.uniform(0, 34), rng.uniform(0, 34));
            // The first draw is 0 or 1, so the grey lies in 0 to 54 or in 200 to 254. Either way
            // it stands out from the patch's base of 120 and gives the tracker corners to hold on
            // to.
            cv::rectangle(m_patch, cv::Rect(corner, cv::Size(rng.uniform(4, 9), rng.uniform(4, 9))),
                          cv::Scalar(rng.uniform(0, 2) * 200 + rng.uniform(0, 55)), cv::FILLED);
        }
    }
    // Patches centred at the points on a flat 320 x 240 background, into the image global.
    void draw(const std::string& name, const std::vector<cv::Point>& centres) {
        // The Mat shares the global's pixels, so nothing has to be written back.
        cv::Mat frame = picture(name);
        // Wipes the patches of the frame before; with no centres the result is a flat picture
        // without any texture.
        frame.setTo(60);
        // The 40 x 40 target must lie inside the frame or taking the region throws, so centres
        // must stay within x 20 to 300 and y 20 to 220. Where patches overlap, the later one
        // covers the earlier.
        for (const cv::Point& c : centres) m_patch.copyTo(frame(cv::Rect(c.x - 20, c.y - 20, 40, 40)));
    }
    // Runs a chunk and hands back its answer as text without comparing it, "nil" when nothing is
    // returned.
    std::string pairOf(const std::string& chunk) { return ZE::test::runChunk(L, chunk); }

    cv::Mat m_patch;
};

TEST_F(ScriptMotionTrackers, MultiAreaFollowsPatchesAndKeepsAreasApart) {
    // Six areas are asked for in five, and two are put on the same point in mt; the rows below
    // look at what becomes of each.
    ASSERT_EQ("nil", pairOf("five = ImageMotionTrackerMultiArea(320, 240, 1) for k = 1, 6 do five:AddTracker(9, 9) end "
                            "mt = ImageMotionTrackerMultiArea(320, 240, 1) cur = Image(320, 240, 1) "
                            "mt:AddTracker(100, 100) mt:AddTracker(100, 100) mt:SetGenerateDebugImage(true)"));
    // The tracker holds at most five areas, and the sixth AddTracker is ignored without an error.
    run({{"return five:GetTrackerNumber()", "5"}});
    // two areas at one point are pushed at least 2r apart, inside the frame
    draw("mt", {});
    draw("cur", {});
    ASSERT_EQ("nil", pairOf("mt:Track(cur)"));
    // Areas are numbered from 0, so 7 and 9 name nothing here. Such calls raise no error and still
    // return their full number of values: false, two values for a position, four zeros for the
    // motion. The debug picture must keep the background grey 60 in more than 50000 of its 320 x
    // 240 = 76800 pixels.
    run({{"local a, b = mt:GetObjectPosition(0) local c, d = mt:GetObjectPosition(1) "
          "return tostring(math.sqrt((a - c) ^ 2 + (b - d) ^ 2) >= 2 * mt:GetCircleRadius(0) and "
          "math.min(a, b, c, d) >= 0 and math.max(a, c) <= 319 and math.max(b, d) <= 239)",
          "true"},
         {"return mt:GetIsClicked(7), mt:GetObjectPosition(7)", "false"},
         {"return select('#', mt:GetObjectPosition(7)) .. ' ' .. table.concat({mt:GetMotionParameters(9)}, ',')",
          "2 0,0,0,0"},
         {"d = Image(320, 240, 3) mt:GetDebugImage(d) return d:count({60, 60, 60, 0}) > 50000", "true"}});

    // one area on a moving patch follows it
    ASSERT_EQ("nil", pairOf("one = ImageMotionTrackerMultiArea(320, 240, 1) one:AddTracker(120, 100)"));
    // Has to match the point given to AddTracker, so that the area starts on the middle of the
    // patch.
    cv::Point at(120, 100);
    draw("one", {at});
    for (int k = 0; k < 10; ++k) {
        // The move comes before drawing, so the tracker holds the old place and cur the new one, 4
        // right and 2 down. Ten steps lead from (120, 100) to (160, 120).
        at += cv::Point(4, 2);
        draw("cur", {at});
        // The copy makes this frame the previous one for the next round; without it the distance
        // to the stored frame would grow by one step each time.
        ASSERT_EQ("nil", pairOf("one:Track(cur) cur:copy(one)"));
    }
    // The position may be off by less than 10 pixels after ten frames, while the translation of
    // the last step must be within half a pixel of (4, 2).
    run({{"local x, y = one:GetObjectPosition(0) return math.abs(x - " + std::to_string(at.x) + ") < 10 and math.abs(y - " +
              std::to_string(at.y) + ") < 10",
          "true"},
         {"local tx, ty, a, s = one:GetMotionParameters(0) return math.abs(tx - 4) < 0.5 and math.abs(ty - 2) < 0.5",
          "true"},
         {"local mx, my = one:GetMotionVector(0) return mx > 3 and my > 1", "true"},
         // without position updates only the motion values change
         {"one:SetUpdateObjectPosition(0, false) local x, y = one:GetObjectPosition(0) one:Track(cur) "
          "local u, v = one:GetObjectPosition(0) return x == u and y == v",
          "true"}});
}

TEST_F(ScriptMotionTrackers, DrivingPlacesAndTurnsTheWheel) {
    // Without a set position the wheel sits at the middle of the frame, (160, 120), and the hands
    // lie one radius of 80 to its left and right, at x 80 and 240. Moved to (100, 100), the hands
    // follow to x 20 and 180. Setting a radius alone leaves the scale at 1, since no frame has
    // been tracked since.
    run({{"w = ImageMotionTrackerDriving(320, 240, 1) cur = Image(320, 240, 1) w:Track(cur) "
          "return table.concat({w:GetWheelPosition()}, ',') .. ' ' .. table.concat({w:GetFirstHandPosition()}, ',') .. "
          "' ' .. table.concat({w:GetSecondHandPosition()}, ',') .. ' ' .. w:GetWheelRadius() .. ' ' .. "
          "w:GetHandCircleRadius()",
          "160,120 80,120 240,120 80 40"},
         {"v = ImageMotionTrackerDriving(320, 240, 1) v:SetWheelPosition(100, 100) v:Track(cur) "
          "return table.concat({v:GetWheelPosition()}, ',') .. ' ' .. table.concat({v:GetFirstHandPosition()}, ',') .. "
          "' ' .. table.concat({v:GetSecondHandPosition()}, ',')",
          "100,100 20,100 180,100"},
         {"v:SetWheelRadius(100) local s = v:GetWheelScale() return s", "1"}});
    // the left hand moves up, the right hand down: the wheel turns clockwise (the angle grows)
    cv::Point left(80, 120), right(240, 120);
    // Puts the starting frame into the tracker, as the previous picture for the first Track.
    draw("w", {left, right});
    double last = 0;
    for (int k = 0; k < 6; ++k) {
        left += cv::Point(0, -3);
        right += cv::Point(0, 3);
        draw("cur", {left, right});
        ASSERT_EQ("nil", pairOf("w:Track(cur) cur:copy(w)"));
        const double angle = std::stod(pairOf("return w:GetWheelOrientation()"));
        // The first two frames are exempt from the comparison; from k = 2 on, each angle must
        // exceed the one before it.
        if (k >= 2) {
            EXPECT_GT(angle, last) << k;
        }
        last = angle;
    }
    // After six frames each hand is 18 pixels from its start at a radius of 80, an angle of about
    // 0.22 radians. The bound of 0.05 asks for a clear turn without demanding that the wheel has
    // caught up fully.
    EXPECT_GT(last, 0.05);
    // Image y grows downwards, so a clockwise turn is a positive atan2 and can be compared with
    // the orientation directly. A radius of 200 around x 160 would put a hand at -40, outside the
    // frame, so that wheel stays at angle 0 and scale 1. The scale is compared with radius / 100
    // as read after Track, not with a fixed number.
    run({// the hands sit on the wheel at its orientation
         {"local x, y = w:GetSecondHandPosition() local cx, cy = w:GetWheelPosition() "
          "return math.abs(math.atan2(y - cy, x - cx) - w:GetWheelOrientation()) < 1e-4",
          "true"},
         // a wheel that would put a hand outside the frame keeps its radius and orientation
         {"local big = ImageMotionTrackerDriving(320, 240, 1) big:SetWheelRadius(200) big:Track(cur) "
          "return big:GetWheelRadius() .. ' ' .. big:GetWheelOrientation() .. ' ' .. big:GetWheelScale()",
          "200 0 1"},
         // the scale follows a new radius at the next frame
         {"w:SetWheelRadius(64) local s0 = w:GetWheelScale() w:SetWheelRadius(100) local before = w:GetWheelScale() "
          "w:Track(cur) return tostring(before == s0) .. ' ' .. tostring(w:GetWheelScale() == w:GetWheelRadius() / 100)",
          "true true"},
         // the radius never goes below the hands' circle radius
         {"local s = ImageMotionTrackerDriving(320, 240, 1) s:SetWheelRadius(10) s:Track(cur) return s:GetWheelRadius()",
          "40"}});
}

TEST_F(ScriptMotionTrackers, DebugPicturesAndMisuse) {
    // The tracker's debug picture fits into big, which is 320 x 320 with three channels; small
    // fits neither kind of debug picture and serves to provoke the format errors.
    ASSERT_EQ("nil", pairOf("mt = ImageMotionTrackerMultiArea(320, 240, 1) mt:AddTracker(100, 100) "
                            "w = ImageMotionTrackerDriving(320, 240, 1) cur = Image(320, 240, 1) "
                            "big = Image(320, 320, 3) small = Image(8, 8, 3)"));
    const std::string m = "ImageMotionTrackerMultiArea:", d = "ImageMotionTrackerDriving:";
    // The 22 tracker parameters as Lua arguments. The first is the circle radius, read back as 40
    // below, and the 16th is the boolean. The multi-area tracker takes an area index in front, so
    // the same boolean is its parameter 17.
    const std::string p22 = "40, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, true, 2, 0.01, 5, 20, 0.02, 40";
    // Order matters: small is accepted quietly as long as no debug picture exists, and raises the
    // format error once generation is switched on and a frame has been tracked. Booleans must be
    // real ones, so 1 is refused. Setting parameters for area 9, which does not exist, is ignored,
    // and a radius of 30.6 is rounded to 31.
    run({
        // nothing drawn yet: nothing copied, nothing raised
        {"mt:GetDebugImage(small) mt:GetTrackerDebugImage(0, small) w:GetDebugImage(small) return 'ok'", "ok"},
        {"mt:SetGenerateTrackerDebugImage(0, true) mt:Track(cur) mt:GetTrackerDebugImage(0, big) "
         "return big:count({0, 0, 0, 0}) < 320 * 320",
         "true"},
        {"return mt:GetTrackerDebugImage(0, small)",
         kAt + "Error in behavior " + m + "GetTrackerDebugImage. check image formats"},
        {"mt:SetGenerateDebugImage(true) mt:Track(cur) return mt:GetDebugImage(small)",
         kAt + "Error in behavior " + m + "GetDebugImage. check image formats"},
        {"w:SetGenerateDebugImage(true) w:Track(cur) return w:GetDebugImage(small)",
         kAt + "Error in behavior " + d + "GetDebugImage. check image formats"},
        {"w:SetGenerateTrackerDebugImage(true) w:Track(cur) return w:GetTrackerDebugImages(small, small)",
         kAt + "Error in behavior " + d + "GetTrackerDebugImages. check image formats"},
        {"return ImageMotionTrackerMultiArea(1, 2)", kAt + "Invalid parameter number in " + m + "ImageMotionTrackerMultiArea (constructor)"},
        {"return ImageMotionTrackerDriving('x', 2, 1)", kAt + "Invalid parameter type in " + d + "ImageMotionTrackerDriving (constructor)"},
        {"return mt:AddTracker(1)", kAt + "Invalid parameter number in " + m + "AddTracker"},
        {"return mt:AddTracker(1, 'y')", kAt + "Invalid parameter 2 type in " + m + "AddTracker"},
        {"return mt:Track(1)", kAt + "Invalid parameter 1 type in " + m + "Track"},
        {"return mt:SetTrackerParameters(0, 40, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, true, 2, 0.01, 5, 20, 0.02)",
         kAt + "Invalid parameter number in " + m + "SetTrackerParameters"},
        {"return mt:SetTrackerParameters(0, 40, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, 1, 2, 0.01, 5, 20, 0.02, 40)",
         kAt + "Invalid parameter 17 type in " + m + "SetTrackerParameters"},
        {"mt:SetTrackerParameters(0, " + p22 + ") mt:SetTrackerParameters(9, " + p22 + ") return mt:GetCircleRadius(0)", "40"},
        {"return mt:SetCircleRadius(0, {})", kAt + "Invalid parameter 2 type in " + m + "SetCircleRadius"},
        {"mt:SetCircleRadius(0, 30.6) return mt:GetCircleRadius(0)", "31"},
        {"return mt:SetUpdateObjectPosition(0, 1)", kAt + "Invalid parameter 2 type in " + m + "SetUpdateObjectPosition"},
        {"return mt:GetTrackerNumber(1)", kAt + "Invalid parameter number in " + m + "GetTrackerNumber"},
        {"return mt:GetIsStable()", kAt + "Invalid parameter number in " + m + "GetIsStable"},
        {"return w:SetTrackerParameters(" + p22 + ", 1)", kAt + "Invalid parameter number in " + d + "SetTrackerParameters"},
        {"return w:SetTrackerParameters(40, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, 1, 2, 0.01, 5, 20, 0.02, 40)",
         kAt + "Invalid parameter 16 type in " + d + "SetTrackerParameters"},
        {"w:SetTrackerParameters(35, 50, 20, 5, 10, 3, 3, 0.03, 200, 30, 20, 0.001, 1, 1, 0.3, true, 2, 0.01, 5, 20, 0.02, 40) "
         "return w:GetHandCircleRadius()",
         "35"},
        {"return w:GetTrackerDebugImages(small)", kAt + "Invalid parameter number in " + d + "GetTrackerDebugImages"},
        {"return w:SetWheelPosition(1, 'x')", kAt + "Invalid parameter 2 type in " + d + "SetWheelPosition"},
        {"return w:SetWheelRadius()", kAt + "Invalid parameter number in " + d + "SetWheelRadius"},
        {"return w:SetGenerateDebugImage(1)", kAt + "Invalid parameter 1 type in " + d + "SetGenerateDebugImage"},
        // a colour frame is refused by the trackers and raises nothing
        {"mt:Track(Image(320, 240, 3)) w:Track(Image(320, 240, 3)) return 'ok'", "ok"},
    });
}

}  // namespace
}  // namespace MOX
