// The output graph built from a tracker configuration, fed with per-target
// results, against the independent python receiver on 127.0.0.1: which datagrams
// reach which host, their fields, the timed thread's cadence on its grid, the
// output record of each target, and the thread's start and stop.

#include "Tracker/Output/zeDOZ_GraphOutputManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/System/zeThread.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/DOZ/Config/zeTrackerConfigTest.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Output/SendUDP/zeThreadMilliseconds.h"
#include "zeUdpOutputReceiver.h"

namespace ZE {
namespace test {
namespace {

constexpr float kPi = 3.14159265f;

bool outputThreadRegistered() {
    auto registry = lockThreadRegistry();
    return registry->count(zecThreadMilliseconds::kThreadName) != 0;
}

class OutputGraphTest : public TrackerConfigTest {
protected:
    void SetUp() override {
        TrackerConfigTest::SetUp();
        initTimeBase(0.001, 0.02);
    }

    // A configuration with planar targets of these names and the NETWORK keys given.
    void configure(const std::vector<std::string>& targets, const std::string& network,
                   const std::string& filtering = "") {
        std::string sections = "<MULTI_TARGET>";
        for (const std::string& name : targets)
            sections +=
                "<TARGET><TARGETNAME>" + name +
                "</TARGETNAME><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE></TARGET_TRACKING></TARGET>";
        sections += "</MULTI_TARGET><NETWORK><LOCALPORT>0</LOCALPORT>" + network + "</NETWORK>";
        if (!filtering.empty()) sections += "<FILTERING>" + filtering + "</FILTERING>";
        ASSERT_TRUE(context.OpenConfigFile(writeConfig("tracker.xml", sections), false)) << context.GetErrorFlags();
        ASSERT_EQ(context.GetMultiTargetConfig()->GetTargetCount(), static_cast<int>(targets.size()));
    }
    static std::string host(int slot, int port) {
        const std::string n = std::to_string(slot);
        return "<HOST" + n + ">127.0.0.1</HOST" + n + "><PORT" + n + ">" + std::to_string(port) + "</PORT" + n + ">";
    }

    // Target 0 tracked at (1, 2, 3) without rotation, the others lost.
    static std::vector<zesTargetOutputResult> frameResults(int targets) {
        std::vector<zesTargetOutputResult> results(static_cast<size_t>(targets));
        for (int i = 0; i < targets; ++i) {
            results[i].targetIndex = i;
            results[i].keyframe = 10 + i;
            results[i].managerKeyframe = 20 + i;
        }
        results[0].tracked = true;
        results[0].translation[0] = 1.0;
        results[0].translation[1] = 2.0;
        results[0].translation[2] = 3.0;
        return results;
    }
    void push(const std::vector<zesTargetOutputResult>& results, int64_t stamp) {
        manager.PushResults(results.data(), static_cast<int>(results.size()), subImage, stamp, 25.0f);
    }

