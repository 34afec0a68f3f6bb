// Augmented reality end to end, in a real window: a scenario plays a made
// sequence of a planar target (scripts/make-planar-sequence, with its true
// poses) as its viewport's background, its script tracks the target with a
// tracking instance on the scenario's capture and keeps a magenta marker on the
// target's centre. The test steps the frame loop and the capture: the scenario
// plays its frames seconds apart, and the test plays each next frame once the
// tracker has the pose of the one shown and the window shows the marker there.
// The window's picture is saved under the frame's index; python finds the
// marker in each picture and compares it with the true projection of the
// target's centre.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <OgreRenderWindow.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/App/zeTrackingAppTest.h"  // the target picture and its tracker configuration
#include "src/Managers/moxLoaderManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/moxScriptPluginModules.h"
#include "src/moxContext.h"
#include "src/moxScriptModule.h"
#include "support/moxTestWorld.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace {

using ZE::test::CommandResult;
using ZE::test::runCommand;
using ZE::test::shellQuote;

const std::string kFixture = ::ZE::test::fixturesDir() + "/scenarios/tracked_marker";
const std::string kSequenceMaker = ::ZE::test::sourceDir() + "/scripts/make-planar-sequence";
const std::string kChecker = ::ZE::test::toolsDir() + "/tracked_marker_check.py";
constexpr int kSequenceFrames = 50;

class TrackedMarkerScenario : public ZE::test::TrackingAppTest {
protected:
    void SetUp() override {
        ZE::test::TrackingAppTest::SetUp();
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(run("cp -r " + shellQuote(kFixture) + "/. " + shellQuote(dir.path())));
        ASSERT_TRUE(run("OgreXMLConverter -q -log " + shellQuote(dir.file("converter.log")) + " " +
                        shellQuote(dir.file("marker.mesh.xml")) + " " + shellQuote(dir.file("marker.mesh"))));
        // The tests' planar target, 0.32 m wide, seen by the tracker's test camera (see camera_model.xml).
        saveConfiguration("tracker.xml", 1);
        ASSERT_TRUE(cv::imwrite(dir.file("target.png"), m_picture));
        ASSERT_TRUE(run(shellQuote(kSequenceMaker) + " " + shellQuote(dir.file("target.png")) + " " +
                        shellQuote(dir.file("frames")) + " --camera 800,800,320,240 --size 640x480" +
                        " --target-width " + std::to_string(ZE::test::kTrackedPlaneWidth) +
                        " --frames " + std::to_string(kSequenceFrames) + " --seed 7"));
        ASSERT_TRUE(run("mkdir -p " + shellQuote(dir.file("captures"))));
        m_world = std::make_unique<test::WindowWorld>();
        ASSERT_TRUE(m_world->ok());
        ASSERT_EQ(0, startScriptModule(m_world->context()));
        ASSERT_EQ(0, startTrackingModule());
    }
    void TearDown() override {
        while (dozPluginStarts() > 0) stopDOZPlugin();
        m_world.reset();
        ZE::test::TrackingAppTest::TearDown();
    }
    static bool run(const std::string& command) {
        const CommandResult result = runCommand(command + " 2>&1");
        EXPECT_EQ(0, result.exitCode) << command << "\n" << result.output;
        return result.exitCode == 0;
    }
    // Until the tracker has a pose of a frame that came after the time (the
    // frame shown, the only one since), or for 3.5 s when it finds none (the
    // scenario's next frame is due after four).
    static void waitForAPoseAfter(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
        while (std::chrono::steady_clock::now() < deadline) {
            moxcDOZTracking* tracking = dozPluginModule().plugin()->instance(0);
            moxcDOZTargetHistory* history = tracking != nullptr ? tracking->firstHistory() : nullptr;
            if (history != nullptr && history->newestTime() >= seconds) return;
            ZE::sleepMilliseconds(1);
        }
    }
    void saveWindow(int64_t frame) const {
        char name[48];
        std::snprintf(name, sizeof name, "captures/frame_%04lld.png", static_cast<long long>(frame));
        // Read back as the video scenario test does: Ogre's own PNG writer frees
        // its buffer with the wrong deallocator.
        Ogre::RenderWindow* window = m_world->context()->getMainOgreWindow();
        cv::Mat pixels(int(window->getHeight()), int(window->getWidth()), CV_8UC4);
        const Ogre::PixelBox box(window->getWidth(), window->getHeight(), 1, Ogre::PF_A8R8G8B8, pixels.data);
        window->copyContentsToMemory(Ogre::Box(0, 0, window->getWidth(), window->getHeight()), box);
        cv::Mat bgr;
        cv::cvtColor(pixels, bgr, cv::COLOR_BGRA2BGR);
        ASSERT_TRUE(cv::imwrite(dir.file(name), bgr)) << name;
    }

