// The video capture object on captures whose frames the test pushes at chosen
// ticks: the frame it takes at each scene frame (the delayed, time-selected one
// or the newest), its listeners, its opening failures and the built-in picture,
// the scene clock it becomes, its start on PLAY and its pause over a BREAK, and
// the pictures it saves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoModule.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/moxContext.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestObjects.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace test {
namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Records what it is told, and the frame the capture holds when it is told after.
class RecordingListener : public moxcVideoCapture::moxcVideoCaptureListener {
public:
    explicit RecordingListener(const moxcVideoCapture* capture) : m_capture(capture) {}
    void beforeFrameUpdate() override { calls.push_back("before"); }
    int afterFrameUpdate() override {
        calls.push_back("after");
        const ZE::zesImage* frame = m_capture->getCurrentFrame();
        frames.push_back(frame != nullptr ? frame->frameNumber : -2);
        times.push_back(frame != nullptr ? frame->time : -2);
        return 0;
    }
    std::vector<std::string> calls;
    std::vector<int64_t> frames;
    std::vector<int64_t> times;

private:
    const moxcVideoCapture* m_capture;
};

class VideoCaptureObject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        world = std::make_unique<SceneWorld>();
        ASSERT_EQ(0, ZE::startVideoModule());
        service = std::make_unique<PushedCaptureService>();
        scene = world->scene();
        ZE::g_logManager->addListener(&loading, ZE::g_logManager->addModuleName("LOADING_INFO"));
    }
    void TearDown() override {
        ZE::g_logManager->removeListener(&loading);
        world.reset();
        service.reset();
        ZE::stopVideoModule();
    }

    // A capture object of a configuration file with the keys, opened.
    moxcVideoCapture* openCapture(const std::string& name, const Keys& keys) {
        return openConfiguredCapture(scene, folder, name, keys);
    }
    static Keys pushedKeys(int delay) {
        return {{"TYPE", std::to_string(kPushedCaptureType)},
                {"WIDTH", "8"},
                {"HEIGHT", "4"},
                {"RATE", "25"},
                {"DELAY", std::to_string(delay)}};
    }
    // Lines of the log and of the loading log.
    std::size_t logged(int level, const std::string& part) const {
        return log.listener.containing(level, part).size() + loading.containing(level, part).size();
    }

    ZE::test::LogCapture log;
    ZE::test::RecordingListener loading;
    ZE::test::ScopedTempDir folder;
    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<PushedCaptureService> service;
    moxcScene* scene = nullptr;
};

TEST_F(VideoCaptureObject, WithDelayTwoFramesSwitchAtTheirRateOneNumberAtATime) {
    moxcVideoCapture* capture = openCapture("camera", pushedKeys(2));
    ASSERT_NE(nullptr, capture);
    ASSERT_NE(-1, capture->getCaptureId());
    PushedCapture* source = pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    RecordingListener listener(capture);
    capture->addListener(&listener);

    // 3 s of scene frames at 60 Hz; the source delivers a frame every 40 ms
    // (25 Hz), and the manager selects each scene frame's picture as the
    // time manager has it do, then the capture takes it.
    const int64_t framePeriod = 40;  // ticks of 1 ms
    const int64_t delay = 2 * framePeriod;
    int64_t nextFrame = 0;
    int pushed = 0;
    for (int step = 0; step <= 180; ++step) {
        const int64_t now = std::llround(step * 1000.0 / 60.0);
        for (; nextFrame <= now; nextFrame += framePeriod) source->pushAt(nextFrame, static_cast<uint8_t>(pushed++));
        ZE::updateVideoCaptures(now);
        capture->onScenePreRender();
        if (listener.times.back() >= 0 && step > 12) {
            // Once running, what is shown is about two frames old.
            EXPECT_GE(now - listener.times.back(), delay - framePeriod) << "step " << step;
            EXPECT_LE(now - listener.times.back(), delay + framePeriod) << "step " << step;
        }
    }
    ASSERT_EQ(181u, listener.frames.size());
    int switches = 0;
    for (size_t i = 1; i < listener.frames.size(); ++i) {
        if (listener.frames[i] == listener.frames[i - 1]) continue;
        ++switches;
        // After the first picture, every switch shows the next frame.
        if (listener.frames[i - 1] >= 0) {
            EXPECT_EQ(listener.frames[i - 1] + 1, listener.frames[i]) << "step " << i;
        }
    }
    EXPECT_GE(switches, 72);
    EXPECT_LE(switches, 76);
    // The listeners hear of every frame, before it is taken and after.
    ASSERT_EQ(362u, listener.calls.size());
    for (size_t i = 0; i < listener.calls.size(); ++i) EXPECT_EQ(i % 2 == 0 ? "before" : "after", listener.calls[i]);
    capture->removeListener(&listener);
}

