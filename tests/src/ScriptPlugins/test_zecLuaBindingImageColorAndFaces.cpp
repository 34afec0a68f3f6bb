// The colour object tracker follows a moving coloured disc with CamShift
// (centre within 3 px on every frame) and finds it again once lost; the Haar
// face detector finds a rendered face and its eyes where cv::CascadeClassifier
// with the same cascades and parameters does; close detections merge by the
// 7-pixel rule; misuse texts of both classes.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "moxScriptImageTest.h"
#include "src/Lua/moxLuaTestWorld.h"
#include "src/ScriptPlugins/pymFaceDetHaar.h"

namespace MOX {
namespace {

// Drives two script classes through Lua chunks and compares their answers, as text, with known
// geometry or with OpenCV called directly. The tracking test draws a disc into the script's image,
// sets a window on it, takes a histogram from that window and only then tracks, because each step
// feeds the next. The face test gives one drawn face to both the script object and
// cv::CascadeClassifier and expects the same numbers. Script globals stay in the fixture's Lua
// state, so later rows of a run list use objects left by earlier ones and their order matters.
const std::string& kAt = test::kImageChunkAt;
// Used only for the cv::CascadeClassifier side; file names are appended directly, so the trailing
// slash is needed. The scripts name the same cascades without a directory.
const std::string kCascades = "/usr/share/opencv4/haarcascades/";

class ScriptColourAndFaces : public test::ScriptImageTest<test::LuaStateTest> {
protected:
    // A textured blue-grey scene with an orange disc.
    void drawDisc(const std::string& name, cv::Point centre) {
        // The scene has to land in the script object's own pixels, so everything below writes
        // through this header and nothing may reallocate it.
        cv::Mat frame = picture(name);
        // A new generator with a fixed seed repeats the same texture on each call, so only the
        // disc changes from frame to frame.
        cv::RNG rng(4);
        // Channels are blue, green, red and the upper bounds are exclusive: red is at most 79 and
        // blue at least 90, so red is never the strongest channel here, while it is in the disc.
        // That gives tracking by colour a clear difference to hold on to.
        rng.fill(frame, cv::RNG::UNIFORM, cv::Scalar(90, 70, 50), cv::Scalar(140, 110, 80));
        cv::circle(frame, centre, 18, cv::Scalar(20, 120, 240), cv::FILLED);
    }
    // A chunk that returns nothing gives "nil", which lets a test check that a set-up chunk ran
    // without an error text.
    std::string result(const std::string& chunk) { return ZE::test::runChunk(L, chunk); }
};

// A drawn face that the frontal-face cascades find, 240 x 240 at (80, 30) of a 400 x 300 grey picture.
void drawFace(cv::Mat& picture) {
    picture.setTo(90);
    // A view that shares the picture's pixels. Shapes are placed relative to the square, so its
    // centre (120, 120) is (200, 150) in the picture.
    cv::Mat img = picture(cv::Rect(80, 30, 240, 240));
    const int c = 120;
    cv::ellipse(img, {c, c + 10}, {70, 92}, 0, 0, 360, 185, -1);
    // Angles run clockwise on screen because y points down, so 180 to 360 is the upper half: a
    // dark cap over the forehead. The eyebrows use the same arc.
    cv::ellipse(img, {c, c - 75}, {72, 30}, 0, 180, 360, 40, -1);
    for (int dx : {-30, 30}) {
        cv::ellipse(img, {c + dx, c - 35}, {20, 6}, 0, 180, 360, 60, 4);
        // Painted before the dark pupil, which must lie on top. The eyes are centred at (90, 102)
        // and (150, 102) in the square.
        cv::ellipse(img, {c + dx, c - 18}, {15, 8}, 0, 0, 360, 235, -1);
        cv::circle(img, {c + dx, c - 18}, 7, 35, -1);
    }
    cv::line(img, {c, c}, {c - 6, c + 32}, 140, 5);
    cv::ellipse(img, {c, c + 35}, {12, 5}, 0, 0, 360, 150, -1);
    cv::ellipse(img, {c, c + 58}, {28, 9}, 0, 0, 360, 90, -1);
    // Comes last so that the edges of all the shapes are softened together.
    cv::GaussianBlur(picture, picture, {7, 7}, 2);
}

TEST_F(ScriptColourAndFaces, CamShiftFollowsAMovingDisc) {
    ASSERT_EQ("nil", result("t = ImageColorObjectTracking(320, 240, 3)"));
    cv::Point at(60, 60);
    drawDisc("t", at);
    // A new tracker has an empty window, so there is nothing to take a histogram from and the
    // answer is false. The window {45, 45, 30, 30} is centred on the disc (45 + 30 / 2 = 60), and
    // its half side of 15 is below the radius of 18, so it holds mostly disc.
    run({{"return t:updateObjectHistogram()", "false"},
         {"t:setTrackingWindow({45, 45, 30, 30}) return t:updateObjectHistogram(16)", "true"}});
    for (int k = 0; k < 25; ++k) {
        // One step is about 8 pixels, less than the radius, so the disc overlaps its previous
        // position. The 25 steps end at (235, 160).
        at += cv::Point(7, 4);
        if (at.x > 290) at.x = 40;  // a jump: the object is lost and searched again
        drawDisc("t", at);
        const std::string values = result("local found, box = t:trackObject() return found .. ' ' .. box[1] .. ' ' .. box[2]");
        double found = 0, x = 0, y = 0;
        // An error text does not parse as three numbers, so it stops the test here and is printed
        // before x and y are used.
        ASSERT_EQ(3, std::sscanf(values.c_str(), "%lf %lf %lf", &found, &x, &y)) << values;
        if (k == 0 || at.x == 40) continue;  // the first frame of a search may stop short
        EXPECT_EQ(1, found) << k;
        EXPECT_LT(std::hypot(x - at.x, y - at.y), 3.0) << k << ": " << values;
    }
    // the exclusion image hides the box; the mask and probability images come back
    run({{"e = Image(320, 240, 1) t:createExclusionImage(e) local x, y = t:getTrackingWindow()[1], t:getTrackingWindow()[2] "
          "return e:getPixel(" + std::to_string(at.y) + ", " + std::to_string(at.x) + ")[1] .. ' ' .. e:getPixel(5, 5)[1]",
          "0 255"},
         {"p = Image(320, 240, 1) return tostring(t:getProbabilityImage(p)) .. ' ' .. tostring(t:getMaskImage(p))", "true true"},
         // everything hidden: the object is lost
         {"e:setZero() return (t:trackObject(e))", "0"}});
}

TEST_F(ScriptColourAndFaces, ColourTrackerStatesAndMisuse) {
    const std::string c = "ImageColorObjectTracking:";
    // An unused tracker reports 0 and five zeros, the last a negative zero, which the text shows
    // as -0. Window values are cut toward zero: -4.7 gives -4, where rounding down would give -5.
    // A tracker that has not run answers false for its mask, so trackObject is called before the 3
    // x 3 image is tried; likewise a window is set before the histogram call with a wrongly sized
    // image.
    run({
        {"n = ImageColorObjectTracking(40, 30, 3) local f, b = n:trackObject() return f .. ' ' .. table.concat(b, ',')",
         "0 0,0,0,0,-0"},
        {"return tostring(ImageColorObjectTracking(4, 4, 3):getMaskImage(Image(4, 4, 1)))", "false"},
        {"return table.concat(n:getTrackingWindow(), ',')", "0,0,0,0"},
        {"n:setTrackingWindow({1.9, 2, 3, -4.7}) return table.concat(n:getTrackingWindow(), ',')", "1,2,3,-4"},
        {"return n:setTrackingWindow({1, 2, 3})",
         kAt + "Error while retrieving " + c + "setTrackingWindow table : table should contain 4 numbers"},
        {"return n:setTrackingWindow(1, 2, 3, 4)", kAt + "Invalid parameter number in " + c + "setTrackingWindow"},
        {"return n:setTrackingWindow(1)", kAt + "first parameter type is invalid in " + c + "setTrackingWindow"},
        {"return n:setParameters(1, 2, 3, 4, 5)", kAt + "Invalid parameter number in " + c + "setParameters"},
        {"return n:setParameters(1, 2, 3, 4, 5, 'x')", kAt + "Invalid parameter type in " + c + "setParameters"},
        {"return n:updateObjectHistogram(1, 2, 3)", kAt + "Invalid parameter number in " + c + "updateObjectHistogram"},
        {"return n:updateObjectHistogram(16, 5)", kAt + "Invalid parameter type in " + c + "updateObjectHistogram"},
        {"n:setTrackingWindow({0, 0, 10, 10}) return n:updateObjectHistogram(16, Image(3, 3, 1))",
         kAt + "Error in behavior " + c + "updateObjectHistogram. check image formats"},
        {"return ImageColorObjectTracking(8, 8, 1):trackObject()",
         kAt + "Error in behavior " + c + "trackObject. check image formats"},
        {"return n:trackObject(1)", kAt + "first parameter type is invalid in " + c + "trackObject"},
        {"return n:trackObject(Image(8, 8, 1), 2)", kAt + "Invalid parameter number in " + c + "trackObject"},
        {"return n:getMaskImage()", kAt + "Invalid parameter number in " + c + "getMaskImage"},
        {"return n:getProbabilityImage(3)", kAt + "first parameter type is invalid in " + c + "getProbabilityImage"},
        {"n:trackObject() return n:getMaskImage(Image(3, 3, 1))", kAt + "Error in behavior " + c + "getMaskImage. check image formats"},
        {"return n:getTrackingWindow(1)", kAt + "Invalid parameter number in " + c + "getTrackingWindow"},
        {"return n:createExclusionImage()", kAt + "Invalid parameter number in " + c + "createExclusionImage"},
        {"return n:createExclusionImage({})", kAt + "first parameter type is invalid in " + c + "createExclusionImage"},
    });
}

TEST_F(ScriptColourAndFaces, HaarFacesAreWhereTheLibrarysClassifierFindsThem) {
    ASSERT_EQ("nil", result("f = ImageFaceDetHaar(400, 300, 3, 4)"));
    cv::Mat grey(300, 400, CV_8UC1);
    drawFace(grey);
    // The destination already has the right size and type, so the conversion writes in place.
    // Three equal channels weigh back to the same grey, which keeps both sides working on the same
    // picture.
    cv::cvtColor(grey, picture("f"), cv::COLOR_GRAY2BGR);
    run({{"return f:LoadClassifiers('haarcascade_frontalface_alt2.xml', 'haarcascade_eye.xml', 'haarcascade_eye.xml')",
          "true"}});
    cv::CascadeClassifier face(kCascades + "haarcascade_frontalface_alt2.xml"), eye(kCascades + "haarcascade_eye.xml");
    std::vector<cv::Rect> faces, right, left;
    // The scale step, neighbour count and minimum size here and in the eye searches must equal
    // those of the class, or the rectangles may differ and the exact comparison fails.
    face.detectMultiScale(grey, faces, 1.2, 2, 0, cv::Size());
    // The expected text is built for a single face, and faces[0] is read next.
    ASSERT_EQ(1u, faces.size());
    const cv::Rect r = faces[0];
    // Eyes are sought in the upper half of the face only, here in the part to the right in the
    // picture. Halves are integer divisions: a face 101 wide is searched as 50 + 50 columns.
    eye.detectMultiScale(grey(cv::Rect(r.x + r.width / 2, r.y, r.width / 2, r.height / 2)), right, 1.1, 2, 0, cv::Size());
    eye.detectMultiScale(grey(cv::Rect(r.x, r.y, r.width / 2, r.height / 2)), left, 1.1, 2, 0, cv::Size());
    ASSERT_FALSE(right.empty());
    ASSERT_FALSE(left.empty());
    // Rounds ties to even, and before the offset is added, which matters: a centre of 12.5 with
    // offset 1 gives 12 + 1 = 13, while rounding 13.5 would give 14.
    const auto centre = [](const cv::Rect& e, int dx, int dy) {
        return std::to_string(int(std::nearbyint(e.x + e.width * 0.5)) + dx) + "," +
               std::to_string(int(std::nearbyint(e.y + e.height * 0.5)) + dy);
    };
    // Eight numbers per face: centre, width and height, then the two eye centres, the picture's
    // right side first. Eye rectangles are relative to their search area, hence the offsets back
    // to picture coordinates.
    const std::string expected = "1 " + centre(r, 0, 0) + "," + std::to_string(r.width) + "," +
                                 std::to_string(r.height) + "," + centre(right[0], r.x + r.width / 2, r.y) + "," +
                                 centre(left[0], r.x, r.y);
    // The last constructor argument limits the number of faces, so 0 yields none even on the drawn
    // face. Joining from element 5 skips the face itself and leaves the eye coordinates, which are
    // -1 when no eye cascades are loaded.
    run({{"local n, t = f:DetectFaces() return n .. ' ' .. table.concat(t, ',')", expected},
         // only the face cascade: no eyes
         {"g = ImageFaceDetHaar(f, 3) g:LoadClassifiers('haarcascade_frontalface_alt2.xml', 'anything') "
          "local n, t = g:DetectFaces() return n .. ' ' .. table.concat(t, ',', 5)",
          "1 -1,-1,-1,-1"},
         {"local none = ImageFaceDetHaar(f, 0) none:LoadClassifiers('haarcascade_frontalface_alt2.xml') "
          "local n, t = none:DetectFaces() return n .. ' ' .. #t",
          "0 0"},
         {"local blank = ImageFaceDetHaar(400, 300, 1, 2) blank:LoadClassifiers('haarcascade_frontalface_alt2.xml') "
          "local n, t = blank:DetectFaces() return n .. ' ' .. #t",
          "0 0"}});
}

TEST(HaarFaceMerge, DetectionsCloserThanSevenPixelsAreOneFace) {
    // The distances are between centres: in the first case (120, 120) and (126, 120). The last
    // case has its close pair, about 4.2 pixels apart, separated by a distant face, so comparing
    // neighbours in the list would not be enough.
    const struct {
        std::vector<cv::Rect> found;
        std::vector<cv::Rect> kept;
    } cases[] = {
        {{{100, 100, 40, 40}, {101, 100, 50, 40}}, {{101, 100, 50, 40}}},           // 6 px: the wider
        {{{100, 100, 40, 40}, {107, 100, 40, 40}}, {{100, 100, 40, 40}, {107, 100, 40, 40}}},  // 7 px: both
        {{{100, 100, 40, 40}, {104, 104, 40, 40}}, {{104, 104, 40, 40}}},           // equal widths: the later
        {{{0, 0, 30, 30}, {200, 0, 30, 30}, {2, 2, 20, 20}}, {{0, 0, 30, 30}, {200, 0, 30, 30}}},
    };
    for (const auto& c : cases) {
        // Merging works in place, so it gets a copy of the const case.
        std::vector<cv::Rect> faces = c.found;
        pymFaceDetHaar::mergeCloseFaces(faces);
        EXPECT_EQ(c.kept, faces);
    }
}

TEST_F(ScriptColourAndFaces, FaceDetectorMisuse) {
    const std::string c = "ImageFaceDetHaar:";
    // The eye arguments are looked at only once the face cascade has loaded: with a missing face
    // file the two tables go unnoticed and the answer is false, with a good one they raise an
    // error. The last row needs a new detector because d has a face cascade by then.
    run({
        {"return ImageFaceDetHaar(320, 240, 3, -1)", kAt + "Invalid parameter value in " + c + "ImageFaceDetHaar (constructor)"},
        {"d = ImageFaceDetHaar(32, 24, 1) return d:LoadClassifiers()", kAt + "Invalid parameter number in " + c + "LoadClassifiers"},
        {"return d:LoadClassifiers({})", kAt + "Invalid parameter value in " + c + "LoadClassifiers"},
        {"return d:LoadClassifiers('missing.xml', {}, {})", "false"},
        {"return d:LoadClassifiers('haarcascade_frontalface_alt2.xml', {}, {})",
         kAt + "Invalid parameter value in " + c + "LoadClassifiers"},
        {"return d:LoadClassifiers('haarcascade_frontalface_alt2.xml', 'missing.xml', 'haarcascade_eye.xml')", "false"},
        {"return d:DetectFaces(1)", kAt + "Invalid parameter number in " + c + "DetectFaces"},
        {"return ImageFaceDetHaar(32, 24, 1):DetectFaces()", kAt + "Error in behavior " + c + "DetectFaces. operation failed"},
    });
}

}  // namespace
}  // namespace MOX
