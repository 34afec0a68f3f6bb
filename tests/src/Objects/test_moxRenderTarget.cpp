// Render targets: the viewport list and Ogre's auto-update, picking, custom
// updates with their scripts and frame queries, dumps checked by outside
// readers, the video-recording states and configurations, and recordings of
// the window read back by ffprobe and ffmpeg.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreRenderTarget.h>
#include <OgreRenderWindow.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Sound/zeALSoundRenderer.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/Video/zeVideoManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxRenderTargetRecorder.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxSound.h"
#include "src/Objects/moxViewport.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeSoundTestSupport.h"
#include "support/zeTestSupport.h"
#include "support/zeVideoFixtures.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestScript.h"
#include "tests/src/Objects/moxTestCameraInWindow.h"

namespace MOX {
namespace {

using test::createIn;

TEST(moxRenderTargetRecorder, PictureSizeIsEvenAndAtMostFullHD) {
    struct Case {
        int width, height;
        bool even;
        int expectedWidth, expectedHeight;
    };
    // Each side is capped on its own, without keeping the proportions: 2000 x 1200 gives 1920 x
    // 1080, where a common scale would give 1800 x 1080. With even set, an odd side goes down by
    // one, so 801 x 601 gives 800 x 600 and 1 x 1 ends at 0 x 0.
    const Case cases[] = {
        {801, 601, true, 800, 600},    {800, 600, true, 800, 600},     {2000, 1200, true, 1920, 1080},
        {1921, 1081, true, 1920, 1080}, {2000, 1200, false, 1920, 1080}, {801, 601, false, 801, 601},
        {1, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 exposes a size that was never written, which a start from 0 would hide
        // in the 0 x 0 case.
        int width = -1, height = -1;
        recorderImageSize(c.width, c.height, c.even, width, height);
        EXPECT_EQ(c.expectedWidth, width) << c.width << "x" << c.height;
        EXPECT_EQ(c.expectedHeight, height) << c.width << "x" << c.height;
    }
}

// The recorder's frame clock at 40 ticks a frame: each step is a picture at
// that time, and the frames it gives, the first one's time and the frames lost.
TEST(moxRenderTargetRecorder, FrameClockKeepsTheRateAndStandsLatePicturesForMissedFrames) {
    // After a picture the next open slot is 40 ticks past the last slot filled. At 1205 the slots
    // 1120, 1160 and 1200 are open and all three are filled, so 1240 comes next. At 1925 the slots
    // 1560 to 1920 are open, ten of them. At most eight are given, so 1560 and 1600 count as lost
    // and the first frame is at 1640.
    const struct Step {
        int64_t now;
        int frames;
        int64_t first;  // when frames > 0
        int64_t lost;
    } steps[] = {
        {1000, 1, 1000, 0},  // the first picture starts the clock
        {1039, 0, 0, 0},     {1040, 1, 1040, 0}, {1079, 0, 0, 0},
        {1100, 1, 1080, 0},  // late by less than a frame: its slot, not its time
        {1205, 3, 1120, 0},  // three slots passed: the late picture stands for all three
        {1239, 0, 0, 0},
        {1520, 8, 1240, 0},                  // the most one picture stands for
        {1925, 8, 1640, 2},  // ten slots passed: the two oldest are lost
        {1959, 0, 0, 0},     {1960, 1, 1960, 0},
        {1900, 1, 1900, 0},  // time going back starts the clock again
        {1940, 1, 1940, 0},
    };
    // One clock runs through the whole table, so a row depends on the rows before it. A row put in
    // between has to fit the slot that its predecessor leaves open.
    moxcRecordFrameClock clock(40);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        int64_t first = -1, lost = -1;
        EXPECT_EQ(step.frames, clock.due(step.now, first, lost));
        EXPECT_EQ(step.lost, lost);
        if (step.frames > 0) {
            EXPECT_EQ(step.first, first);
        }
    }
    // A reset forgets the open slot, so the next picture starts the clock at its own time, here 5.
    clock.reset();
    int64_t first = -1, lost = -1;
    EXPECT_EQ(1, clock.due(5, first, lost));
    EXPECT_EQ(5, first);
}

// A render target object without Ogre side: recording states and messages.
TEST(moxRenderTargetRecording, StatesWithoutRecorderAndWithoutSender) {
    ZE::test::LogCapture log;
    test::SceneWorld world;
    auto* target = createIn<moxcRenderTarget>(world.scene(), MOX_CLASS_RENDERTARGET);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(moxcRenderTarget::STOPPED, target->getVideoRecordStatus());

    // Before any configuration there is no recorder to start, which is answered with -1 and one
    // logged error.
    EXPECT_EQ(-1, target->startVideoRecord());
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_RTVIDEORECORDNOTINITIALIZED")).size());
    target->pauseVideoRecord();  // nothing without recorder
    EXPECT_EQ(moxcRenderTarget::STOPPED, target->getVideoRecordStatus());

    ZE::test::ScopedTempDir folder;
    // The profile file has to exist when the configuration is set. A missing one is refused at
    // once with an error of its own, not at the start of the recording.
    EXPECT_EQ(-1, target->setVideoRecordConfigWMV(folder.wfile("missing.prx"), L"out.wmv", 0, false));
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, moxPoolText("ERR_RTVIDEORECORDWMVPROFILE")).size());
    int width = -1, height = -1;
    target->getVideoRecordImageSize(width, height);
    EXPECT_EQ(0, width);

