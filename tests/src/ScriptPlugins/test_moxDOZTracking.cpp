// Tracking instances driven by a script: two instances on file captures of a
// synthetic planar sequence, commands reaching the tracker while it waits for
// frames, results at the frame time plus the offset in the scene's axes, the
// stop of one instance beside a running one, the removal with the scene, online
// targets changed while it tracks, and the checks of the script class.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Tracker/App/TrackingApp.h"
#include "Tracker/App/zeTrackingAppTest.h"  // the synthetic sequence and the saved configuration
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_ObjectTracking.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/Managers/moxTimeManager.h"
#include "src/Objects/moxScene.h"
#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"
#include "src/moxContext.h"
#include "src/Lua/moxLuaTestWorld.h"  // runChunk and tables of cases

namespace MOX {
namespace {

using ZE::test::runChunk;

bool registryHolds(const std::string& name) {
    auto threads = ZE::lockThreadRegistry();
    return threads->count(name) != 0;
}

class DOZTracking : public ZE::test::TrackingAppTest {
protected:
    void SetUp() override {
        ZE::test::TrackingAppTest::SetUp();
        m_world = std::make_unique<test::SceneWorld>();
        ASSERT_EQ(0, moxcLuaManager::create());
        ASSERT_EQ(0, startDOZPlugin());
        ASSERT_EQ(0, startImagePlugin());
        L = moxcLuaManager::instance()->state();
    }
    void TearDown() override {
        while (dozPluginStarts() > 0) stopDOZPlugin();
        while (imagePluginStarts() > 0) stopImagePlugin();
        while (moxcLuaManager::instance() != nullptr) moxcLuaManager::release();
        m_world.reset();
        ZE::test::TrackingAppTest::TearDown();
    }

    // A started, looping file capture of the sequence, streamed at its rate
    // (a delay of one frame) as the player's captures are: its index.
    int loopingSequence() {
        const int pulled = openSequence();
        if (pulled < 0) return pulled;
        ZE::zecVideoCaptureConfig config = *ZE::getVideoCaptureConfig(pulled);
        ZE::releaseVideoCapture(pulled);
        config.delay = 1;
        const int capture = ZE::openVideoCapture(&config);
        if (capture < 0) return capture;
        ZE::getVideoCapture(capture)->rewindAtEnd();
        ZE::startVideoCapture(capture, 0);
        return capture;
    }
    // Plays scene frames, as the player's loop does (the captures step, then
    // PREPROCESS), until the condition holds; false after a minute.
    bool playUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ZE::sleepMilliseconds(5);
            m_world->scene()->getTimeManager()->update();
            m_world->scene()->getEventManager()->fireEvent(MOX_SCENE_PREPROCESS);
        }
        return true;
    }
    std::string run(const std::string& chunk) { return runChunk(L, chunk); }
    moxcDOZPluginManager& plugin() const { return *dozPluginModule().plugin(); }
    // Starts an instance on the capture with the configuration: "code number".
    std::string start(const std::wstring& path, int capture) {
        return run("m = getDOZPluginManager() return table.concat({m:startTracking('" + ZE::wideToUtf8(path) + "', " +
                   std::to_string(capture) + ")}, ' ')");
    }
    // Starts instance 0 with the light tracker on a looping sequence and plays
    // until its target's status reaches the script as tracked.
    void startTrackedLightTarget() {
        const std::wstring path = saveConfiguration("tracker.xml", 1, "lite");
        const int capture = loopingSequence();
        ASSERT_GE(capture, 0);
        ASSERT_EQ("0 0", start(path, capture)) << loggedText();
        ASSERT_TRUE(playUntil([&] {
            return run("local c, t = m:getTargetData(0, 0) return t.TrackingStatus") == "1";
        })) << loggedText();
    }
    double newestTime(int number) { return std::stod(run("local c, t = m:getNewestDataTime(" + std::to_string(number) + ") return t")); }

    std::unique_ptr<test::SceneWorld> m_world;
    lua_State* L = nullptr;
};

