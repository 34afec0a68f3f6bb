// The output datagrams as an independent python receiver decodes them on the
// loopback address: the fields of each layout, and zero in every other byte.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/System/zeTimeBase.h"
#include "Tracker/Output/SendUDP/zeModSendUDP.h"
#include "Tracker/Output/zeModGetTrackerData.h"
#include "Tracker/Output/zeModTransforms.h"
#include "zeUdpOutputReceiver.h"

namespace ZE {
namespace {

using test::Fields;
using test::PythonReceiver;

class SendUdpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One tick is 0.001 s, the factor the pose test uses to turn its time stamp into seconds.
        initTimeBase(0.001, 0.02);
        // A fatal failure here makes gtest skip the test body, so no sender runs without an open
        // socket.
        ASSERT_TRUE(udpOpen(0, makeIpv4Address(127, 0, 0, 1)));
    }
    void TearDown() override { udpClose(); }

    // A target's data feeding a sender's inputs through the graph, as the output
    // graph links them; the position goes through the output axis map.
    struct Chain {
        zecModuleGraph graph;
        zecModGetTrackerData* data = new zecModGetTrackerData();
        zecModPosTransform* axes;
        explicit Chain(zecModule* sender) {
            // Row-major: (x, y, z) becomes (z, -x, -y), so (1, 2, 3) arrives as (3, -1, -2).
            const double axisMap[16] = {0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
            axes = new zecModPosTransform(axisMap);
            graph.AddModule(data);
            graph.AddModule(axes);
            graph.AddModule(sender);
            graph.Connect(data, zecModGetTrackerData::POSITION, axes, 0);
            graph.ConnectAll(data, axes);
            graph.Connect(axes, 0, sender, 0);
            graph.ConnectAll(axes, sender);
        }
        // Each pair is an output of data and the sender input it feeds. Input 0 is already taken
        // by the mapped position, so the lists start at input 1.
        void link(zecModule* sender, std::initializer_list<std::pair<int, int>> links) {
            for (const auto& l : links) graph.Connect(data, l.first, sender, l.second);
        }
        // One call sends one datagram per sender, so calling it again shows what a sender keeps
        // between runs.
        void run() {
            graph.Trigger(data);
            graph.Run();
        }
    };
};

// Three senders share one receiver. The cases cover a plain name, a name of 40 letters that
// arrives cut to 35, and an untracked target whose pose is still sent unchanged with tracked at 0.
TEST_F(SendUdpTest, PoseDatagramCarriesTheTargetsFieldsAndNothingElse) {
    struct Case {
        const char* name;
        const char* sent;  // the channel field as received
        float x, y, z;
        int32_t tracked;
        const char* expected;  // position after the axis map
    };
    // Named strings, because the cases keep only their c_str() pointers and these must stay valid
    // until the comparisons at the end.
    const std::string fortyLetters(40, 'q');
    const std::string thirtyFive(35, 'q');
    const Case cases[] = {
        {"Marker", "Marker", 1.0f, 2.0f, 3.0f, 1, "3 -1 -2"},
        {fortyLetters.c_str(), thirtyFive.c_str(), 0.5f, -4.0f, 10.0f, 1, "10 -0.5 4"},
        {"Lost", "Lost", 1e6f, 1e6f, 1e6f, 0, "1000000 -1000000 -1000000"},
    };
    PythonReceiver receiver(3);
    ASSERT_GT(receiver.port(), 0);
    std::vector<std::unique_ptr<Chain>> chains;
    for (const Case& c : cases) {
        auto* sender = new zecModSendUDPKelvra("127.0.0.1", receiver.port(), c.name);
        chains.push_back(std::make_unique<Chain>(sender));
        Chain& chain = *chains.back();
        chain.link(sender, {{1, 1}, {6, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {8, 7}});
        chain.data->SetOutputVec3f(zecModGetTrackerData::POSITION, c.x, c.y, c.z);
        chain.data->SetOutputVec3f(zecModGetTrackerData::ANGLES, 0.25f, -0.5f, 3.0f);
        // Above 32 bits on purpose: the ticks field keeps only 2500, while the seconds fields must
        // still come from the full 64-bit value.
        chain.data->SetOutputInt64(zecModGetTrackerData::TIME_STAMP, 0x100000000LL + 2500);  // 4,294,969,796 ms
        chain.data->SetOutputValue(zecModGetTrackerData::KEYFRAME, int32_t{7});
        chain.data->SetOutputValue(zecModGetTrackerData::POINTED_AREA, int32_t{3});
        chain.data->SetOutputValue(zecModGetTrackerData::FOV_HORIZONTAL, 45.5f);
        chain.data->SetOutputValue(zecModGetTrackerData::FOV_VERTICAL, 34.25f);
        chain.data->SetOutputValue(zecModGetTrackerData::TRACKED, c.tracked);
        // Running inside the loop sends the datagrams in the order of the cases, which the
        // comparison by index relies on.
        chain.run();
    }
    const std::vector<Fields> got = receiver.datagrams();
    // Fatal on a wrong count, since the loop below indexes cases by datagram.
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        // A copy, because operator[] on a map is not const. A field the receiver did not print
        // reads as an empty string and fails its comparison.
        Fields f = got[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f["length"], "160");
        EXPECT_EQ(f["type"], "2");
        EXPECT_EQ(f["name"], c.sent);
        EXPECT_EQ(f["x"] + " " + f["y"] + " " + f["z"], c.expected);
        EXPECT_EQ(f["a0"] + " " + f["a1"] + " " + f["a2"], "0.25 -0.5 3");
        EXPECT_EQ(f["tracked"], c.tracked ? "1" : "0");
        EXPECT_EQ(f["keyframe"], "7");
        EXPECT_EQ(f["pointed"], "3");
        EXPECT_EQ(f["fovh"], "45.5");
        EXPECT_EQ(f["fovv"], "34.25");
        EXPECT_EQ(f["ticks"], "2500");  // the low 32 bits
        EXPECT_DOUBLE_EQ(std::stod(f["seconds_double"]), 4294969796 * 0.001);
        // Near 4.29 million a float moves in steps of 0.5, so 4294969.796 rounds to 4294970.
        EXPECT_EQ(f["seconds"], "4294970");  // the same as a float
        EXPECT_GE(std::stod(f["clock"]), 0.0);
        EXPECT_EQ(f["stray"], "none");
    }
}

// Mode 'A' puts the pose in block A with code 1; 'C' and 'c' put it in block C with code 4, and
// the other block stays zero. The reported keyframe is the manager's, even where the keyframe slot
// holds -1.
TEST_F(SendUdpTest, TarsenDatagramsCountPerSenderAndPlaceThePoseByMode) {
    struct Case {
        char mode;
        int32_t keyframe, managerKeyframe;
        bool timed;
        const char *blockA, *blockC, *modeCode, *flag, *reportedKeyframe;
    };
    const Case cases[] = {
        {'A', 4, 4, false, "3,-1,-2,180,-90,45", "0,0,0,0,0,0", "1", "-1", "4"},
        {'C', -1, 6, true, "0,0,0,0,0,0", "3,-1,-2,180,-90,45", "4", "1", "6"},
        {'c', -1, 2, false, "0,0,0,0,0,0", "3,-1,-2,180,-90,45", "4", "0", "2"},
    };
    // Three senders run twice each.
    PythonReceiver receiver(6);
    ASSERT_GT(receiver.port(), 0);
    std::vector<std::unique_ptr<Chain>> chains;
    for (const Case& c : cases) {
        auto* sender = new zecModSendUDPTarsen("127.0.0.1", receiver.port(), 12);
        chains.push_back(std::make_unique<Chain>(sender));
        Chain& chain = *chains.back();
        // The graph links both keyframe inputs to the manager's index; here input 3
        // reads the keyframe slot so that -1 and an index both reach it.
        chain.link(sender, {{1, 1}, {7, 2}, {2, 3}, {9, 4}, {4, 5}, {5, 6}, {10, 7}, {11, 8}});
        // Only the 'C' case links input 9, and it expects the flag 1; 'c', also with keyframe -1
        // but without the link, expects 0.
        if (c.timed) chain.link(sender, {{5, 9}});
        chain.data->SetOutputVec3f(zecModGetTrackerData::POSITION, 1.0f, 2.0f, 3.0f);
        // Given in radians, expected in degrees: pi, -pi/2 and pi/4 arrive as 180, -90 and 45.
        chain.data->SetOutputVec3f(zecModGetTrackerData::ANGLES, 3.1415927f, -3.1415927f / 2, 3.1415927f / 4);
        chain.data->SetOutputValue(zecModGetTrackerData::MANAGER_KEYFRAME, c.managerKeyframe);
        chain.data->SetOutputValue(zecModGetTrackerData::TRACKING_RATE, 29.5f);
        chain.data->SetOutputValue(zecModGetTrackerData::FOV_HORIZONTAL, 50.0f);
        chain.data->SetOutputValue(zecModGetTrackerData::FOV_VERTICAL, 40.0f);
        chain.data->SetOutputChar(zecModGetTrackerData::MODE, c.mode);
        chain.data->SetOutputValue(zecModGetTrackerData::KEYFRAME, c.keyframe);
    }
    // Two full rounds over the senders, so datagram i belongs to case i % 3 and round i / 3. A
    // counter shared between senders would run from 0 to 5 instead of giving 0, 0, 0, 1, 1, 1.
    for (auto& chain : chains) chain->run();
    for (auto& chain : chains) chain->run();
    const std::vector<Fields> got = receiver.datagrams();
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i % 3];
        Fields f = got[i];
        SCOPED_TRACE(std::string(1, c.mode) + " run " + std::to_string(i / 3));
        EXPECT_EQ(f["length"], "132");
        EXPECT_EQ(f["head"], "TARSEN-A");
        EXPECT_EQ(f["counter"], std::to_string(i / 3));  // each sender counts its own
        EXPECT_EQ(f["size"], "132");
        EXPECT_EQ(f["a_pose"], c.blockA);
        EXPECT_EQ(f["c_pose"], c.blockC);
        EXPECT_EQ(f["fovh"], "50");
        EXPECT_EQ(f["fovv"], "40");
        EXPECT_EQ(f["mode"], c.modeCode);
        EXPECT_EQ(f["rate"], "29.5");
        EXPECT_EQ(f["timed"], c.flag);
        EXPECT_EQ(f["scene"], "12");
        EXPECT_EQ(f["keyframe"], c.reportedKeyframe);
        EXPECT_EQ(f["stray"], "none");
    }
}

// The sender is processed directly, without a graph or linked inputs. The time it sends cannot be
// predicted, so it is bracketed by clock readings taken just before and just after.
TEST_F(SendUdpTest, TimeDatagramHoldsTheClock) {
    PythonReceiver receiver(1);
    ASSERT_GT(receiver.port(), 0);
    zecModSendTime sender("127.0.0.1", receiver.port());
    const double before = ticksToSeconds(currentTick());
    sender.Process();
    const double after = ticksToSeconds(currentTick());
    const std::vector<Fields> got = receiver.datagrams();
    ASSERT_EQ(got.size(), 1u);
    Fields f = got[0];
    EXPECT_EQ(f["length"], "16");
    EXPECT_EQ(f["type"], "3");
    EXPECT_GE(std::stod(f["seconds"]), before);
    EXPECT_LE(std::stod(f["seconds"]), after);
    EXPECT_EQ(f["stray"], "none");
}

}  // namespace
}  // namespace ZE