    ZE::test::writeWholeFile(folder.file("profile.prx"), "<profile/>");
    // A profile of one empty element is enough for the configuration to succeed.
    EXPECT_EQ(0, target->setVideoRecordConfigWMV(folder.wfile("profile.prx"), L"out.wmv", 0, false));
    EXPECT_EQ(0, target->setVideoRecordConfig(L"out.avi", "ffmpeg", 640, 480, 25.0f, 0, 1000000, true));
    // No service records FFMPEG files: the start fails and recording stays stopped.
    EXPECT_EQ(-1, target->startVideoRecord());
    EXPECT_EQ(moxcRenderTarget::STOPPED, target->getVideoRecordStatus());
    // The status follows the calls once a configuration has been accepted, even though the start
    // failed: pause gives PAUSED and resume gives RECORDING. The same pause before the first
    // configuration left it at STOPPED.
    target->pauseVideoRecord();
    EXPECT_EQ(moxcRenderTarget::PAUSED, target->getVideoRecordStatus());
    target->resumeVideoRecord();
    EXPECT_EQ(moxcRenderTarget::RECORDING, target->getVideoRecordStatus());
    target->stopVideoRecord();
    EXPECT_EQ(moxcRenderTarget::STOPPED, target->getVideoRecordStatus());
    // The scene's break handlers are hooked and harmless.
    world.scene()->breakScene();
    world.scene()->resumeBreak();
}

// What each configuration form hands to the video sender.
TEST(moxRenderTargetRecording, ConfigurationsFillTheSenderValues) {
    test::SceneWorld world;
    auto* target = createIn<moxcRenderTarget>(world.scene(), MOX_CLASS_RENDERTARGET);
    ZE::test::ScopedTempDir folder;
    ZE::test::writeWholeFile(folder.file("profile.prx"), "<profile/>");
    // The codec name picks the sender type without regard to case: "Ffmpeg" gives 1 and "qTime"
    // gives 3. A name that is not known falls back to 2, the type of "wmv", and the profile form
    // uses 2 as well. A rate or bit rate of 0 is handed on as it is, not replaced by a default.
    const struct Case {
        const char* codec;  // null: the profile form
        int type;
        int width, height;
        float rate;
        int bitRate;
        bool audio;
    } cases[] = {
        {"wmv", 2, 320, 240, 25.0f, 300000, false},
        {"Ffmpeg", 1, 640, 480, 12.5f, 1000000, true},
        {"qTime", 3, 720, 576, 30.0f, 2000000, false},
        {"anything", 2, 100, 50, 0.0f, 0, true},
        {nullptr, 2, 640, 480, 30.0f, 0, true},
    };
    // The same target takes all configurations in turn, so a value left over from the previous one
    // would show in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec ? c.codec : "profile");
        if (c.codec)
            ASSERT_EQ(0, target->setVideoRecordConfig(L"out.wmv", c.codec, c.width, c.height, c.rate, 3, c.bitRate,
                                                      c.audio));
        else
            ASSERT_EQ(0, target->setVideoRecordConfigWMV(folder.wfile("profile.prx"), L"out.wmv", 3, c.audio));
        const ZE::zecVideoSenderConfig& config = target->getVideoRecorder()->config();
        EXPECT_EQ(L"out.wmv", config.file);
        EXPECT_EQ(c.type, config.senderType);
        EXPECT_EQ(c.width, config.width);
        EXPECT_EQ(c.height, config.height);
        EXPECT_EQ(3, config.pixelFormat);  // RGB24
        EXPECT_EQ(0, config.channel);
        EXPECT_EQ(0, config.inverted);
        // This is the 3 passed as an argument in both forms. It has nothing to do with the 3 of
        // the pixel format above, which no argument sets.
        EXPECT_EQ(3, config.cpu);
        EXPECT_EQ(0, config.active);
        EXPECT_EQ(c.audio, config.recordAudio);
        // The profile form takes no rate and no bit rate, so its values for them are not compared;
        // what counts there is that the profile's path arrives.
        if (c.codec) {
            EXPECT_FLOAT_EQ(c.rate, config.rate);
            EXPECT_EQ(c.bitRate, config.bitRate);
            EXPECT_EQ(30000, config.maxPayloadSize);
            EXPECT_TRUE(config.wmvProfilePath.empty());
        } else {
            EXPECT_EQ(folder.wfile("profile.prx"), config.wmvProfilePath);
        }
        // Setting a configuration does not start a recording.
        EXPECT_EQ(moxcRenderTarget::STOPPED, target->getVideoRecordStatus());
    }
}