TEST_F(DOZTracking, ScriptInstancesFollowTheSequenceAndGivePosesAtTheOffsetTimeInSceneAxes) {
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    const int first = loopingSequence(), second = loopingSequence();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_EQ("0 0", start(path, first)) << loggedText();
    ASSERT_EQ("0 1", start(path, second)) << loggedText();
    EXPECT_EQ("0 1", run("return table.concat({m:getTargetCount(1)}, ' ')"));
    EXPECT_EQ("0 -1", run("return table.concat({m:getTrackingStatus(1)}, ' ')"));  // nothing published yet

    // Both track; the scene's PREPROCESS publishes the status.
    ASSERT_TRUE(playUntil([&] { return newestTime(0) > 0.0 && newestTime(1) > 0.0; })) << loggedText();
    EXPECT_EQ("0 1", run("return table.concat({m:getTrackingStatus(0)}, ' ')"));

    // A script's pause reaches the tracker, which then records nothing more.
    EXPECT_EQ("0", run("return m:executeCommand(0, 'PauseTracking; true')"));
    moxcDOZTracking& tracking = *plugin().instance(0);
    ASSERT_TRUE(playUntil([&] { return tracking.trackerPaused(); }));
    // The paused tracker refuses given images without pixels, also an empty region.
    EXPECT_EQ("-1 -1", run("local i = Image(32, 24, 3) i:setROI({0, 0, 0, 0}) return "
                           "m:processTrackingOnGivenImage(0, Image())..' '..m:processTrackingOnGivenImage(0, i)"));
    const double newest = newestTime(0);

    // At frame time T with the offset -0.1 s the result is the pose recorded at T - 0.1 s.
    EXPECT_EQ("0", run("return m:setTimeOffset(0, -0.1)"));
    tracking.updateResults(ZE::secondsToTicks(newest + 0.1));
    const std::string read = run(
        "v, q = Vector3(), Quaternion() local c = m:getTargetPos(0, 0, v, q) "
        "return table.concat({c, v:getX(), v:getY(), v:getZ(), q:getW(), q:getX(), q:getY(), q:getZ()}, ' ')");
    std::istringstream values(read);
    double code, p[3], q[4];
    values >> code >> p[0] >> p[1] >> p[2] >> q[0] >> q[1] >> q[2] >> q[3];
    ASSERT_EQ(0.0, code) << read;

    int state = -1, keyframe = -1;
    double R[9], t[3];
    ASSERT_TRUE(tracking.readTracker([&](const ZE::TrackingApp& tracker) {
        const ZE::zeDOZ_ObjectTracking& object = *tracker.GetFullTracker()->GetObject(0);
        state = object.GetState();
        keyframe = object.GetCurrentKeyframeIndex();
        object.GetOutputPose().GetRotationTranslation(R, t);
    }));
    ASSERT_EQ(ZE::zeDOZ_ObjectTracking::STATE_TRACKED, state);
    // Scene axes: y and z negated, the rotation turned by half a turn about x.
    const double expected[3] = {t[0], -t[1], -t[2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], p[i], 1e-6 * (1 + std::fabs(t[i]))) << i;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double fromQuaternion[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                                      2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                                      2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int row = 0; row < 3; ++row) {
        const double sign = row == 0 ? 1.0 : -1.0;
        for (int column = 0; column < 3; ++column) {
            EXPECT_NEAR(sign * R[row * 3 + column], fromQuaternion[row * 3 + column], 1e-4) << row << column;
        }
    }

    // Time, state, keyframe and pointed area come from the target's output record.
    double record[26];
    bool recorded = false;
    tracking.readTracker([&](const ZE::TrackingApp& tracker) { recorded = tracker.ReadPluginRecord(0, record); });
    ASSERT_TRUE(recorded);
    EXPECT_NEAR(newest, record[6], 1e-6);
    EXPECT_EQ(record[14], 1.0);
    EXPECT_EQ(record[14], tracking.result(0).status);
    EXPECT_EQ(record[9], tracking.result(0).keyframeIndex);
    EXPECT_EQ(record[9], keyframe);
    EXPECT_EQ(record[12], tracking.result(0).pointedAreaIndex);

    // Stopping instance 0 joins its thread; instance 1 keeps stepping.
    const std::string stopped = tracking.thread().name(), running = plugin().instance(1)->thread().name();
    ASSERT_TRUE(registryHolds(stopped));
    EXPECT_EQ("0", run("return m:stopTracking(0)"));
    EXPECT_FALSE(registryHolds(stopped));
    EXPECT_EQ("-8 -1", run("return table.concat({m:getTrackingStatus(0)}, ' ')"));
    EXPECT_EQ("-8", run("return m:stopTracking(5)"));
    const double before = newestTime(1);
    EXPECT_TRUE(playUntil([&] { return newestTime(1) > before; }));
    EXPECT_TRUE(registryHolds(running));

    // Deleting the scene stops and joins every instance.
    m_world->context()->destroyScenes();
    EXPECT_EQ(0, plugin().instanceCount());
    EXPECT_FALSE(registryHolds(running));
    EXPECT_EQ("-8", run("return m:pauseTracking(1)"));
}