    // Plays the scenario frame by frame; python checks the marker against the truth.
    void playAndCheckTheMarker();

    std::unique_ptr<test::WindowWorld> m_world;
};

void TrackedMarkerScenario::playAndCheckTheMarker() {
    ASSERT_EQ(0, m_world->context()->getLoaderManager()->loadFile(ZE::utf8ToWide(dir.file("scenario.dpd")), nullptr,
                                                                  nullptr));
    moxcScene* scene = m_world->context()->getCurrentScene();
    ASSERT_NE(nullptr, scene);
    auto* camera = dynamic_cast<moxcVideoCapture*>(scene->findObject("camera"));
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(-1, camera->getCaptureId()) << loggedText();
    scene->play();
    // The script's first turn trains the recogniser, starts the instance and plays the first frame.
    double playedAt = ZE::secondsSinceStart();
    m_world->renderOneFrame();
    ASSERT_EQ(1, dozPluginModule().plugin()->instanceCount()) << loggedText();

    // Each frame of the sequence once, played when the test is ready for it (the
    // script plays the first): the tracker's pose of the frame shown reaches
    // the results at the next loop frame and the script at the one after. The
    // frames take about 10 s on an idle machine; 45 s did not suffice for the
    // full tracker with every core busy beside the run, and the training before
    // the loop took up to 160 s there, inside the test's limit of 300 s.
    int saved = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(110);
    for (int frame = 0; frame < kSequenceFrames && std::chrono::steady_clock::now() < deadline; ++frame) {
        if (frame > 0) {
            playedAt = ZE::secondsSinceStart();
            ASSERT_EQ(0, camera->play(frame));
        }
        do {
            m_world->renderOneFrame();
        } while (camera->getFrameIndex() != frame && std::chrono::steady_clock::now() < deadline);
        waitForAPoseAfter(playedAt);
        m_world->renderOneFrame();
        m_world->renderOneFrame();
        if (camera->getFrameIndex() != frame) continue;
        saveWindow(frame);
        ++saved;
    }
    EXPECT_EQ(kSequenceFrames, saved);

    const CommandResult check =
        runCommand("/usr/bin/python3 " + shellQuote(kChecker) + " " + shellQuote(dir.file("captures")) + " " +
                   shellQuote(dir.file("frames/truth.csv")) + " " + shellQuote(dir.file("frames/camera.txt")) +
                   " --tolerance 3 --share 0.9 2>&1");
    EXPECT_EQ(0, check.exitCode) << check.output;
    const size_t summary = check.output.rfind("in view");
    if (summary != std::string::npos) std::fprintf(stderr, "%s", check.output.substr(summary).c_str());
}

// Each frame waits a bounded time for the tracker, which a sanitizer build
// running beside the other tests does not always meet.
TEST_F(TrackedMarkerScenario, TheMarkerStaysOnTheTrackedTargetCentre) {
    KELVRA_SKIP_UNDER_SANITIZERS("paced by the tracker's speed");
    playAndCheckTheMarker();
}

TEST_F(TrackedMarkerScenario, TheMarkerStaysOnTheTargetCentreThatTheLightTrackerFollows) {
    KELVRA_SKIP_UNDER_SANITIZERS("paced by the tracker's speed");
    saveConfiguration("tracker.xml", 1, "lite, long training");
    playAndCheckTheMarker();
}

}  // namespace
}  // namespace MOX