TEST(moxRenderTargetWithoutOgre, OperationsNeedTheOgreSide) {
    test::SceneWorld world;
    auto* target = createIn<moxcRenderTarget>(world.scene(), MOX_CLASS_RENDERTARGET);
    // Without an Ogre side the lookups give null for index 0 as well as for a negative one, and
    // the operations that need it answer -7.
    EXPECT_EQ(nullptr, target->pickViewport(0, 0));
    EXPECT_EQ(nullptr, target->getViewport(0));
    EXPECT_EQ(nullptr, target->getViewport(-1));
    EXPECT_EQ(-7, target->update());
    ZE::test::ScopedTempDir folder;
    EXPECT_EQ(-7, target->dump(folder.wfile("x.raw"), false));
    // The refusal comes before the file is opened, so not even an empty file is left behind.
    EXPECT_FALSE(ZE::isFile(folder.wfile("x.raw")));
    EXPECT_EQ("rendertarget", target->getClassName());
    EXPECT_EQ(64, target->getClassID());
}

// ---------------------------------------------------------------------------
// The context's window

class TargetInWindow : public test::CameraInWindowTest {
protected:
    // The viewport clears to the colour (black by default).
    moxcViewport* makeViewport(double left, double top, double width, double height, int zOrder,
                               float red = 0.0f, float green = 0.0f, float blue = 0.0f) {
        // The class name in front is needed. This method hides the inherited one, and its colour
        // arguments have defaults, so a plain makeViewport with five arguments would call itself
        // without end.
        moxcViewport* viewport = CameraInWindowTest::makeViewport(left, top, width, height, zOrder);
        viewport->setBackgroundColour(red, green, blue, 1.0f);
        return viewport;
    }
    // Asks Ogre's own target, so the tests see what Ogre will do and not what the window believes.
    bool autoUpdated() const { return window->getOgreTarget()->isAutoUpdated(); }
};

TEST_F(TargetInWindow, LastViewportSwitchesAutoUpdateOffAndTheNextOneOn) {
    moxcViewport* first = makeViewport(0, 0, 1, 1, 0);
    // Both viewports cover the whole window at the same z-order; the list keeps them in the order
    // they were made, which puts this one at index 1.
    moxcViewport* second = makeViewport(0, 0, 1, 1, 0);
    EXPECT_EQ(2, window->getViewportCount());
    EXPECT_EQ(second, window->getViewport(1));
    EXPECT_TRUE(autoUpdated());

    // Disabling takes the viewport off the list, so the second moves up to index 0. One viewport
    // is left, which is enough to keep auto-update on.
    first->setEnabled(false);
    EXPECT_TRUE(autoUpdated());
    EXPECT_EQ(second, window->getViewport(0));
    scene->deleteObject(second, true);  // a destroyed viewport leaves the list too
    EXPECT_EQ(0, window->getViewportCount());
    EXPECT_FALSE(autoUpdated());

    // The disabled viewport was off the list but still alive. Enabling it puts it back, and the
    // list going from empty to one entry switches auto-update on again.
    first->setEnabled(true);
    EXPECT_TRUE(autoUpdated());
    EXPECT_EQ(first, window->getViewport(0));
}