TEST_F(DOZTracking, TheFirstStepWarnsOfTheGpuAndScenarioTextsAndPosesReachTheTracker) {
    // A target whose detection asks for the GPU.
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    {
        ZE::zecTrackingContext context;
        ASSERT_TRUE(context.OpenConfigFile(path, true));
        context.GetMultiTargetConfig()->GetTarget(0)->GetAutoInitializationConfig()->UseGpu = true;
        ASSERT_TRUE(context.SaveConfigFile(path, false));
    }
    // The scenario's own tracker texts, beside its file.
    m_world->context()->setScenarioPath(dir.wfile("scene.xml"));
    ZE::createFolderOfPath(dir.wfile("resources/x"));
    ZE::test::writeWholeFile(dir.file("resources/msgPoolDOZ.xml"),
                             "<messagepool><language value=\"en\" default=\"true\" current=\"true\">"
                             "<label id=\"WARN_SAVE_CONF\" value=\"scenario text %s\"/>"
                             "</language></messagepool>");
    const int capture = loopingSequence();
    ASSERT_EQ("0 0", start(path, capture)) << loggedText();
    EXPECT_EQ(log.containing(ZE::ZE_LOG_WARNING, "You are trying to use the GPU to proceed the tracking").size(), 1u)
        << loggedText();
    EXPECT_STREQ(ZE::trackerText("WARN_SAVE_CONF"), "scenario text %s");

    // Paused, the tracker still runs the queued pose changes: scene axes to the tracker's.
    EXPECT_EQ("0", run("return m:executeCommand(0, 'PauseTracking; true')"));
    moxcDOZTracking& tracking = *plugin().instance(0);
    ASSERT_TRUE(playUntil([&] { return tracking.trackerPaused(); }));
    // The target's pose as the tracking thread leaves it.
    double translation[3], rotation[9];
    const auto readPose = [&] {
        return tracking.readTracker([&](const ZE::TrackingApp& tracker) {
            const ZE::pymProjectivePose& pose = tracker.GetFullTracker()->GetObject(0)->GetPose();
            std::copy(pose.Translation(), pose.Translation() + 3, translation);
            std::copy(pose.Rotation(), pose.Rotation() + 9, rotation);
        });
    };
    EXPECT_EQ("0", run("return m:setTargetPosition(0, 0, Vector3(1, 2, 3))"));
    ASSERT_TRUE(playUntil([&] { return readPose() && translation[2] == -3.0; }));
    const double position[3] = {1.0, -2.0, -3.0}, halfTurn[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(translation[i], position[i]) << i;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(rotation[i], halfTurn[i], 1e-12) << i;
    // The pose setter adds 3.1416 to the first angle, not pi.
    EXPECT_EQ("0", run("return m:setTargetPose(0, 0, Vector3(4, 5, 6), Vector3(0, 0, 0))"));
    ASSERT_TRUE(playUntil([&] { return readPose() && translation[2] == -6.0; }));
    EXPECT_NEAR(rotation[4], std::cos(3.1416), 1e-12);
    EXPECT_NEAR(std::fabs(rotation[5]), std::fabs(std::sin(3.1416)), 1e-12) << "3.1416 is not pi";
}

// An instance's files lie in its configuration's folder, not the program's.
TEST_F(DOZTracking, AnInstanceSavesItsConfigurationBesideTheFileItStartedFrom) {
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    const int capture = loopingSequence();
    ASSERT_GE(capture, 0);
    ASSERT_EQ("0 0", start(path, capture)) << loggedText();
    EXPECT_EQ("0", run("return m:executeCommand(0, 'saveConfig;../escaped.xml')"));
    EXPECT_EQ("0", run("return m:executeCommand(0, 'AddKeyframe;0;../escaped')"));
    EXPECT_EQ("0", run("return m:executeCommand(0, 'saveConfig;saved.xml')"));
    ASSERT_TRUE(playUntil([&] { return ZE::isFile(dir.wfile("saved.xml")); })) << loggedText();
    EXPECT_FALSE(ZE::isFile(dir.wfile("../escaped.xml")));
    EXPECT_EQ(log.containing(ZE::ZE_LOG_ERROR, "Tracker command saveConfig").size(), 1u);
    EXPECT_EQ(log.containing(ZE::ZE_LOG_ERROR, "Tracker command AddKeyframe").size(), 1u);
}

TEST_F(DOZTracking, FailedStartsLeaveNoInstanceAndNoThread) {
    const int capture = loopingSequence();
    ASSERT_GE(capture, 0);
    const auto threadCount = [] { return ZE::lockThreadRegistry()->size(); };
    const size_t threads = threadCount();
    // No such capture; a configuration the tracker cannot read.
    EXPECT_EQ("-1 -1", start(dir.wfile("tracker.xml"), capture + 5));
    ZE::test::writeWholeFile(dir.file("broken.xml"), "<ZE><KelvraDOZ>");
    EXPECT_EQ("-1 -1", start(dir.wfile("broken.xml"), capture));
    EXPECT_EQ(0, plugin().instanceCount());
    EXPECT_EQ(threads, threadCount());
}

TEST_F(DOZTracking, TheLightTrackersResultsArePublishedAndOnlineTargetsTakeAndDropTheirKeyframe) {
    // The target found: its status reaches the script.
    startTrackedLightTarget();
    if (HasFatalFailure()) return;

    // Paused, the tracker leaves its objects alone while they are checked.
    EXPECT_EQ("0", run("return m:executeCommand(0, 'PauseTracking; true')"));
    moxcDOZTracking& tracking = *plugin().instance(0);
    ASSERT_TRUE(playUntil([&] { return tracking.trackerPaused(); }));
    const auto lightObject = [&](const std::function<void(const ZE::pymObjectTrackingLite&)>& read) {
        ASSERT_TRUE(tracking.readTracker(
            [&](const ZE::TrackingApp& tracker) { read(*tracker.GetLightTracker()->GetObjectResult(0)); }));
    };
    EXPECT_EQ("0", run("return m:registerOnlineTarget(0, 0)"));
    lightObject([](const ZE::pymObjectTrackingLite& object) {
        EXPECT_TRUE(object.HasOwnKeyframe()) << "a keyframe of the current frame";
        EXPECT_EQ(object.GetState(), ZE::pymObjectTrackingLite::STATE_RECOGNITION);
    });
    EXPECT_EQ("0", run("return m:unregisterOnlineTarget(0, 0)"));
    lightObject([](const ZE::pymObjectTrackingLite& object) { EXPECT_EQ(object.GetKeyframeCount(), 0); });
    EXPECT_EQ("-8", run("return m:registerOnlineTarget(0, 5)"));
}

// The script changes online targets while the thread tracks and records them
// (the thread sanitizer sees any access of the objects outside the one lock).
TEST_F(DOZTracking, OnlineTargetsChangeWhileTheLightTrackerRecords) {
    startTrackedLightTarget();
    if (HasFatalFailure()) return;
    // Many changes between two readings of the results, the frames going on meanwhile.
    const double before = newestTime(0);
    ASSERT_TRUE(playUntil([&] {
        EXPECT_EQ("0", run("for i = 1, 20 do\n"
                           "  local a, b = m:registerOnlineTarget(0, 0), m:unregisterOnlineTarget(0, 0)\n"
                           "  if a ~= 0 or b ~= 0 then return a .. ' ' .. b end\n"
                           "end return 0"));
        return newestTime(0) > before;
    }));
    EXPECT_FALSE(plugin().instance(0)->trackerPaused()) << "tracked all along";
}

TEST_F(DOZTracking, InstanceNumbersTargetsAndMisuse) {
    const std::wstring path = saveConfiguration("tracker.xml", 1);
    const int capture = loopingSequence();
    ASSERT_EQ("0 0", start(path, capture)) << loggedText();
    run("v, q = Vector3(7, 8, 9), Quaternion(1, 2, 3, 4)");
    test::runCases(L, {
        {"return m:pauseTarget(0, 1)..' '..m:runTarget(0, 0)..' '..m:pauseTarget(3, 0)", "-8 0 -8"},
        {"local c, t = m:getTargetData(0, 99) return c..' '..t.Position:getX()..t.Orientation:getW()..t.Orientation:getX().."
         "t.TrackingStatus..t.RecognizedObject..t.PointedAreaIndex",
         "-8 000000"},
        {"return m:getTargetPos(0, 99, v, q)..' '..v:getX()..v:getY()..v:getZ()..q:getW()..q:getX()..q:getY()..q:getZ()", "-8 7894123"},
        {"return table.concat({m:getOccludedAreas(0, 0)}, ' ', 1, 2)", "0 0"},
        {"return m:setTargetPosition(0, 1, v)..' '..m:setTargetPose(0, 0, v, v)", "-8 0"},
        {"return m:registerOnlineTarget(0, 'x')..' '..m:unregisterOnlineTarget(0, 2)", "0 -8"},
        {"m:startTracking('tracker.xml')", "error: [string \"case\"]:1: Invalid parameter number in "
                                          "DOZPluginManager:startTracking"},
        {"m:getTargetPos(0, 0, v, {})", "error: [string \"case\"]:1: Invalid parameter type in "
                                        "DOZPluginManager:getTargetPos"},
        {"m:processTrackingOnGivenImage(0, v)", "error: [string \"case\"]:1: Invalid parameter type in "
                                                "DOZPluginManager:processTrackingOnGivenImage"},
        {"return m:processTrackingOnGivenImage(0, Image(32, 24, 3))", "-1"},  // the tracker runs
        // objects come from the global accessor alone, each call a new one
        {"return DOZPluginManager()", "error: [string \"case\"]:1: Call to DOZPluginManager:DOZPluginManager "
                                      "(constructor), use getDOZPluginManager instead"},
        {"return DOZPluginManager:new()", "error: [string \"case\"]:1: Call to DOZPluginManager:DOZPluginManager "
                                          "(constructor), use getDOZPluginManager instead"},
        {"return getDOZPluginManager(1)", "error: [string \"case\"]:1: Invalid parameter number in "
                                          "DOZPluginManager:getDOZPluginManager"},
        {"local a, b = getDOZPluginManager(), getDOZPluginManager() return tostring(a ~= b) .. ' ' .. "
         "a:getTargetCount(0) .. ' ' .. b:getTargetCount(0)",
         "true 0 0"},
    });
    // Removing the highest-numbered instance hands its number out again.
    EXPECT_EQ("0", run("return m:stopTracking(0)"));
    EXPECT_EQ("0 0", start(path, capture)) << loggedText();
    // A plug-in object gone: its script objects answer the null-caller error.
    ASSERT_EQ(0, stopDOZPlugin());
    EXPECT_EQ("error: [string \"case\"]:1: Null caller in DOZPluginManager:getTargetCount",
              run("return m:getTargetCount(0)"));
}

}  // namespace
}  // namespace MOX
