// The classes VideoCapture and VideoCaptureConfig: the listings of a capture
// never opened, a configuration binding that outlives its capture, and under a
// display a scenario script that opens a capture on a file made by ffmpeg,
// reads its size and frames, shows it on a video texture, saves a frame and
// reopens a capture on another configuration, read through the binding it
// took before.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "moxLuaTestWorld.h"
#include "moxLuaWindowTest.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingVideoCapture.h"
#include "src/Lua/zecLuaBindingVideoCaptureConfig.h"
#include "src/Lua/zecLuaBindingVideoTexture.h"
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTestObjects.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using test::createIn;
using ZE::test::runChunk;
using ZE::test::shellQuote;

// Listings and null bindings are tested on a bare capture that was never opened, so this half
// needs no video file and no display. The other half writes clips, configurations and a scenario
// into a temporary folder, then renders frames while a Lua coroutine does the work and leaves its
// findings in globals. The test reads those globals only after the script has set `done`. It then
// checks the files the script wrote with ffprobe and lists the objects it left in the scene.
class VideoCaptureListingTest : public test::LuaStateTest {};

TEST_F(VideoCaptureListingTest, ACaptureNeverOpenedListsItselfEndedWithoutIndex) {
    auto* capture = createIn<moxcVideoCapture>(m_world.scene(), MOX_CLASS_VIDEOCAPTURE);
    ASSERT_NE(nullptr, capture);
    capture->setName("camera");
    capture->setLoop(true);
    std::vector<std::string> object;
    // The Object part is taken from its own binding and spliced into the expectation, so this test
    // does not depend on what that part contains.
    const int objectPairs = zecLuaBindingObject(capture).dumpProperties(object);
    ASSERT_GT(objectPairs, 0);
    std::vector<std::string> expected = {"[VideoCapture]", "paused", "false", "ended", "true", "vidCap id", "-1",
                                         "loop",           "true",   "KELVRA_BEGIN_NODE"};
    expected.insert(expected.end(), object.begin(), object.end());
    expected.emplace_back("KELVRA_END_NODE");
    std::vector<std::string> listing;
    // The four pairs of the capture are added to those of the Object part, while the header and
    // the node markers do not count.
    EXPECT_EQ(objectPairs + 4, zecLuaBindingVideoCapture(capture).dumpProperties(listing));
    EXPECT_EQ(expected, listing);

    // Without configuration, or without capture, nothing is listed.
    std::vector<std::string> nothing;
    // This capture exists but was never given a configuration. The answer is the same -1 as for a
    // binding without a capture.
    EXPECT_EQ(-1, zecLuaBindingVideoCaptureConfig(capture).dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingVideoCaptureConfig().dumpProperties(nothing));
    EXPECT_EQ(-1, zecLuaBindingVideoCapture().dumpProperties(nothing));
    EXPECT_TRUE(nothing.empty());
}

TEST_F(VideoCaptureListingTest, AConfigurationBindingBecomesNullWithItsCapture) {
    auto* capture = createIn<moxcVideoCapture>(m_world.scene(), MOX_CLASS_VIDEOCAPTURE);
    ASSERT_NE(nullptr, capture);
    ZE::zecLuaBinder<zecLuaBindingVideoCapture>::push(L, new zecLuaBindingVideoCapture(capture), true);
    lua_setglobal(L, "cap");
    // The configuration binding can be taken before the capture has been opened. `copy` is made
    // from it to show that a copied binding follows the capture too.
    ASSERT_EQ("nil", runChunk(L, "cfg = cap:getVideoConfig() copy = VideoCaptureConfig(cfg)"));
    // Deleted from C++ while three Lua globals still refer to it, directly or through its
    // configuration.
    ASSERT_EQ(0, m_world.scene()->deleteObject(capture, false));
    // All three bindings notice the deletion. The configuration methods raise an error and do not
    // return values of a capture that is gone.
    run({
        {"return cap:isNull()", "true"},
        {"return cfg:getWidth()", ZE::test::failure("Null caller in VideoCaptureConfig:getWidth")},
        {"return copy:getName()", ZE::test::failure("Null caller in VideoCaptureConfig:getName")},
    });
}