TEST_F(TargetInWindow, PickingTakesTheHighestZOrderAndTheLaterOneAmongEquals) {
    moxcViewport* left = makeViewport(0.0, 0.0, 0.5, 1.0, 1);
    moxcViewport* right = makeViewport(0.5, 0.0, 0.5, 1.0, 1);
    // For a window 800 wide the two halves meet at x = 400. That column belongs to both viewports,
    // while 399 lies in the left one alone. At the far side 800 still counts as inside and 801
    // does not.
    const int w = test::WindowWorld::kWidth, h = test::WindowWorld::kHeight;
    EXPECT_EQ(left, window->pickViewport(0, 0));
    EXPECT_EQ(left, window->pickViewport(w / 2 - 1, h / 2));
    EXPECT_EQ(right, window->pickViewport(w / 2, h / 2));  // both edges: the later one
    EXPECT_EQ(right, window->pickViewport(w, h));           // the right and bottom edges are inside
    EXPECT_EQ(nullptr, window->pickViewport(w + 1, 0));
    EXPECT_EQ(nullptr, window->pickViewport(-1, 0));

    makeViewport(0.25, 0.25, 0.1, 0.1, 0);  // lower z-order: never wins
    // With 800 x 600 the point is (210, 160), inside the small viewport, which spans 200 to 280
    // across and 150 to 210 down. Being the later one does not help it: the z-order is compared
    // first, and creation order decides between equals.
    EXPECT_EQ(left, window->pickViewport(w / 4 + 10, h / 4 + 10));
    moxcViewport* top = makeViewport(0.25, 0.25, 0.5, 0.5, 9);
    EXPECT_EQ(top, window->pickViewport(w / 4 + 10, h / 4 + 10));
    // An earlier viewport of higher z-order stays the result.
    makeViewport(0.25, 0.25, 0.5, 0.5, 2);
    // The centre lies in both of the last two viewports, so the z-order of 9 has to beat the later
    // one of 2.
    EXPECT_EQ(top, window->pickViewport(w / 2, h / 2));
}

TEST_F(TargetInWindow, ListenerRunsViewportAndTargetScriptsAroundEachUpdate) {
    std::vector<std::string> journal;
    // Each script writes its name into the journal when it runs. It holds a pointer to this local
    // vector, so the journal must outlive the last frame rendered here. The scene becomes the
    // script's owner, and the deletion further down goes through it.
    auto script = [&](const char* name) {
        auto* made = new test::BodyScript(world->context(), name, &journal);
        made->setOwner(static_cast<moxcModule*>(scene));
        return made;
    };
    moxcViewport* viewport = camera->createViewport(window, true);
    ASSERT_NE(nullptr, viewport);
    // The scripts run from the render target listener. Without one on the window, the frame below
    // would be drawn with an empty journal.
    EXPECT_TRUE(window->hasListener());
    viewport->setPreRenderScript(script("viewport pre"));
    viewport->setPostRenderScript(script("viewport post"));
    window->setPreRenderScript(script("target pre"));
    test::BodyScript* post = script("target post");
    window->setPostRenderScript(post);
    world->renderOneFrame();
    // The target's scripts enclose those of the viewport, as the target's update encloses the
    // drawing of its viewports.
    EXPECT_EQ((std::vector<std::string>{"target pre", "viewport pre", "viewport post", "target post"}), journal);

    journal.clear();
    // Deleting a script has to clear the window's pointer to it, or the next frame would run a
    // destroyed object. The other three scripts go on unchanged.
    scene->deleteObject(post, true);
    EXPECT_EQ(nullptr, window->getPostRenderScript());
    world->renderOneFrame();
    EXPECT_EQ((std::vector<std::string>{"target pre", "viewport pre", "viewport post"}), journal);
}

TEST_F(TargetInWindow, CustomTargetIsUpdatedOnPrerenderWithFrameQueries) {
    std::vector<std::string> journal;
    auto* pre = new test::BodyScript(world->context(), "pre", &journal);
    pre->setOwner(static_cast<moxcModule*>(scene));
    makeViewport(0, 0, 1, 1, 0, 0.0f, 0.0f, 1.0f);
    window->setBufferCount(2);
    EXPECT_EQ(2u, window->getBufferCount());  // the GL render system has occlusion queries
    // Becoming custom takes the window out of Ogre's auto-update although it has an enabled
    // viewport. The pre-render script gets a journal entry for each update, which makes the
    // updates countable.
    window->setRenderParameters(5, pre, nullptr, true);
    EXPECT_TRUE(window->isCustom());
    EXPECT_EQ(5, window->getPriority());
    EXPECT_FALSE(autoUpdated());

    // Only the PRERENDER event updates it now.
    scene->getEventManager()->fireEvent(MOX_SCENE_PRERENDER);
    // The event is fired twice with no frame rendered between, so the two journal entries can come
    // from these events alone. The blue pixel then shows that the window was really drawn and that
    // the script was not merely run.
    scene->getEventManager()->fireEvent(MOX_SCENE_PRERENDER);
    EXPECT_EQ(2u, journal.size());
    EXPECT_EQ(0x0000FFu, world->readPixel(400, 300));

    window->setBufferCount(0);
    // A direct call updates a custom target too, without the event, and adds the third entry. It
    // also covers an update after the buffers were taken away.
    EXPECT_EQ(0, window->update());
    EXPECT_EQ(3u, journal.size());

    // Making it custom again replaces the registration: one update per PRERENDER.
    window->setRenderParameters(1, pre, nullptr, false);
    // The count goes from 3 to 4. If the first registration were still in place, this one event
    // would update the window twice and give 5.
    scene->getEventManager()->fireEvent(MOX_SCENE_PRERENDER);
    EXPECT_EQ(4u, journal.size());
}