TEST_F(VideoCaptureObject, UpdateModeOneTakesTheNewestFrameWhateverTheDelay) {
    moxcVideoCapture* capture = openCapture("camera", pushedKeys(3));
    ASSERT_NE(nullptr, capture);
    PushedCapture* source = pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    capture->setUpdateMode(1);
    for (int frame = 0; frame < 6; ++frame) {
        source->pushAt(frame * 40, static_cast<uint8_t>(frame));
        ZE::updateVideoCaptures(frame * 40);
        capture->onScenePreRender();
        EXPECT_EQ(frame, capture->getFrameIndex());
        EXPECT_EQ(frame * 40, capture->getTimeCode());
        EXPECT_EQ(capture->getMostRecentImage(), capture->getCurrentFrame());
    }
    capture->setUpdateMode(0);
    capture->onScenePreRender();
    EXPECT_LT(capture->getFrameIndex(), 5) << "the time-selected frame is older";
}

TEST_F(VideoCaptureObject, SourcesThatDoNotOpenShowTheBuiltInPicture) {
    struct Case {
        const char* name;
        Keys keys;
    };
    // A file that does not exist, and a configuration equal to one already open.
    const Case cases[] = {{"nofile", {{"FILE", "missing.avi"}, {"WIDTH", "320"}}}, {"again", pushedKeys(2)}};
    moxcVideoCapture* first = openCapture("first", pushedKeys(2));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(-1, first->getCaptureId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moxcVideoCapture* capture = openCapture(c.name, c.keys);
        ASSERT_NE(nullptr, capture);
        EXPECT_EQ(-1, capture->getCaptureId());
        EXPECT_EQ(1u, logged(ZE::ZE_LOG_ERROR, std::string(moxPoolText("ERR_VIDCAPLOADFAILED")) + " " +
                                                   folder.file(std::string(c.name) + ".xml")));
        // The configuration describes the built-in picture's stand-in size.
        ASSERT_NE(nullptr, capture->getConfig());
        EXPECT_EQ(640, capture->getConfig()->width);
        EXPECT_EQ(480, capture->getConfig()->height);
        EXPECT_EQ("RGB24", capture->getConfig()->getPixelFormatName());
        EXPECT_EQ(0, capture->getConfig()->inverted);
        capture->onScenePreRender();
        EXPECT_EQ(ZE::defaultVideoFrame(), capture->getCurrentFrame());
        // Playback has nothing to act on; queries give their "none" values.
        EXPECT_EQ(-1, capture->restart());
        EXPECT_EQ(-1, capture->play(3));
        EXPECT_EQ(-1, capture->pause());
        EXPECT_EQ(-1, capture->setSpeedFactor(2.0));
        EXPECT_EQ(1.0, capture->getSpeedFactor());
        EXPECT_FALSE(capture->isPaused());
        EXPECT_TRUE(capture->hasEnded());
        EXPECT_EQ(-1, capture->getFrameCount());
        EXPECT_EQ(-1.0, capture->getRate());
        EXPECT_EQ(-1.0, capture->getDynamicRate());
        EXPECT_FALSE(capture->isMaster());
    }
    // The first capture that opened is the scene's clock, and stays so.
    EXPECT_TRUE(first->isMaster());
    EXPECT_EQ(first->getCaptureId(), scene->getTimeManager()->getMasterVideo());
}