    // Closes the output socket after the manager below has stopped its timed
    // thread, which sends through that socket until then.
    struct SocketCloser {
        ~SocketCloser() { udpClose(); }
    } closeSocketLast;
    zecTrackingContext context;
    zeDOZ_SubImage subImage;
    zecDOZ_GraphOutputManager manager;
};

std::string triple(Fields& f, const char* a, const char* b, const char* c) {
    auto number = [](const std::string& text) {
        const double value = std::stod(text);
        return std::to_string(value == 0.0 ? 0.0 : value);  // -0 reads as 0
    };
    return number(f[a]) + " " + number(f[b]) + " " + number(f[c]);
}

TEST_F(OutputGraphTest, EachFrameSendsEveryTargetToItsHostsAtOnce) {
    struct Case {
        int format;
        const char* trackedPosition;  // target 0 as sent
        const char* trackedAngles;
        const char* lostPosition;
        std::vector<std::string> host1, host2;  // channels received, frame by frame
    };
    const std::string axisMapped = "3.000000 -1.000000 -2.000000";
    const std::string lostMapped = "1000000.000000 -1000000.000000 -1000000.000000";
    const std::string lostRaw = "1000000.000000 1000000.000000 1000000.000000";
    const std::string noTurn = "0.000000 0.000000 " + std::to_string(static_cast<double>(kPi));
    const Case cases[] = {
        {0,
         axisMapped.c_str(),
         noTurn.c_str(),
         lostMapped.c_str(),
         {"Left", "UDP_ACCESS_CH0", "Left", "UDP_ACCESS_CH0"},
         {"Left", "UDP_ACCESS_CH0", "Left", "UDP_ACCESS_CH0"}},
        // Target i goes to host i + 1 only.
        {3,
         axisMapped.c_str(),
         noTurn.c_str(),
         lostMapped.c_str(),
         {"Left", "Left"},
         {"UDP_ACCESS_CH0", "UDP_ACCESS_CH0"}},
        // No axis change; the pose's own angles.
        {4,
         "1.000000 2.000000 3.000000",
         "0.000000 0.000000 0.000000",
         lostRaw.c_str(),
         {"Left", "UDP_ACCESS_CH0", "Left", "UDP_ACCESS_CH0"},
         {"Left", "UDP_ACCESS_CH0", "Left", "UDP_ACCESS_CH0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        PythonReceiver first(static_cast<int>(c.host1.size())), second(static_cast<int>(c.host2.size()));
        ASSERT_GT(first.port(), 0);
        ASSERT_GT(second.port(), 0);
        // A target named "TargetName" sends on the shared channel.
        configure({"Left", "TargetName"}, "<SENDUDP>true</SENDUDP><NETWORKOUTPUTFORMAT>" + std::to_string(c.format) +
                                              "</NETWORKOUTPUTFORMAT>" + host(1, first.port()) +
                                              host(2, second.port()));
        manager.Build(context, {}, subImage);
        EXPECT_FALSE(outputThreadRegistered());
        const std::vector<zesTargetOutputResult> results = frameResults(2);
        push(results, 4000);
        push(results, 4040);
        struct Host {
            PythonReceiver& receiver;
            const std::vector<std::string>& channels;
        };
        for (Host h : {Host{first, c.host1}, Host{second, c.host2}}) {
            std::vector<Fields> got = h.receiver.datagrams();
            ASSERT_EQ(got.size(), h.channels.size());
            for (size_t i = 0; i < got.size(); ++i) {
                Fields& f = got[i];
                const bool tracked = f["name"] == "Left";
                EXPECT_EQ(f["length"], "160");
                EXPECT_EQ(f["name"], h.channels[i]);
                EXPECT_EQ(triple(f, "x", "y", "z"), tracked ? c.trackedPosition : c.lostPosition);
                EXPECT_EQ(triple(f, "a0", "a1", "a2"), tracked ? c.trackedAngles : "0.000000 0.000000 0.000000");
                EXPECT_EQ(f["tracked"], tracked ? "1" : "0");
                EXPECT_EQ(f["keyframe"], tracked ? "10" : "11");
                // Both targets of a frame carry its stamp.
                EXPECT_EQ(f["ticks"], i < got.size() / 2 ? "4000" : "4040");
                EXPECT_EQ(f["stray"], "none");
            }
        }
    }
}

TEST_F(OutputGraphTest, TarsenDatagramsAreNumberedPerSender) {
    PythonReceiver receiver(4);
    ASSERT_GT(receiver.port(), 0);
    configure({"Board"}, "<SENDUDP>true</SENDUDP><NETWORKOUTPUTFORMAT>2</NETWORKOUTPUTFORMAT><SCENEID>7</SCENEID>" +
                             host(1, receiver.port()));
    manager.Build(context, {}, subImage);
    const std::vector<zesTargetOutputResult> results = frameResults(1);
    for (int64_t stamp : {100, 140, 180}) push(results, stamp);
    manager.SetMode(1);  // the same pose sent as the camera's: block A
    push(results, 220);
    std::vector<Fields> got = receiver.datagrams();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        Fields& f = got[i];
        const bool camera = i == 3;
        EXPECT_EQ(f["length"], "132");
        EXPECT_EQ(f["counter"], std::to_string(i));
        EXPECT_EQ(f["mode"], camera ? "1" : "4");
        EXPECT_EQ(f[camera ? "a_pose" : "c_pose"], "3,-1,-2,0,0,180");
        EXPECT_EQ(f[camera ? "c_pose" : "a_pose"], "0,0,0,0,0,0");
        EXPECT_EQ(f["rate"], "25");
        EXPECT_EQ(f["scene"], "7");
        EXPECT_EQ(f["keyframe"], "20");  // the keyframes manager's
        EXPECT_EQ(f["timed"], "-1");  // a keyframe is known
        EXPECT_EQ(f["stray"], "none");
    }
}

// With a 20 ms period, the inter-arrival times the receiver's kernel stamps give.
// The rule under load: at least 90 % of the intervals lie within 20 +/- 3 ms (a
// tick missed on an overloaded machine spoils one interval, a late one two), and
// at least 90 % of the datagrams are built within 2 ms after their grid tick
// (frame stamp + phase + n periods), so the output does not drift off the grid.
// The first two datagrams may still belong to the grid before the frame.
TEST_F(OutputGraphTest, TimedThreadSendsOnTheGridOfTheLatestFrame) {
    constexpr int kSettling = 2, kDatagrams = 40;
    constexpr double kPeriod = 20.0, kPhase = 5.0;
    PythonReceiver receiver(kSettling + kDatagrams);
    ASSERT_GT(receiver.port(), 0);
    // Both flags: the timed thread wins and the configuration loses SendUDP.
    configure({"Board"},
              "<SENDUDP>true</SENDUDP><USETHREADMILLISECONDS>true</USETHREADMILLISECONDS><MS>20</MS>"
              "<PHASEMS>9</PHASEMS>" +
                  host(1, receiver.port()));
    manager.Build(context, {}, subImage);
    EXPECT_EQ(logged("ERR_UDP_CONFLICT"), 1u);
    EXPECT_FALSE(context.GetNetworkConfig()->record().SendUDP);
    EXPECT_TRUE(manager.GetNetworkSettings().SendUDP);
    ASSERT_TRUE(outputThreadRegistered());
    manager.SetOutputPhase(kPhase + 0.7);  // the running thread takes whole milliseconds
    EXPECT_EQ(manager.GetNetworkSettings().PhaseMS, 5);
    const int64_t stamp = currentTick();
    push(frameResults(1), stamp);
    std::vector<Fields> got = receiver.datagrams();
    ASSERT_EQ(got.size(), static_cast<size_t>(kSettling + kDatagrams));
    got.erase(got.begin(), got.begin() + kSettling);

    int regular = 0, onGrid = 0;
    for (int i = 0; i < kDatagrams; ++i) {
        // The stamp of the latest frame, whatever the moment of sending.
        EXPECT_EQ(got[i]["ticks"], std::to_string(stamp));
        const double built = std::stod(got[i]["clock"]) * 1000.0;
        const double sinceTick = std::fmod(built - static_cast<double>(stamp) - kPhase + 1000 * kPeriod, kPeriod);
        if (sinceTick <= 2.0) ++onGrid;
        if (i == 0) continue;
        const double interval = (std::stod(got[i]["arrival"]) - std::stod(got[i - 1]["arrival"])) * 1000.0;
        if (std::fabs(interval - kPeriod) <= 3.0) ++regular;
    }
    EXPECT_GE(regular, (kDatagrams - 1) * 9 / 10);
    EXPECT_GE(onGrid, kDatagrams * 9 / 10);
}

TEST_F(OutputGraphTest, RebuildingAndDeletingStopAndJoinTheTimedThread) {
    configure({"Board"}, "<USETHREADMILLISECONDS>true</USETHREADMILLISECONDS><MS>5</MS>");
    auto owned = std::make_unique<zecDOZ_GraphOutputManager>();
    owned->Build(context, {}, subImage);
    const zecThreadMilliseconds* first = owned->GetTimedThread();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), zecThreadMilliseconds::RUNNING);
    owned->Build(context, {}, subImage);
    EXPECT_EQ(logged("TRACE_OUTPUT_THREAD_STOP"), 1u);
    EXPECT_TRUE(outputThreadRegistered());
    owned.reset();
    EXPECT_EQ(logged("TRACE_OUTPUT_THREAD_STOP"), 2u);
    EXPECT_FALSE(outputThreadRegistered());
}

TEST_F(OutputGraphTest, EachTargetKeepsItsOwnOutputRecord) {
    // Neither flag: no sender, but the chains and their records run every frame.
    configure({"Left", "Right"}, "");
    std::vector<double> left(26, -7.0), right(26, -7.0);
    manager.Build(context, {left.data(), right.data()}, subImage);
    std::vector<zesTargetOutputResult> results = frameResults(2);
    results[1].tracked = true;
    results[1].translation[2] = 50.0;
    results[1].pointingDetection = true;
    results[1].pointedArea = 2;
    results[1].activeAreas = {4, 5};
    push(results, 2000);
    EXPECT_EQ(std::vector<double>(left.begin(), left.begin() + 3), (std::vector<double>{3, -1, -2}));
    EXPECT_EQ(std::vector<double>(right.begin(), right.begin() + 3), (std::vector<double>{50, 0, 0}));
    EXPECT_DOUBLE_EQ(left[6], 2.0);  // the stamp in seconds
    EXPECT_EQ(left[15], 0.0);
    EXPECT_EQ(right[15], 1.0);
    EXPECT_EQ(left[12], 0.0);
    EXPECT_EQ(right[12], 2.0);
    EXPECT_EQ(std::vector<double>(right.begin() + 16, right.begin() + 22), (std::vector<double>{4, 5, -1, -1, -1, -1}));

    // The output matrix reaches every target, not only the last one built.
    const double shift[16] = {1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    manager.SetOutputTransMatrix(shift);
    push(results, 2040);
    EXPECT_EQ(left[0], 103.0);
    EXPECT_EQ(right[0], 150.0);

    // A result only for the second target, given twice, and one for no target.
    std::vector<zesTargetOutputResult> partial(3, results[1]);
    partial[1].translation[2] = 60.0;
    partial[2].targetIndex = 2;
    left[0] = right[0] = -7.0;
    push(partial, 2080);
    EXPECT_EQ(left[0], -7.0);
    EXPECT_EQ(right[0], 160.0);
    EXPECT_EQ(right[6], 2.08);
    EXPECT_EQ(log.containing(ZE_LOG_ERROR, "no target 2").size(), 1u);
}

TEST_F(OutputGraphTest, SubImageWindowShiftsTheLateralAxesByItsOffsetFromTheFrameCentre) {
    configure({"Board"}, "");
    // A camera of 90 degrees on both axes.
    zesCameraBaseParameters& camera =
        static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"))->parameters();
    camera.width = 640;
    camera.height = 480;
    camera.fx = 320;
    camera.fy = 240;
    // The 320 x 240 window in the frame's top left corner.
    subImage.m_active = true;
    subImage.m_imageWidth = 640;
    subImage.m_imageHeight = 480;
    subImage.m_windowWidth = 320;
    subImage.m_windowHeight = 240;
    std::vector<double> record(26, -7.0);
    manager.Build(context, {record.data()}, subImage);
    push(frameResults(1), 100);
    EXPECT_DOUBLE_EQ(record[22], 90.0);
    EXPECT_DOUBLE_EQ(record[23], 90.0);
    // (3, -1, -2) at depth 3: the window's centre lies 160 pixels left of and
    // 120 above the frame's, 1.5 units at that depth for both focal lengths.
    EXPECT_EQ(std::vector<double>(record.begin(), record.begin() + 3), (std::vector<double>{3, 0.5, -0.5}));
}

TEST(OutputTickGrid, NextTickLiesOnTheGridAtLeastHalfAPeriodAfterThePrevious) {
    struct Step {
        int64_t stamp, phase, period, now;
        int64_t tick, skipped;  // after the step
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first tick of the grid after now",
         {{1000, 8, 16, 1000, 1008, 0}, {1000, 8, 16, 1008, 1024, 0}, {1000, 8, 16, 1030, 1040, 0}}},
        {"a phase of several periods ahead", {{1000, 100, 16, 1000, 1004, 0}}},
        {"a negative phase", {{1000, -3, 16, 1000, 1013, 0}}},
        // A new frame moves the grid to 1030: 1030 is closer than half a period after 1024.
        {"a new stamp moves the grid",
         {{1000, 8, 16, 1020, 1024, 0}, {1022, 8, 16, 1024, 1046, 1}, {1022, 8, 16, 1046, 1062, 1}}},
        {"a period of no tick counts as one", {{1000, 0, 0, 1005, 1006, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zecOutputTickGrid grid;
        for (const Step& s : c.steps) {
            EXPECT_EQ(grid.Next(s.stamp, s.phase, s.period, s.now), s.tick);
            EXPECT_EQ(grid.Skipped(), s.skipped);
        }
    }
}

}  // namespace
}  // namespace test
}  // namespace ZE