class DumpInWindow : public TargetInWindow {
protected:
    void SetUp() override {
        TargetInWindow::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that method only, and control
        // comes back here. Without this check the lines below would use a window that was never
        // made.
        if (IsSkipped() || HasFatalFailure()) return;
        // Green left half, white right half: an asymmetric picture.
        makeViewport(0.0, 0.0, 0.5, 1.0, 0, 0.0f, 1.0f, 0.0f);
        // The halves meet between columns 399 and 400, so a dump that is mirrored or has its rows
        // shifted puts the wrong colour there.
        makeViewport(0.5, 0.0, 0.5, 1.0, 1, 1.0f, 1.0f, 1.0f);
        world->renderOneFrame();
    }
    ZE::test::ScopedTempDir folder;
};

TEST_F(DumpInWindow, RawDumpIsRowsOfRgbBytes) {
    // With the extension "raw" and without extension alike.
    ASSERT_EQ(0, window->dump(folder.wfile("picture.raw"), false));
    ASSERT_EQ(0, window->dump(folder.wfile("picture"), false));
    // The script knows nothing of the program and checks the plain layout: 800 x 600 x 3 = 1440000
    // bytes, so no header and no row padding, then pixels at both sides of the middle in the first
    // and last rows. A failed assert ends python with a non-zero exit code.
    const std::string check =
        "import sys\n"
        "for name in sys.argv[1:]:\n"
        "    data = open(name, 'rb').read()\n"
        "    w, h = 800, 600\n"
        "    assert len(data) == w * h * 3, (name, len(data))\n"
        "    px = lambda x, y: tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3])\n"
        "    assert px(0, 0) == (0, 255, 0), (name, px(0, 0))\n"
        "    assert px(399, 599) == (0, 255, 0), (name, px(399, 599))\n"
        "    assert px(400, 0) == (255, 255, 255), (name, px(400, 0))\n"
        "    assert px(799, 599) == (255, 255, 255), (name, px(799, 599))\n";
    ZE::test::writeWholeFile(folder.file("check.py"), check);
    // Standard error is joined to the output because python writes the text of a failed assert
    // there, and the check below prints it.
    const ZE::test::CommandResult result =
        ZE::test::runCommand("python3 " + ZE::test::shellQuote(folder.file("check.py")) + " " +
                             ZE::test::shellQuote(folder.file("picture.raw")) + " " +
                             ZE::test::shellQuote(folder.file("picture")) + " 2>&1");
    EXPECT_EQ(0, result.exitCode) << result.output;
}

TEST_F(DumpInWindow, ImageDumpsMatchTheRawBytes) {
    ASSERT_EQ(0, window->dump(folder.wfile("picture.raw"), false));
    // PNG and BMP lose nothing here, so the decoded picture can be compared byte for byte with the
    // raw dump of the same window.
    for (const char* name : {"picture.png", "picture.bmp"}) {
        ASSERT_EQ(0, window->dump(folder.wfile(name), false)) << name;
        // ImageMagick turns the file back into RGB bytes.
        const std::string rgb = folder.file(std::string(name) + ".rgb");
        // The depth of 8 makes the result one byte per channel, the layout of the raw dump.
        const ZE::test::CommandResult converted = ZE::test::runCommand(
            "convert " + ZE::test::shellQuote(folder.file(name)) + " -depth 8 rgb:" + ZE::test::shellQuote(rgb) +
            " 2>&1");
        ASSERT_EQ(0, converted.exitCode) << converted.output;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 1440000 bytes
        // on a mismatch.
        EXPECT_TRUE(ZE::test::readWholeFile(rgb) == ZE::test::readWholeFile(folder.file("picture.raw"))) << name;
    }
}

TEST_F(DumpInWindow, RelativePathGoesToTheScenarioFolderAndFailuresAreReported) {
    scene->setScenarioPath(ZE::utf8ToWide(folder.path()));
    // The name has no folder, so it is joined to the scenario path set above. The check then looks
    // in that folder, where the file must have its full 1440000 bytes.
    ASSERT_EQ(0, window->dump(L"relative.raw", false));
    EXPECT_EQ(800u * 600u * 3u, ZE::test::readWholeFile(folder.file("relative.raw")).size());

    // Nothing written is a failure, not a success.
    EXPECT_EQ(-13, window->dump(folder.wfile("missing-folder/picture.raw"), false));
    EXPECT_EQ(-13, window->dump(folder.wfile("missing-folder/picture.png"), false));
    EXPECT_EQ(-13, window->dump(folder.wfile("missing-folder/picture.bmp"), false));
}