// ---------------------------------------------------------------------------
// Under a display: a scenario whose script drives the captures

// The script of the scenario; it records what it read in globals and sets
// `done` at the end.
const char kScript[] = R"(
local scene = getCurrentScene()
local function newCapture(name, config)
  local capture = VideoCapture(scene:createObject(CID_VIDEOCAPTURE))
  capture:setName(name)
  return {capture:setResource(config), capture:open(), capture:play()}, capture
end
local cap, small
opened, cap = newCapture("camera", "clip.xml")
local cfg = cap:getVideoConfig()
config = {cfg:getFileName(), cfg:getWidth(), cfg:getHeight(), cfg:getPixelFormat(), cfg:getNbFrames(),
          cfg:getDelay(), cfg:getDeprecated(), cap:getNbFrames(), cap:getVidCapID() >= 0}
while cap:getFrameIndex() < 3 do coroutine.yield() end
frames = {cap:getFrameIndex() >= 3, cap:getTimeCode() > 0, cap:isPaused(), cap:hasEnded()}
local tex = VideoTexture(scene:createObject(CID_VIDEOTEXTURE))
tex:setName("picture")
tex:setVideoCapture(cap)
texture = {tex:getWidth(), tex:getHeight(), tex:getVideoCapture():getName()}
dumped = cap:dump("frame.png")
-- Files outside the folders a script may write: refused before the capture is asked.
refused = {cap:dump("/proc/refused.png"), cap:startRecord("/proc/refused.avi")}
cap:pause()
paused = {cap:isPaused(), cap:hasEnded()}
cap:play()
resumed = cap:isPaused()
-- A capture of another size leaves the texture as it is.
smallOpened, small = newCapture("small", "small.xml")
local smallConfig = small:getVideoConfig()
-- Opened in save mode: the frames between startRecord and stopRecord go to a file.
local first = small:getFrameIndex()
recorded = {small:startRecord("saved.avi")}
while small:getFrameIndex() < first + 5 do coroutine.yield() end
small:stopRecord()
tex:setVideoCapture(small)
kept = {tex:getWidth(), tex:getHeight(), tex:getVideoCapture():getName()}
before = {smallConfig:getFileName(), smallConfig:getWidth(), smallConfig:getNbFrames(), smallConfig:getDelay(),
          smallConfig:getDeprecated()}
-- Reopened on another configuration, read through the binding taken before.
small:close()
closed = small:getVidCapID()
small:setResource("again.xml")
reopened = {small:open(), small:getVidCapID() >= 0}
after = {smallConfig:getFileName(), smallConfig:getWidth(), smallConfig:getNbFrames(), smallConfig:getDelay(),
         smallConfig:getDeprecated(), smallConfig:getWidth() == small:getVideoConfig():getWidth()}
done = true
while true do coroutine.yield() end
)";

// A VIDEOCAP file with the given keys ("VIDEO_CAPTURE_..." without the prefix).
std::string captureConfig(const std::vector<std::pair<std::string, std::string>>& keys) {
    // The outer tag is the root and the inner one, of the same name, holds the keys.
    std::string text = "<VIDEOCAP><VIDEOCAP>";
    // The pair DELAY and 1 becomes `<VIDEO_CAPTURE_DELAY>1</VIDEO_CAPTURE_DELAY>`. Values are
    // written as they stand, so they must not contain characters that XML reserves.
    for (const auto& key : keys) text += "<VIDEO_CAPTURE_" + key.first + ">" + key.second + "</VIDEO_CAPTURE_" +
                                         key.first + ">";
    return text + "</VIDEOCAP></VIDEOCAP>";
}

// The window fixture supplies the world that renders and the Lua state in which the scenario's
// script runs, so the script's globals can be read from here.
class VideoCaptureScriptTest : public test::LuaWindowTest {
protected:
    // The joined values of a table global of the script.
    std::string global(const std::string& name) {
        // A plain value such as `done` is returned as it is. A table goes through tostring() item
        // by item, because table.concat does not accept booleans: {0, true} gives "0 true". The
        // name is pasted into the chunk, so it must be a valid Lua expression.
        return runChunk(L, "local v = " + name +
                               " if type(v) ~= 'table' then return v end "
                               "local t = {} for i = 1, #v do t[i] = tostring(v[i]) end return table.concat(t, ' ')");
    }

