// Under a display: a scenario script takes the frames of a file capture into
// images (true once per new frame, converted by a colour code, refused into
// an image of another size and then taken by a fitting one), saves an image
// beside itself and loads it back; an image written into a texture reads back
// bottom row first; the picture of the render window equals its pixels.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <OgreHardwarePixelBuffer.h>
#include <OgrePixelFormat.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "src/Lua/moxLuaWindowTest.h"
#include "src/Lua/zeLuaTestRun.h"
#include "src/Lua/zecLuaBindingRenderWindow.h"
#include "src/Lua/zecLuaBindingTexture.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoCapture.h"
#include "moxScriptImageTest.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace {

using ZE::test::runChunk;

// The tests here drive the engine from both sides: Lua chunks run on the shared state L act as a
// user's script, while C++ reads the same objects directly. Pictures are fetched with picture(),
// whose matrix shares the script image's pixels, so noise written from C++ is what the next script
// call sends on. The capture test instead lets a scenario script run inside the engine and report
// through globals, which global() turns into text. All tests need rendered frames or a texture
// buffer, hence the window fixture as the base.
class ScriptImageExchange : public test::ScriptImageTest<test::LuaWindowTest> {
protected:
    // The name is pasted into a Lua chunk, so any Lua expression would do. A table is joined with
    // spaces after tostring on its elements: {false, 0} gives "false 0" and an empty table gives
    // "". Anything else is returned as it is, so a global the script has not yet set reads "nil".
    std::string global(const std::string& name) {
        return runChunk(L, "local v = " + name +
                               " if type(v) ~= 'table' then return v end "
                               "local t = {} for i = 1, #v do t[i] = tostring(v[i]) end return table.concat(t, ' ')");
    }

    // The script names its files without a directory, and they are expected here because the
    // script itself is written here.
    ZE::test::ScopedTempDir temp;
};

// The scenario's script; it records what it saw in globals and sets `done`.
const char kCaptureScript[] = R"(
local scene = getCurrentScene()
local cap = VideoCapture(scene:createObject(CID_VIDEOCAPTURE))
cap:setName("camera")
cap:setResource("clip.xml") cap:open() cap:play()
img = Image(160, 120, 3)
img:set({9, 9, 9, 0})
beforeFirst = {img:getFromCapture(cap), img:getPixel(5, 5)[1]}
-- The outcome of a call made from this script, whose position its errors name.
local function refusal(f, ...)
  local args = {...}
  local ok, message = pcall(function() local result = f(unpack(args)) return result end)
  return tostring(ok) .. " " .. tostring(message)
end
misuse = {refusal(img.getFromCapture, img, 5), refusal(img.getFromCapture, img, Texture()),
          refusal(img.getFromCapture, img)}