TEST_F(TargetInWindow, RecorderPictureFollowsTheWindowSize) {
    // The 320 x 240 given here is the size of the encoded video. The picture asked for below is
    // the one taken from the window, so it stays at 800 x 600. An empty file name is accepted too,
    // as long as no recording is started.
    EXPECT_EQ(0, window->setVideoRecordConfig(L"", "wmv", 320, 240, 0.0f, 0, 0, false));
    int width = 0, height = 0;
    window->getVideoRecordImageSize(width, height);
    EXPECT_EQ(800, width);
    EXPECT_EQ(600, height);
}

// Recordings of the window: top half red, bottom half blue.
class RecordInWindow : public TargetInWindow {
protected:
    // The base fixture may skip or fail, which is tested for before the window is used.
    void SetUp() override {
        TargetInWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The listener hands each update of the window to the recorder.
        if (!window->hasListener()) window->installListener();
        makeViewport(0.0, 0.0, 1.0, 0.5, 1, 1.0f, 0.0f, 0.0f);
        makeViewport(0.0, 0.5, 1.0, 0.5, 0, 0.0f, 0.0f, 1.0f);
        file = folder.file("window.wmv");
    }
    // Renders until the recorder has taken that many frames (20 s at most).
    void renderFrames(int64_t frames) {
        // The recorder comes with a configuration, so one must have been set before this is
        // called.
        const moxcRenderTargetRecorder* recorder = window->getVideoRecorder();
        // The recorder takes pictures by time, not by render call, so many calls may pass without
        // a frame and one late picture may count for several. The count can therefore end above
        // the number asked for, and the tests read it afterwards. A timeout leaves this helper but
        // not the test that called it.
        ASSERT_TRUE(ZE::test::waitUntil(
            [&] {
                world->renderOneFrame();
                return recorder->framesTaken() >= frames;
            },
            std::chrono::seconds(20)));
    }
    ZE::test::ScopedTempDir folder;
    std::string file;
};

TEST_F(RecordInWindow, RecordingIsAWmvFileOfTheWindowsPicture) {
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(file), "wmv", 320, 240, 25.0f, 0, 1000000, false));
    ASSERT_EQ(0, window->startVideoRecord());
    EXPECT_EQ(moxcRenderTarget::RECORDING, window->getVideoRecordStatus());
    renderFrames(12);
    // Read before the stop, and no frame is rendered in between, so the file must hold exactly
    // this many frames: the stop may neither lose waiting ones nor add any.
    const int64_t taken = window->getVideoRecorder()->framesTaken();
    window->stopVideoRecord();
    EXPECT_EQ(moxcRenderTarget::STOPPED, window->getVideoRecordStatus());

    const std::string entries = ZE::test::ffprobeEntries(file, "format=format_name:stream=codec_name,width,height");
    EXPECT_NE(std::string::npos, entries.find("format_name=asf")) << entries;
    EXPECT_NE(std::string::npos, entries.find("codec_name=wmv2")) << entries;
    // The line break is part of the search, so a width of 3200 would not pass for 320.
    EXPECT_NE(std::string::npos, entries.find("width=320\n")) << entries;
    EXPECT_NE(std::string::npos, entries.find("height=240\n")) << entries;
    EXPECT_EQ(taken, ZE::test::ffprobeFrameCount(file));
    // The 800 x 600 picture scaled to 320 x 240, top row first, colours in place.
    const std::vector<uint8_t> frame = ZE::test::ffmpegFrame(file, 6, "rgb24");
    ASSERT_EQ(320u * 240u * 3u, frame.size());
    // Finds a pixel in the packed rows: (160, 40) starts at byte (40 x 320 + 160) x 3 = 38880. The
    // margin of 24 per channel allows for what the lossy codec and the colour conversion change.
    const auto near = [&](int x, int y, int red, int green, int blue) {
        const uint8_t* p = &frame[(static_cast<size_t>(y) * 320 + x) * 3];
        EXPECT_NEAR(red, p[0], 24) << x << ", " << y;
        EXPECT_NEAR(green, p[1], 24) << x << ", " << y;
        EXPECT_NEAR(blue, p[2], 24) << x << ", " << y;
    };
    // The colours meet at row 120. The points keep at least 20 rows away from it, where scaling
    // and compression would mix red and blue, and a picture upside down would fail at all four.
    near(160, 40, 255, 0, 0);
    near(20, 100, 255, 0, 0);
    near(160, 200, 0, 0, 255);
    near(300, 140, 0, 0, 255);
}