    // Holds the clips, the configurations, the script and its output. The script names files
    // without a folder, and the test looks for the results here.
    ZE::test::ScopedTempDir temp;
};

TEST_F(VideoCaptureScriptTest, AScriptOpensACaptureShowsItOnATextureAndReadsItsConfiguration) {
    // Sixty frames, far more than the three the script waits for before it goes on.
    ASSERT_TRUE(ZE::test::makeTestVideo(temp.file("clip.mp4"), 60));
    // A clip of another size, 160 by 120, so that a texture made for 320 by 240 can be seen to
    // keep its size. Standard error is joined to the output so that the assertion below can print
    // it.
    const ZE::test::CommandResult small = ZE::test::runCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=160x120:r=25 -frames:v 20 -pix_fmt yuv420p " +
        shellQuote(temp.file("small.mp4")) + " 2>&1");
    ASSERT_EQ(0, small.exitCode) << small.output;
    // The three configurations use the delays 0, 1 and 2, which makes it visible later which of
    // them a binding is reading.
    ZE::test::writeWholeFile(temp.file("clip.xml"),
                             captureConfig({{"FILE", "clip.mp4"}, {"PIXEL_FORMAT", "RGB24"}, {"DELAY", "0"}}));
    // Save mode is switched on here because the script records from this capture.
    ZE::test::writeWholeFile(temp.file("small.xml"),
                             captureConfig({{"FILE", "small.mp4"}, {"PIXEL_FORMAT", "RGB24"}, {"DELAY", "1"}, {"SAVE_MODE", "1"}}));
    // The same clip as the first, but marked with HASBEEN, which the script reads back through
    // getDeprecated() as true.
    ZE::test::writeWholeFile(temp.file("again.xml"), captureConfig({{"FILE", "clip.mp4"},
                                                                    {"PIXEL_FORMAT", "RGB24"},
                                                                    {"DELAY", "2"},
                                                                    {"HASBEEN", "true"}}));
    ZE::test::writeWholeFile(temp.file("video.lua"), kScript);
    // The scenario holds nothing but the script, which creates its captures and its texture
    // itself.
    ZE::test::writeWholeFile(temp.file("scenario.dpd"),
                             "<kelvra version=\"1\"><scene name=\"video\">"
                             "<luascript name=\"driver\" file=\"video.lua\" trigger=\"true\"/>"
                             "</scene></kelvra>");
    ASSERT_EQ(0, world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(temp.file("scenario.dpd")), nullptr,
                                                                 nullptr));
    moxcScene* scene = world->context()->getCurrentScene();
    ASSERT_NE(nullptr, scene);
    // Must come before the render loop, which relies on a playing scene to carry the script
    // forward.
    scene->play();
    // The script waits for frames by yielding, so it needs many rendered frames and some real
    // time. The limit turns a script that stops advancing into a failure instead of an endless
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (global("done") != "true" && std::chrono::steady_clock::now() < deadline) world->renderOneFrame();
    // When the script did not finish, the first three globals show how far it came: a nil marks a
    // step it never reached.
    ASSERT_EQ("true", global("done")) << global("opened") << " / " << global("config") << " / " << global("frames");

    // The results of setResource, open and play, in that order.
    EXPECT_EQ("0 0 0", global("opened"));
    // Counted by ffprobe, so the expectation follows the file and not the number asked for when it
    // was made.
    const std::string frameCount = std::to_string(ZE::test::ffprobeFrameCount(temp.file("clip.mp4")));
    EXPECT_EQ("clip.mp4 320 240 RGB24 " + frameCount + " 0 false " + frameCount + " true", global("config"));
    EXPECT_EQ("true true false false", global("frames"));
    EXPECT_EQ("320 240 camera", global("texture"));
    EXPECT_EQ("true", global("dumped"));
    // The two refusals differ in form: dump() answers false, startRecord() an error code.
    EXPECT_EQ("false " + std::to_string(ZE::ZE_IO_ERROR), global("refused"));
    EXPECT_EQ("width=320\nheight=240\n", ZE::test::ffprobeEntries(temp.file("frame.png"), "stream=width,height"));
    EXPECT_EQ("true false", global("paused"));
    EXPECT_EQ("false", global("resumed"));
    EXPECT_EQ("0 0 0", global("smallOpened"));
    // The script did set the smaller capture on the texture, yet size and capture are unchanged,
    // so the assignment had no effect.
    EXPECT_EQ("320 240 camera", global("kept"));
    EXPECT_EQ("0", global("recorded"));
    // The recording has the size of the small capture, not that of the texture or the window.
    EXPECT_EQ("codec_name=mjpeg\nwidth=160\nheight=120\n",
              ZE::test::ffprobeEntries(temp.file("saved.avi"), "stream=codec_name,width,height"));
    // The script lets the frame index advance by five before it stops. Four are demanded, which
    // leaves one frame of slack at the ends of the recording.
    EXPECT_GE(ZE::test::ffprobeFrameCount(temp.file("saved.avi")), 4);
    // Read while small.xml is in force: delay 1 and not deprecated.
    EXPECT_EQ("small.mp4 160 20 1 false", global("before"));
    EXPECT_EQ("-1", global("closed"));
    EXPECT_EQ("0 true", global("reopened"));
    // The same binding now gives the values of again.xml, with delay 2 and the deprecated mark. It
    // therefore follows the capture to its new configuration and holds no copy of the old one. The
    // last value compares it with a binding taken afresh.
    EXPECT_EQ("clip.mp4 320 " + frameCount + " 2 true true", global("after"));

    // The listings of what the script made.
    auto* camera = dynamic_cast<moxcVideoCapture*>(scene->findObject("camera"));
    auto* picture = dynamic_cast<moxcVideoTexture*>(scene->findObject("picture"));
    ASSERT_TRUE(camera != nullptr && picture != nullptr);
    std::vector<std::string> listing;
    // More than one pair means at least five strings, so taking the first four below stays inside
    // the vector.
    ASSERT_GT(zecLuaBindingVideoTexture(picture).dumpProperties(listing), 1);
    EXPECT_EQ((std::vector<std::string>{"[VideoTexture]", "video capture", "camera", "KELVRA_BEGIN_NODE"}),
              std::vector<std::string>(listing.begin(), listing.begin() + 4));
    // Listings are appended, so the vector must be emptied before it is used again.
    listing.clear();
    EXPECT_EQ(45, zecLuaBindingVideoCaptureConfig(camera).dumpProperties(listing));
    // One header and 45 pairs of two strings: 1 + 90 = 91.
    ASSERT_EQ(91u, listing.size());
    EXPECT_EQ("[VideoCaptureConfig]", listing[0]);
    // Only a selection, looked up by name and not by position. Values are compared as text, and
    // flags appear in two styles: "inverted" as 1, "dynamic rate" as false.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"file name", "clip.mp4"}, {"width", "320"},   {"height", "240"},        {"pixel format", "RGB24"},
        {"delay", "0"},            {"rate", "25.000000"}, {"frame number", "60.000000"}, {"inverted", "1"},
        {"deprecated", "0"},       {"dynamic rate", "false"}, {"steady state margin", "0.330000"},
    };
    for (const auto& pair : pairs) {
        bool found = false;
        // Names stand at the odd indexes, right after the header, and their values follow them.
        // The bound keeps i + 1 inside the vector.
        for (size_t i = 1; i + 1 < listing.size(); i += 2) {
            if (listing[i] == pair.first) {
                EXPECT_EQ(pair.second, listing[i + 1]) << pair.first;
                found = true;
            }
        }
        // Without this a name missing from the listing would pass unnoticed, as the loop would
        // have compared nothing.
        EXPECT_TRUE(found) << pair.first;
    }
    // The name of the last pair: 44 pairs before it and the header put it at 1 + 88 = 89, with its
    // value at 90.
    EXPECT_EQ("steady state margin", listing[89]);
}

}  // namespace
}  // namespace MOX