-- Polled twice per frame once the file's frames come: true once for each new frame.
while cap:getFrameIndex() < 0 do coroutine.yield() end
polls = {}
local copies, last = 0, nil
for turn = 1, 400 do
  local okFirst, first = pcall(img.getFromCapture, img, cap)
  if not okFirst then failure = first break end
  local second = img:getFromCapture(cap)
  if second then polls[#polls + 1] = "second call true" end
  if first then
    if cap:getTimeCode() == last then polls[#polls + 1] = "same frame twice" end
    last = cap:getTimeCode()
    copies = copies + 1
  elseif cap:getTimeCode() ~= last then
    polls[#polls + 1] = "new frame missed"
  end
  turns, seen = turn, cap:getFrameIndex()
  if copies >= 4 then break end
  coroutine.yield()
end
copied = copies
-- Wait for a frame this object has not copied.
while not img:getFromCapture(cap) do coroutine.yield() end
small = Image(80, 60, 3)
refused = refusal(small.getFromCapture, small, cap)
fitting = Image(160, 120, 3)
grey = Image(160, 120, 1)
taken = {fitting:getFromCapture(cap), grey:getFromCapture(cap, 6), grey:getFromCapture(cap, 6),
         pcall(grey.getFromCapture, Image(160, 120, 1), cap)}
recent = Image(160, 120, 3)
mostRecent = {recent:getMostRecentFromCapture(cap), recent:getMostRecentFromCapture(cap)}
fitting:save("shot.png")
loaded = Image()
loaded:load("shot.png")
loadedGrey = Image()
loadedGrey:load("shot.png", 0)
local missingOk, missingMessage = pcall(loaded.load, loaded, "missing.png")
files = {missingOk, missingMessage, loaded:getWidth(), loaded:getHeight(), loadedGrey:getChannelNb(),
         refusal(loaded.save, loaded, {}), refusal(loaded.save, loaded)}
done = true
while true do coroutine.yield() end
)";

// The C++ side only prepares the files, renders frames until the script sets `done`, and then
// checks the globals it left. The script never asserts, so a wrong result shows up in the
// comparisons below.
TEST_F(ScriptImageExchange, AScriptTakesEachCaptureFrameOnceAndSavesAndLoadsBesideItself) {
    // Forty frames of 160x120 at 25 per second, the size of the script's Image(160, 120, 3).
    // Standard error is joined to the output so that a failure of ffmpeg can be shown by the
    // assertion.
    const ZE::test::CommandResult made = ZE::test::runCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x120:r=25 -frames:v 40 -pix_fmt yuv420p " +
        ZE::test::shellQuote(temp.file("clip.mp4")) + " 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;
    // The clip is named relative to this file, and the pixel format asked for has three channels,
    // which the script's unconverted copies depend on.
    ZE::test::writeWholeFile(temp.file("clip.xml"),
                             "<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_FILE>clip.mp4</VIDEO_CAPTURE_FILE>"
                             "<VIDEO_CAPTURE_PIXEL_FORMAT>RGB24</VIDEO_CAPTURE_PIXEL_FORMAT>"
                             "<VIDEO_CAPTURE_DELAY>0</VIDEO_CAPTURE_DELAY></VIDEOCAP></VIDEOCAP>");
    // The scenario refers to this script by name, so it has to be on disk before the scene plays.
    ZE::test::writeWholeFile(temp.file("images.lua"), kCaptureScript);
    ZE::test::writeWholeFile(temp.file("scenario.dpd"),
                             "<kelvra version=\"1\"><scene name=\"images\">"
                             "<luascript name=\"driver\" file=\"images.lua\" trigger=\"true\"/>"
                             "</scene></kelvra>");
    ASSERT_EQ(0, world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(temp.file("scenario.dpd")), nullptr,
                                                                 nullptr));
    moxcScene* scene = world->context()->getCurrentScene();
    ASSERT_NE(nullptr, scene);
    scene->play();
    // The script yields in endless loops while it waits for frames. Without a limit, a capture
    // that delivers nothing would hang the test instead of failing it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (global("done") != "true" && std::chrono::steady_clock::now() < deadline) world->renderOneFrame();
    // The other globals are printed because they show how far the script came: those it had not
    // reached print as "nil".
    ASSERT_EQ("true", global("done")) << global("beforeFirst") << " / " << global("misuse") << " / "
                                      << global("copied") << " / " << global("polls") << " / " << global("turns") << " / "
                                      << global("seen") << " / " << global("failure");

    // False does not mean the image was left alone. It had been filled with 9, and its first
    // channel reads 0 once the call has returned.
    EXPECT_EQ("false 0", global("beforeFirst"));
    EXPECT_EQ("false [string \"...\"]:12: first parameter type is invalid in Image:getFromCapture "
              "false [string \"...\"]:12: first parameter type is invalid in Image:getFromCapture "
              "false [string \"...\"]:12: Invalid parameter number in Image:getFromCapture",
              global("misuse"));
    // The script adds to polls only when a rule is broken: a second copy within one turn, a copy
    // with an unchanged time code, or a changed time code without a copy. Empty therefore means
    // that no turn broke them.
    EXPECT_EQ("", global("polls"));
    // The polling loop ends at the fourth copy, or after 400 turns with fewer.
    EXPECT_EQ("4", global("copied"));
    EXPECT_EQ("false [string \"...\"]:12: Error in behavior Image:getFromCapture. OpenCV copy failed",
              global("refused"));
    // Frames are counted as taken per image: `fitting` and `grey` each get true for a frame that
    // `img` has already copied, and the second call on `grey` gets false. The last pair comes from
    // a three-channel frame offered to a one-channel image without a colour code. Its text has no
    // position because pcall calls the method directly, with no Lua line in between.
    EXPECT_EQ("true true false false Error in behavior Image:getFromCapture. OpenCV copy failed", global("taken"));
    // Asked twice with no yield between, the most recent frame too is handed over only once.
    EXPECT_EQ("true false", global("mostRecent"));

    // The copies are the current frame's pixels, and its grey picture.
    auto* camera = dynamic_cast<moxcVideoCapture*>(scene->findObject("camera"));
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(nullptr, camera->getCurrentFrame());
    // No frame has been rendered since the script set `done`, so this should still be the frame
    // the script copied. Rendering again before this point would break the comparison.
    const cv::Mat frame = camera->getCurrentFrame()->image;
    ASSERT_EQ(CV_8UC3, frame.type());
    const cv::Mat fitting = picture("fitting");
    // NORM_INF is the largest absolute difference of any sample, so 0 means that the pictures are
    // equal everywhere.
    EXPECT_EQ(0, cv::norm(frame, fitting, cv::NORM_INF));
    cv::Mat grey;
    // The script passed the bare number 6, which is the value of cv::COLOR_BGR2GRAY.
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(0, cv::norm(grey, picture("grey"), cv::NORM_INF));

    // The file beside the script, read by another decoder, and read back by the script.
    const ZE::test::CommandResult read = ZE::test::runCommand(
        "/usr/bin/python3 -c \"import cv2, sys; m = cv2.imread(sys.argv[1]); print(m.shape, int(m.sum()))\" " +
        ZE::test::shellQuote(temp.file("shot.png")) + " 2>&1");
    ASSERT_EQ(0, read.exitCode) << read.output;
    // The shape is printed as rows, columns, channels, hence 120 before 160. The expected number
    // adds the sums of the three channels, as m.sum() runs over all samples.
    EXPECT_EQ("(120, 160, 3) " + std::to_string(static_cast<long long>(cv::sum(fitting)[0] + cv::sum(fitting)[1] +
                                                                        cv::sum(fitting)[2])) + "\n",
              read.output);
    // PNG is lossless, so the picture read back must be identical.
    EXPECT_EQ(0, cv::norm(fitting, picture("loaded"), cv::NORM_INF));
    cv::Mat loadedGrey = picture("loadedGrey");
    // Loading with 0 as second argument gives a single channel. The type is checked first because
    // the norm below needs matching types.
    ASSERT_EQ(CV_8UC1, loadedGrey.type());
    EXPECT_LE(cv::norm(grey, loadedGrey, cv::NORM_INF), 1.0);  // the file's own grey rounding
    EXPECT_EQ("false Error in behavior Image:load. operation failed, invalid path ? 160 120 1 "
              "false [string \"...\"]:12: Invalid parameter value in Image:save "
              "false [string \"...\"]:12: Invalid parameter number in Image:save",
              global("files"));
}

TEST_F(ScriptImageExchange, ATextureTakesTheImageBottomRowFirst) {
    auto* texture = test::createIn<moxcTexture>(world->scene(), MOX_CLASS_TEXTURE);
    ASSERT_NE(nullptr, texture);
    ZE::zecLuaBinder<zecLuaBindingTexture>::push(L, new zecLuaBindingTexture(texture), true);
    lua_setglobal(L, "tex");
    // Width and height are odd and differ, so swapped dimensions or a wrong row length cannot pass
    // unnoticed.
    ASSERT_EQ("0", runChunk(L, "tex:setWidth(7) tex:setHeight(5) tex:setFormat(PF_A8R8G8B8) "
                               "tex:setUsage(TU_DYNAMIC) return tex:load()"));
    const auto readBack = [&] {
        // A freshly allocated matrix has no gaps between rows, here 7 * 4 = 28 bytes each, which
        // is the layout the PixelBox below describes.
        cv::Mat read(5, 7, CV_8UC4, cv::Scalar::all(0));
        texture->getOgreTexture()->getBuffer()->blitToMemory(Ogre::PixelBox(7, 5, 1, Ogre::PF_BYTE_BGRA, read.data));
        return read;
    };
    // A code of -1 stands for an image that already has the three channels and needs no
    // conversion.
    const struct {
        const char* make;
        int code;  // the conversion of the image to the texture's blue, green, red
    } cases[] = {{"img = Image(7, 5, 3)", -1}, {"img = Image(7, 5, 1)", cv::COLOR_GRAY2BGR},
                 {"img = Image(7, 5, 4)", cv::COLOR_BGRA2BGR}};
    cv::RNG rng(7);
    for (const auto& c : cases) {
        ASSERT_EQ("nil", runChunk(L, c.make));
        cv::Mat pixels = picture("img");
        // The upper bound is exclusive, so samples run from 0 to 255. The fill goes straight into
        // the script's image.
        rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
        ASSERT_EQ("nil", runChunk(L, "img:copyToTexture(tex)"));
        cv::Mat expected, flipped, channels;
        if (c.code < 0) {
            expected = pixels.clone();
        } else {
            cv::cvtColor(pixels, expected, c.code);
        }
        // Flip code 0 reverses the order of the rows: row 0 of the image is expected in row 4 of
        // the texture.
        cv::flip(expected, flipped, 0);
        // Dropping the fourth channel leaves alpha out of the comparison.
        cv::cvtColor(readBack(), channels, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(0, cv::norm(flipped, channels, cv::NORM_INF)) << c.make;
    }
    // A larger image gives the texture its bottom rows; nothing is written outside.
    ASSERT_EQ("nil", runChunk(L, "img = Image(9, 8, 3)"));
    cv::Mat large = picture("img");
    rng.fill(large, cv::RNG::UNIFORM, 0, 256);
    ASSERT_EQ("nil", runChunk(L, "img:copyToTexture(tex)"));
    cv::Mat flipped, channels;
    cv::flip(large, flipped, 0);
    cv::cvtColor(readBack(), channels, cv::COLOR_BGRA2BGR);
    // After the flip, row 0 is row 7 of the image, so this cut holds image rows 7 down to 3 and
    // columns 0 to 6.
    EXPECT_EQ(0, cv::norm(flipped(cv::Rect(0, 0, 7, 5)), channels, cv::NORM_INF));

    const std::string at = "error: [string \"case\"]:1: ";
    EXPECT_EQ(at + "Invalid parameter type in Image:copyToTexture", runChunk(L, "return img:copyToTexture(5)"));
    // A Texture() that wraps no texture is refused with the same text as a number.
    EXPECT_EQ(at + "Invalid parameter type in Image:copyToTexture", runChunk(L, "return img:copyToTexture(Texture())"));
    EXPECT_EQ(at + "Invalid parameter number in Image:copyToTexture", runChunk(L, "return img:copyToTexture()"));
}

TEST_F(ScriptImageExchange, TheRenderWindowsPictureFillsAPackedImage) {
    // The scene is only a camera and a coloured background, so the expected blue at the corner is
    // known beforehand: 1 becomes 255.
    ZE::test::writeWholeFile(temp.file("view.dpd"),
                             "<kelvra version=\"1\"><scene name=\"view\">"
                             "<viewport name=\"view\" camera=\"cam\" backgroundcolor=\"0, 0.5, 1, 1\"/>"
                             "<camera name=\"cam\"/></scene></kelvra>");
    ASSERT_EQ(0, world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(temp.file("view.dpd")), nullptr,
                                                                 nullptr));
    moxcRenderWindow* window = world->context()->getRenderWindow(0);
    ASSERT_NE(nullptr, window);
    ZE::zecLuaBinder<zecLuaBindingRenderWindow>::push(L, new zecLuaBindingRenderWindow(window), true);
    lua_setglobal(L, "win");
    world->renderOneFrame();
    world->renderOneFrame();
    unsigned int width = 0, height = 0, depth = 0;
    window->getMetrics(width, height, depth);
    // The image starts empty and must take its size, three channels and 8-bit depth from the
    // window.
    ASSERT_EQ("3 8", runChunk(L, "img = Image() img:getFromRenderWindow(win) return img:getChannelNb()..' '..img:getDepth()"));
    cv::Mat first = picture("img");
    ASSERT_EQ(int(width), first.cols);
    ASSERT_EQ(int(height), first.rows);
    // Rows must follow each other without padding, whatever the width.
    EXPECT_EQ(std::size_t(3) * width, first.step[0]);
    for (const cv::Point at : {cv::Point(0, 0), cv::Point(int(width) / 2, int(height) / 3)}) {
        const cv::Vec3b bgr = first.at<cv::Vec3b>(at);
        // readPixel gives red in bits 16 to 23, green in 8 to 15 and blue in the lowest byte,
        // while the image stores blue first.
        EXPECT_EQ(world->readPixel(at.x, at.y), (std::uint32_t(bgr[2]) << 16) | (std::uint32_t(bgr[1]) << 8) | bgr[0])
            << at;
    }
    EXPECT_EQ(255, first.at<cv::Vec3b>(0, 0)[0]);  // the blue background
    // The same back buffer read as red, green, blue rows.
    cv::Mat rgb(int(height), int(width), CV_8UC3);
    // The window writes into the matrix's own memory, so the matrix must be allocated at exactly
    // the window's size beforehand.
    ASSERT_EQ(0, window->copyToMemoryRGB(rgb.data));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    EXPECT_EQ(0, cv::norm(bgr, first, cv::NORM_INF));
    // The address is kept to tell a reused buffer from a new one after the second call.
    const unsigned char* pixels = first.data;
    ASSERT_EQ("nil", runChunk(L, "img:getFromRenderWindow(win)"));
    EXPECT_EQ(pixels, picture("img").data);  // the fitting image is kept
    const std::string at = "error: [string \"case\"]:1: ";
    EXPECT_EQ(at + "first parameter type is invalid in Image:getFromRenderWindow",
              runChunk(L, "return img:getFromRenderWindow(RenderWindow())"));
    EXPECT_EQ(at + "Invalid parameter number in Image:getFromRenderWindow", runChunk(L, "return img:getFromRenderWindow()"));
}

}  // namespace
}  // namespace MOX