TEST_F(RecordInWindow, ARecordingWithSoundCarriesTheToneThatPlays) {
    ASSERT_TRUE(ZE::g_soundRenderer != nullptr && ZE::g_soundRenderer->isInitialized())
        << "the wave back-end of " << ZE::test::mixPath();
    // The tone lasts 8 seconds while 75 frames at 25 a second take about 3, so it does not run out
    // before the recording ends.
    const std::string tone = ZE::test::soxFixture("window_tone.wav", "-r 44100 -c 1 -b 16", "synth 8 sine 1000 vol 0.5");
    auto* sound = createIn<moxcSound>(scene, MOX_CLASS_SOUND);
    ASSERT_EQ(0, sound->setResource(ZE::utf8ToWide(tone)));
    ASSERT_EQ(0, sound->setStreaming(true));
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(file), "wmv", 320, 240, 25.0f, 0, 1000000, true));
    ASSERT_EQ(0, window->startVideoRecord());
    // Started after the recording, so the recorder is already running when the tone begins.
    EXPECT_EQ(1, sound->play());
    renderFrames(75);
    window->stopVideoRecord();

    const std::string streams = ZE::test::runCommand("ffprobe -v error -show_entries stream=codec_name,codec_type "
                                                     "-of default=noprint_wrappers=1 " + ZE::test::shellQuote(file))
                                    .output;
    // Codec and type are searched for as one text, which ties the codec to its stream; the order
    // of the two streams in the file does not matter.
    EXPECT_NE(std::string::npos, streams.find("codec_name=wmv2\ncodec_type=video")) << streams;
    EXPECT_NE(std::string::npos, streams.find("codec_name=wmav2\ncodec_type=audio")) << streams;
    const std::string decoded = folder.file("window.wav");
    // Takes the sound alone out of the recording as a wave file, which the analysis below can
    // read.
    ASSERT_EQ(0, ZE::test::runCommand("ffmpeg -v error -y -i " + ZE::test::shellQuote(file) + " -map 0:a " +
                                      ZE::test::shellQuote(decoded))
                     .exitCode);
    const auto measures = ZE::test::analyzeMix(decoded);
    EXPECT_NEAR(measures.at("freq_0"), 1000.0, 5.0);
    // About 3 seconds were recorded. Asking for more than 1.5 leaves room for a late start of the
    // tone and still rules out a short burst.
    EXPECT_GT(measures.at("end_0") - measures.at("start_0"), 1.5);
}

TEST_F(RecordInWindow, BreakPausesARunningRecordingAndOnlyThat) {
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(file), "wmv", 320, 240, 25.0f, 0, 1000000, false));
    ASSERT_EQ(0, window->startVideoRecord());
    const moxcRenderTargetRecorder* recorder = window->getVideoRecorder();
    renderFrames(2);

    // A break halts the recorder but not the status, which keeps what the script asked for. That
    // is how the end of the break can tell a recording to continue from one the script had paused.
    scene->breakScene();
    EXPECT_FALSE(recorder->isRunning());
    EXPECT_EQ(moxcRenderTarget::RECORDING, window->getVideoRecordStatus());
    const int64_t taken = recorder->framesTaken();
    for (int i = 0; i < 5; ++i) world->renderOneFrame();
    EXPECT_EQ(taken, recorder->framesTaken());
    scene->resumeBreak();
    EXPECT_TRUE(recorder->isRunning());
    // One frame beyond the old count is enough to show that pictures are taken again after the
    // break.
    renderFrames(taken + 1);

    // Paused by the script: a break and its end leave it paused.
    window->pauseVideoRecord();
    EXPECT_EQ(moxcRenderTarget::PAUSED, window->getVideoRecordStatus());
    scene->breakScene();
    scene->resumeBreak();
    EXPECT_FALSE(recorder->isRunning());
    EXPECT_EQ(moxcRenderTarget::PAUSED, window->getVideoRecordStatus());
    window->resumeVideoRecord();
    EXPECT_TRUE(recorder->isRunning());
    window->stopVideoRecord();
    // Stopping gives the sender back, while the recorder itself stays and its frame count can
    // still be read.
    EXPECT_EQ(ZE::ZE_NO_VIDEO_SENDER, recorder->senderIndex());
    // The file holds the frames taken and nothing more: neither the break nor the pause was filled
    // up with repeated pictures.
    EXPECT_EQ(recorder->framesTaken(), ZE::test::ffprobeFrameCount(file));
}