TEST_F(VideoCaptureObject, AConfigurationThatCannotBeReadLeavesTheCaptureClosed) {
    auto* capture = createIn<moxcVideoCapture>(scene, MOX_CLASS_VIDEOCAPTURE);
    ASSERT_NE(nullptr, capture);
    capture->setResource(folder.wfile("absent.xml"));
    EXPECT_EQ(-1, capture->open());
    EXPECT_EQ(1u, logged(ZE::ZE_LOG_ERROR,
                         std::string(moxPoolText("ERR_VIDCAPLOADFAILED")) + " " + folder.file("absent.xml")));
    // Closed: no frame is taken at PRERENDER.
    scene->getEventManager()->fireEvent(MOX_SCENE_PRERENDER);
    EXPECT_EQ(nullptr, capture->getCurrentFrame());
    // Before a successful open nothing has a sender configuration to set.
    capture->setSenderConfig("127.0.0.1", "RGB24", 320, 240, 25.0f, 5004, 5002, 0, 400000, 0);
}

TEST_F(VideoCaptureObject, PlayStartsTheCaptureAndABreakPausesItUntilItsResume) {
    moxcVideoCapture* capture = openCapture("camera", pushedKeys(1));
    ASSERT_NE(nullptr, capture);
    PushedCapture* source = pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    EXPECT_TRUE(capture->isPaused());
    scene->play();
    EXPECT_EQ(1, source->starts);
    EXPECT_FALSE(capture->isPaused());
    scene->breakScene();
    EXPECT_TRUE(capture->isPaused());
    scene->resumeBreak();
    EXPECT_FALSE(capture->isPaused());
    EXPECT_EQ(2, source->starts);
    // Paused by hand before the break: the resume leaves it paused.
    EXPECT_EQ(0, capture->pause());
    scene->breakScene();
    scene->resumeBreak();
    EXPECT_TRUE(capture->isPaused());
    EXPECT_EQ(2, source->starts);
    // The PLAY listener was one-shot.
    scene->stop();
    scene->play();
    EXPECT_EQ(2, source->starts);
}

TEST_F(VideoCaptureObject, TheCurrentFrameIsSavedUprightAsThePictureShowsIt) {
    moxcVideoCapture* capture = openCapture("camera", pushedKeys(0));
    ASSERT_NE(nullptr, capture);
    PushedCapture* source = pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    EXPECT_FALSE(capture->dump(folder.wfile("early.png"))) << "no device running, no frame";
    ZE::startVideoCapture(capture->getCaptureId(), 0);
    source->pushAt(0, 40, -1, -1, 200);  // top half 40, bottom half 200
    capture->setUpdateMode(1);
    capture->onScenePreRender();
    ASSERT_NE(nullptr, capture->getCurrentFrame());

    struct Case {
        std::string path;
        int inverted;
        bool saved;
        const char* message;
    };
    const Case cases[] = {
        {folder.file("shot.png"), 1, true, nullptr},
        {folder.file("shot.Jpeg"), 1, true, nullptr},
        {folder.file("shot.BMP"), 1, true, nullptr},
        {folder.file("flipped.png"), 0, true, nullptr},
        {folder.file("shot.gif"), 1, false, "Required image file extension is invalid"},
        {folder.file("nowhere/shot.png"), 1, false, moxPoolText("ERR_DIRECTORYDOESNOTEXIST")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        capture->getConfig()->inverted = c.inverted;
        EXPECT_EQ(c.saved, capture->dump(ZE::utf8ToWide(c.path)));
        if (c.message != nullptr) {
            EXPECT_EQ(1u, logged(ZE::ZE_LOG_ERROR, c.message));
        }
        if (!c.saved) continue;
        // The top row of the saved picture, read by ImageMagick.
        const ZE::test::CommandResult top = ZE::test::runCommand(
            "convert " + ZE::test::shellQuote(c.path) + " -colorspace gray -format '%[fx:round(255*p{0,0})]' info:");
        ASSERT_EQ(0, top.exitCode) << top.output;
        EXPECT_NEAR(c.inverted == 1 ? 40 : 200, std::atoi(top.output.c_str()), 3);
    }
}

}  // namespace
}  // namespace test
}  // namespace MOX