TEST_F(RecordInWindow, NewConfigurationFinishesTheRecordingAndStopsIt) {
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(file), "wmv", 320, 240, 25.0f, 0, 1000000, false));
    ASSERT_EQ(0, window->startVideoRecord());
    renderFrames(3);
    const int64_t taken = window->getVideoRecorder()->framesTaken();

    // A profile that does not open changes nothing.
    EXPECT_EQ(-1, window->setVideoRecordConfigWMV(folder.wfile("missing.prx"), L"", 0, false));
    EXPECT_EQ(moxcRenderTarget::RECORDING, window->getVideoRecordStatus());
    EXPECT_TRUE(window->getVideoRecorder()->isRunning());

    const std::string second = folder.file("second.wmv");
    // An accepted configuration first completes the running recording. The old file is readable
    // straight away with all its frames, and the new one is not created until a start.
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(second), "wmv", 320, 240, 25.0f, 0, 1000000, false));
    EXPECT_EQ(moxcRenderTarget::STOPPED, window->getVideoRecordStatus());
    EXPECT_FALSE(window->getVideoRecorder()->isRunning());
    EXPECT_EQ(taken, ZE::test::ffprobeFrameCount(file));
    EXPECT_FALSE(ZE::isFile(ZE::utf8ToWide(second)));
}

TEST_F(RecordInWindow, ASenderGoneWhileRecordingStopsTheRecorderWithTheShippedText) {
    const std::filesystem::path messages = std::filesystem::path(::ZE::test::sourceDir()) / "resources" / "msgPoolORV.xml";
    // Has to come before the expected text is built, since that text is looked up in the pool.
    ASSERT_EQ(0, world->context()->getMessagePool()->load(messages.wstring(), true));
    const std::string expected = std::string(moxPoolText("ERR_VIDEORECORDFAILED")) + ": the video sender is gone";
    // Guards the test itself: if the lookup gave back the key, the comparison below could succeed
    // without the shipped text being used.
    ASSERT_EQ(std::string::npos, expected.find("ERR_VIDEORECORDFAILED"));
    ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(file), "wmv", 320, 240, 25.0f, 0, 1000000, false));
    ASSERT_EQ(0, window->startVideoRecord());
    const moxcRenderTargetRecorder* recorder = window->getVideoRecorder();
    renderFrames(1);

    // Made after the start, so the single error counted below belongs to the loss of the sender.
    ZE::test::LogCapture log;
    ZE::releaseVideoSender(recorder->senderIndex());
    // The recorder notices the loss while handling a picture, and not every render brings one that
    // is due, so frames are rendered until it stops.
    ASSERT_TRUE(ZE::test::waitUntil(
        [&] {
            world->renderOneFrame();
            return !recorder->isRunning();
        },
        std::chrono::seconds(20)));
    // Exactly one message: the recorder stops at the first failure and does not report it again
    // for later frames.
    EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_ERROR, expected).size());
    const int64_t taken = recorder->framesTaken();
    for (int i = 0; i < 3; ++i) world->renderOneFrame();
    EXPECT_EQ(taken, recorder->framesTaken());
    // The stop must also work when the sender is already gone, and it clears the index that
    // pointed to it.
    window->stopVideoRecord();
    EXPECT_EQ(ZE::ZE_NO_VIDEO_SENDER, recorder->senderIndex());
}

TEST_F(RecordInWindow, FailedStartLogsTheSendersTextAndStaysStopped) {
    ZE::test::LogCapture log;
    // Both file names pass the configuration and fail at the start, when the encoder is set up.
    const struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"no file name", ""},
        {"a missing folder", folder.file("missing/window.wmv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, window->setVideoRecordConfig(ZE::utf8ToWide(c.file), "wmv", 320, 240, 25.0f, 0, 0, false));
        EXPECT_EQ(-1, window->startVideoRecord());
        EXPECT_EQ(moxcRenderTarget::STOPPED, window->getVideoRecordStatus());
        EXPECT_EQ(ZE::ZE_NO_VIDEO_SENDER, window->getVideoRecorder()->senderIndex());
        // A frame rendered after the failed start must not reach the recorder, so the count stays
        // at 0.
        world->renderOneFrame();
        EXPECT_EQ(0, window->getVideoRecorder()->framesTaken());
    }
    // One error for each of the two cases, counted after the loop because the capture spans both.
    EXPECT_EQ(2u, log.listener.containing(ZE::ZE_LOG_ERROR, "could not create instance of the encoder").size());
}

}  // namespace
}  // namespace MOX
