// The tracker's editing interface on a running full tracker fed with frames of
// a planar target: keyframes added from the current view and saved, flipped,
// pointing zones, and the detection, feature and target-parameter commands and
// accessors with their refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <tuple>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImageManager.h"
#include "Coeur/System/zeFile.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"
#include "Tracker/DOZ/Tracker/ObjectDetection/zeObjectDetectionManager.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetection.h"
#include "Tracker/DOZ/Tracker/zeDOZ_PointingDetectionManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/TrackerLiteManager.h"
#include "Tracker/DOZ/TrackerLite/Interface/pymObjectTrackingLite.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymObjectDetectionManagerLite.h"
#include "Tracker/DOZ/TrackerLite/zeDOZ_Keyframe.h"
#include "Tracker/ImageProcessing/zeDebugWindow.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

using test::runCommand;
using test::shellQuote;

// Fixture shared by the tests below. Its helpers go through app at each call and keep nothing, so
// after a command has rebuilt or replaced something they return what the application holds now.
// None of them checks the chain of pointers it follows, so start() has to come first.
class EditingTest : public test::FedTrackingAppTest {
protected:
    // Writes tracker.xml through saveConfiguration and initialises the application from it. change
    // selects a variant of that configuration: the tests here pass "receiver" for the UDP commands
    // and "lite" for the light tracker, and nothing for the full tracker.
    void start(const std::string& change = {}) {
        ASSERT_TRUE(app.Initialize(saveConfiguration("tracker.xml", 1, change), 0, false, 640, 480)) << loggedText();
    }
    // The configuration side of target 0's keyframes. Indexes given to this list are ranks in the
    // configuration, which the live object need not share; viewPicture() shows the translation
    // between the two.
    zecKeyframeManagerConfig& keyframes() const {
        return *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig();
    }
    zecTargetConfig& target() const { return *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0); }
    // The live object of the full tracker for target 0. The result is dereferenced at once, so
    // tests started with "lite" must not use it; they go through GetLightTracker() instead.
    zeDOZ_ObjectTracking& object() const { return *app.GetFullTracker()->FindObject(0); }
    // The keyframe as the configuration holds it, and the view the object made of it.
    cv::Mat keyframePicture(int32_t k) const { return keyframes().GetKeyframe(k)->GetImage().clone(); }
    // Translates the configuration rank k into the live manager's own index before reading the
    // picture. If the live manager has no keyframe for that definition the result is an empty
    // picture, which a caller can test for. The clone keeps the pixels as they were when a later
    // command edits the live keyframe.
    cv::Mat viewPicture(int32_t k) const {
        zeDOZ_KeyframesManager& views = *object().GetKeyframesManager();
        const int32_t n = views.FindKeyframeOfDefinition(k);
        return n < 0 ? cv::Mat() : views.GetKeyframe(n)->Picture().clone();
    }
    // A keyframe of the current view, added while the target is tracked.
    int32_t addTrackedKeyframe(const std::string& name) {
        // AddKeyframe takes the current view, so the target has to be tracked first. The checks
        // here are EXPECT and not ASSERT because ASSERT returns without a value, which does not
        // compile in a function returning int32_t.
        EXPECT_TRUE(feedUntilTracked());
        const int32_t before = app.GetKeyframeCount(0);
        app.ExecuteCommand("AddKeyframe;0;" + name);
        EXPECT_EQ(app.GetKeyframeCount(0), before + 1) << loggedText();
        // The new keyframe goes to the end of the list, so the count before the command is its
        // index: with one keyframe configured, the added one has index 1.
        return before;
    }
};

// Exact comparison, with no tolerance. Size and type are compared first because cv::norm raises an
// error on pictures that differ in either; the short circuit keeps it from being reached. The
// infinity norm is the largest absolute difference, so 0 means that no pixel differs.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// python reads the saved XML and the keyframe image it names, in the keyframe
// folder the PATH section gives (the file's folder by default).
std::string checkSavedKeyframe(const std::string& xml, const std::string& name) {
    // Under "python3 -c" argv[0] is "-c", so the two arguments start at 1. The "or './'" covers
    // both a missing KEYFRAME_PATH and an empty one, and KEYFRAME elements without a NAME child
    // are not counted. On success the script prints width, height and number of named keyframes; a
    // failed assert stops it before that line, so the caller's comparison fails.
    const std::string script =
        "import sys, os, xml.etree.ElementTree as ET, cv2\n"
        "xml, name = sys.argv[1], sys.argv[2]\n"
        "root = ET.parse(xml).getroot()\n"
        "folder = root.findtext('.//KEYFRAME_PATH') or './'\n"
        "frames = [k for k in root.iter('KEYFRAME') if k.find('NAME') is not None]\n"
        "found = [k for k in frames if k.findtext('NAME') == name]\n"
        "assert len(found) == 1, [k.findtext('NAME') for k in frames]\n"
        "image = found[0].findtext('IMAGE')\n"
        "assert image == name + '.jpg', image\n"
        "path = os.path.join(os.path.dirname(xml), folder, image)\n"
        "picture = cv2.imread(path, cv2.IMREAD_GRAYSCALE)\n"
        "assert picture is not None, path\n"
        "print(picture.shape[1], picture.shape[0], len(frames))\n";
    // Script, path and name are each quoted on their own, since all three pass through a shell and
    // the script itself contains single quotes and line breaks.
    return runCommand("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(xml) + " " + shellQuote(name))
        .output;
}

// Runs the same two commands once directly and once as datagrams, and judges both by the saved
// file as a separate program reads it. The keyframe count goes on rising over the two rounds, so
// the second file must list the first round's keyframe as well.
TEST_F(EditingTest, AKeyframeOfTheCurrentViewIsSavedWithItsImageFromTheHostAndOverUdp) {
    // The port is picked before start(), so that it is known when the "receiver" configuration is
    // written.
    receiverPort = test::freeUdpPort();
    ASSERT_GT(receiverPort, 0);
    start("receiver");
    const std::string folder = dir.file("saved");
    runCommand("mkdir -p " + shellQuote(folder));
    // One way of getting commands to the application. send() must return only after the commands
    // have taken effect, because the loop below looks at the keyframe count and the saved file
    // straight away.
    struct Transport {
        const char* name;
        std::function<void(const std::vector<std::string>&)> send;
    };
    const Transport transports[] = {
        {"host", [&](const std::vector<std::string>& texts) { for (const std::string& t : texts) app.ExecuteCommand(t); }},
        {"udp",
         [&](const std::vector<std::string>& texts) {
             ASSERT_TRUE(test::sendDatagrams(receiverPort, texts));
             zecDOZ_CommandReceiver& receiver = *app.GetCommandReceiver();
             // Datagrams arrive in their own time, so the frames are held back until the whole
             // batch is queued. Feeding earlier could use up the frames before the second command
             // was there.
             ASSERT_TRUE(test::waitUntil([&] { return receiver.QueuedCount() == int32_t(texts.size()); },
                                         std::chrono::seconds(10)));
             feed(int(texts.size()));  // one command per frame step
         }},
    };
    int keyframesBefore = app.GetKeyframeCount(0);
    // With one keyframe at the start, the host round expects "640 480 2" from the script and the
    // UDP round "640 480 3".
    for (const Transport& transport : transports) {
        SCOPED_TRACE(transport.name);
        // Tracking is confirmed again in each round, because the keyframe is made from the view of
        // that moment.
        ASSERT_TRUE(feedUntilTracked());
        const std::string name = std::string("kf") + transport.name;
        const std::string xml = folder + "/t_" + transport.name + ".xml";
        // The order counts: the configuration is saved after the keyframe was added, otherwise the
        // XML would not name it and the script would find no entry.
        transport.send({"AddKeyframe;0;" + name, "saveConfig;" + xml});
        ASSERT_EQ(app.GetKeyframeCount(0), ++keyframesBefore) << loggedText();
        EXPECT_EQ(app.GetKeyframeName(0, keyframesBefore - 1), utf8ToWide(name));
        ASSERT_TRUE(isFile(utf8ToWide(xml))) << loggedText();
        EXPECT_EQ(checkSavedKeyframe(xml, name), "640 480 " + std::to_string(keyframesBefore) + "\n");
    }
    // Checked after both rounds: the second save into the same folder has to leave the first
    // keyframe's picture in place.
    EXPECT_TRUE(isFile(utf8ToWide(folder + "/kfhost.jpg")));
    EXPECT_FALSE(app.IsFailed());
}

// The name becomes part of a file name, so a parent folder, a subfolder, ".." and an empty name
// are all refused. The other entries give a target above the range, one below it and one that is
// not a number.
TEST_F(EditingTest, KeyframeNamesThatAreNoPlainFileNamesAndBadTargetsAreRefused) {
    start();
    feed(3);
    const char* refused[] = {"AddKeyframe;0;../escaped", "AddKeyframe;0;sub/kf", "AddKeyframe;0;..",
                             "AddKeyframe;0;",           "AddKeyframe;1;kf",     "AddKeyframe;-1;kf",
                             "AddKeyframe;x;kf"};
    for (const char* command : refused) {
        // The log is emptied before each command, so the count of exactly one error belongs to
        // that command alone.
        log.clear();
        app.ExecuteCommand(command);
        EXPECT_EQ(errors("Tracker command AddKeyframe"), 1u) << command;
        EXPECT_EQ(app.GetKeyframeCount(0), 1) << command;
    }
}

// Each flip has to reach two copies of the picture, the one in the configuration and the one in
// the live keyframe. Both are compared with a flip computed here from the original.
TEST_F(EditingTest, FlippingAKeyframeMirrorsItsPicturesAndAppendsToItsName) {
    start();
    const int32_t k = addTrackedKeyframe("kf");
    const cv::Mat original = keyframePicture(k);
    ASSERT_FALSE(viewPicture(k).empty());
    // The two copies have to be equal at the start, since a single expected picture is used for
    // both of them later.
    ASSERT_TRUE(samePixels(viewPicture(k), original));

    // Maps the command's mode to OpenCV's flip code. 2 serves as a marker only and must not reach
    // cv::flip, which takes any positive code as a left-right flip.
    struct Case {
        int32_t mode;
        int flipCode;  // OpenCV's, 2 for none
    };
    // Mode 1 mirrors left to right, 2 top to bottom and 3 both ways. Modes 0 and 7 leave the
    // pixels alone, yet the name still grows by "_flip", so a changed name does not prove a
    // changed picture.
    const Case cases[] = {{1, 1}, {2, 0}, {3, -1}, {0, 2}, {7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Read afresh in each round because the names pile up: "kf" is "kf_flip_flip" after the
        // first case, and the second case starts from there.
        const std::wstring before = app.GetKeyframeName(0, k);
        app.ExecuteCommand("KeyframeFlip;0;" + std::to_string(k) + ";" + std::to_string(c.mode));
        EXPECT_EQ(app.GetKeyframeName(0, k), before + L"_flip");
        cv::Mat expected = original.clone();
        if (c.flipCode != 2) cv::flip(original, expected, c.flipCode);
        EXPECT_TRUE(samePixels(keyframePicture(k), expected));
        EXPECT_TRUE(samePixels(viewPicture(k), expected)) << "the live keyframe";
        // A flip is its own inverse, so the second command restores the original pixels. The next
        // case depends on this, as it again expects a flip of the original.
        app.ExecuteCommand("KeyframeFlip;0;" + std::to_string(k) + ";" + std::to_string(c.mode));
        EXPECT_TRUE(samePixels(keyframePicture(k), original)) << "twice restores the pixels";
        EXPECT_TRUE(samePixels(viewPicture(k), original));
        EXPECT_EQ(app.GetKeyframeName(0, k), before + L"_flip_flip");
    }
    const std::wstring name = app.GetKeyframeName(0, k);
    // A keyframe index past the end, a negative one and a target that does not exist. The name and
    // picture checks after the loop show that none of them touched keyframe k.
    for (const char* command : {"KeyframeFlip;0;9;1", "KeyframeFlip;0;-1;1", "KeyframeFlip;1;0;1"}) {
        log.clear();
        app.ExecuteCommand(command);
        EXPECT_EQ(errors("Tracker command KeyframeFlip"), 1u) << command;
    }
    EXPECT_EQ(app.GetKeyframeName(0, k), name);
    EXPECT_TRUE(samePixels(keyframePicture(k), original));
    feed(3);
    EXPECT_FALSE(app.IsFailed());
}

// Follows zones from the drawn rectangle to the configuration and on to the live detector. All
// coordinates are fractions of the image, from 0 to 1, and the second index of the zone calls is a
// rank among the pointing keyframes, not a keyframe index.
TEST_F(EditingTest, ZonesComeFromTheDrawnRectangleAndTooSmallOnesAreRefused) {
    start();
    // The arguments are the flag, the target and the keyframe. With keyframe 0 made the only
    // pointing keyframe, rank 0 is the one valid value in the zone calls that follow.
    app.ExecuteCommand("SetPointingDetectionKeyframe;true;0;0");
    ASSERT_EQ(app.GetPointingKeyframeCount(0), 1);
    EXPECT_TRUE(target().GetPointingDetectionConfig()->UsePointingDetection);
    EXPECT_EQ(app.GetPointingKeyframeName(0, 0), app.GetKeyframeName(0, 0));
    ASSERT_NE(object().GetPointingDetection(), nullptr) << "pointing detection of the target refreshed";

    // A drawn rectangle and what AddZone should make of it. result is 1 for a zone made and -1 for
    // a refusal; the last four numbers have no meaning for a refusal.
    struct Case {
        double u0, v0, u1, v1;  // start point and corner
        int32_t result;
        double u, v, width, height;  // the zone made
    };
    // A width of 0.008 is refused and 0.009 accepted, and a height of 0.005 is refused too.
    // Corners may come in any order: (0.50, 0.60) to (0.30, 0.40) gives a zone at (0.30, 0.40) of
    // 0.20 by 0.20. Parts outside the image are cut off: u from 0.90 to 1.20 ends at 1.0, which
    // leaves a width of 0.10, and a start at -0.10 moves to 0.
    const Case cases[] = {
        {0.10, 0.20, 0.108, 0.40, -1, 0, 0, 0, 0},        // 0.008 wide
        {0.10, 0.20, 0.109, 0.40, 1, 0.10, 0.20, 0.009, 0.20},
        {0.50, 0.60, 0.30, 0.40, 1, 0.30, 0.40, 0.20, 0.20},  // drawn from bottom right
        {0.30, 0.40, 0.50, 0.60, 1, 0.30, 0.40, 0.20, 0.20},
        {0.90, 0.85, 1.20, 1.10, 1, 0.90, 0.85, 0.10, 0.15},  // cut at the image's edges
        {-0.10, -0.20, 0.20, 0.10, 1, 0.0, 0.0, 0.20, 0.10},  // started outside
        {0.40, 0.40, 0.60, 0.405, -1, 0, 0, 0, 0},            // too low
    };
    int32_t zones = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u0 << "," << c.v0 << " to " << c.u1 << "," << c.v1);
        // The start point comes first, then the corner, and AddZone uses the rectangle they leave
        // pending. Both are set again in each round, so no case depends on what the one before
        // left behind.
        app.SetZoneRectangle(true, c.u0, c.v0);
        app.SetZoneRectangleCorner(c.u1, c.v1);
        EXPECT_TRUE(app.IsZoneRectangleSet());
        EXPECT_EQ(app.AddZone(0, 0), c.result);
        if (c.result < 0) {
            EXPECT_EQ(app.GetZoneCount(0, 0), zones);
            continue;
        }
        // zones counts the accepted cases only, five of the seven, and a new zone is appended, so
        // zones - 1 is its index.
        ASSERT_EQ(app.GetZoneCount(0, 0), ++zones);
        EXPECT_NEAR(app.GetZoneU(0, 0, zones - 1), c.u, 1e-6);
        EXPECT_NEAR(app.GetZoneV(0, 0, zones - 1), c.v, 1e-6);
        EXPECT_NEAR(app.GetZoneWidth(0, 0, zones - 1), c.width, 1e-6);
        EXPECT_NEAR(app.GetZoneHeight(0, 0, zones - 1), c.height, 1e-6);
    }
    // The zones were added one at a time while the tracker was running. Comparing the counts shows
    // that each one also reached the detector in use and not only the configuration.
    EXPECT_EQ(object().GetPointingDetection()->GetDetectorAreaCount(0), zones) << "the live manager has the zones";

    // The command takes the pending rectangle too; bad ranks are refused.
    app.SetZoneRectangle(true, 0.2, 0.2);
    app.SetZoneRectangleCorner(0.3, 0.3);
    app.ExecuteCommand("AddZonePointingDetection;0;0");
    EXPECT_EQ(app.GetZoneCount(0, 0), ++zones);
    // One pointing keyframe exists, so ranks 1, -1 and 3 are out of range, as are zones 99 and -1.
    // The zone count must not move on any of them.
    for (const char* command : {"AddZonePointingDetection;0;1", "AddZonePointingDetection;0;-1",
                                "DeleteZonePointing;0;0;99", "DeleteZonePointing;0;0;-1", "DeleteZonePointing;0;3;0"}) {
        log.clear();
        app.ExecuteCommand(command);
        EXPECT_EQ(errors("Tracker command"), 1u) << command;
        EXPECT_EQ(app.GetZoneCount(0, 0), zones) << command;
    }
    app.ExecuteCommand("MoveZonePointing;0.5;0.5;0;0;0");
    EXPECT_EQ(app.GetZoneCount(0, 0), zones);
    EXPECT_NEAR(app.GetZoneU(0, 0, 0), 0.10, 1e-6);
    // Removing zone 0, at u 0.10, shifts the others down by one, so the zone made at u 0.30 now
    // has index 0. A zone index kept from before a deletion therefore points to another zone.
    app.ExecuteCommand("DeleteZonePointing;0;0;0");
    EXPECT_EQ(app.GetZoneCount(0, 0), --zones);
    EXPECT_NEAR(app.GetZoneU(0, 0, 0), 0.30, 1e-6) << "the next zone moved up";
    feed(3);
    EXPECT_FALSE(app.IsFailed());

    // Switched off on the only pointing keyframe, pointing detection of the target goes off.
    app.ExecuteCommand("SetPointingDetectionKeyframe;false;0;0");
    EXPECT_FALSE(target().GetPointingDetectionConfig()->UsePointingDetection);
    EXPECT_EQ(app.GetPointingKeyframeCount(0), 0);
    // The live detection object is gone at this point, not merely idle, so anything reading
    // GetPointingDetection() has to allow for null.
    EXPECT_EQ(object().GetPointingDetection(), nullptr);
}

// Each zone setting is written and read back through the application, once with a valid index and
// once with an invalid one. The buffer size is followed further, into the filter of the running
// detector.
TEST_F(EditingTest, ZoneAndPointingSettingsAreWrittenReadBackAndReachTheLiveManager) {
    start();
    app.ExecuteCommand("SetPointingDetectionKeyframe;true;0;0");
    app.SetZoneRectangle(true, 0.2, 0.2);
    app.SetZoneRectangleCorner(0.5, 0.6);
    ASSERT_EQ(app.AddZone(0, 0), 1);
    // set takes the index as an argument so that the same setter can be tried with a good and a
    // bad one, while get reads the first zone or pointing keyframe every time. Whole numbers and
    // fractions both travel as double.
    struct Case {
        const char* name;
        std::function<void(TrackingApp&, int32_t zone)> set;
        std::function<double(const TrackingApp&)> get;
        double expected;
    };
    // Values such as 0.65 have no exact binary form, so a setting that passed through float on its
    // way would come back different enough to fail the comparison below.
    const Case cases[] = {
        {"CorrWinSizeLoc", [](TrackingApp& a, int32_t z) { a.SetZoneCorrWinSizeLoc(0, 0, z, 11); },
         [](const TrackingApp& a) { return a.GetZoneCorrWinSizeLoc(0, 0, 0); }, 11},
        {"CorrWinSizeDec", [](TrackingApp& a, int32_t z) { a.SetZoneCorrWinSizeDec(0, 0, z, 15); },
         [](const TrackingApp& a) { return a.GetZoneCorrWinSizeDec(0, 0, 0); }, 15},
        {"CorrThreshLoc", [](TrackingApp& a, int32_t z) { a.SetZoneCorrThreshLoc(0, 0, z, 0.75); },
         [](const TrackingApp& a) { return a.GetZoneCorrThreshLoc(0, 0, 0); }, 0.75},
        {"CorrThreshDec", [](TrackingApp& a, int32_t z) { a.SetZoneCorrThreshDec(0, 0, z, 0.65); },
         [](const TrackingApp& a) { return a.GetZoneCorrThreshDec(0, 0, 0); }, 0.65},
        {"SearchAreaSize", [](TrackingApp& a, int32_t z) { a.SetZoneSearchAreaSize(0, 0, z, 17); },
         [](const TrackingApp& a) { return a.GetZoneSearchAreaSize(0, 0, 0); }, 17},
        {"IpDist", [](TrackingApp& a, int32_t z) { a.SetZoneIpDist(0, 0, z, 5); },
         [](const TrackingApp& a) { return a.GetZoneIpDist(0, 0, 0); }, 5},
        {"IpQuality", [](TrackingApp& a, int32_t z) { a.SetZoneIpQuality(0, 0, z, 0.25); },
         [](const TrackingApp& a) { return a.GetZoneIpQuality(0, 0, 0); }, 0.25},
        {"DetectionThreshold", [](TrackingApp& a, int32_t z) { a.SetZoneDetectionThreshold(0, 0, z, 0.55); },
         [](const TrackingApp& a) { return a.GetZoneDetectionThreshold(0, 0, 0); }, 0.55},
        {"MaxMoveThreshold", [](TrackingApp& a, int32_t z) { a.SetMaxMoveThreshold(0, z, 21); },
         [](const TrackingApp& a) { return a.GetMaxMoveThreshold(0, 0); }, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared once per case: no error may follow the valid call, and exactly one
        // must have come after the call with index 3.
        log.clear();
        c.set(app, 0);
        EXPECT_EQ(errors("Tracker"), 0u) << loggedText();
        EXPECT_DOUBLE_EQ(c.get(app), c.expected);
        c.set(app, 3);  // no such zone (or pointing keyframe)
        EXPECT_EQ(errors("Tracker"), 1u);
        EXPECT_DOUBLE_EQ(c.get(app), c.expected);
    }
    app.SetPtDetFilterBufferSize(0, 12);
    app.SetAreaSearchMode(0, 1);
    EXPECT_EQ(app.GetPtDetFilterBufferSize(0), 12);
    EXPECT_EQ(app.GetAreaSearchMode(0), 1);
    EXPECT_EQ(object().GetPointingDetection()->GetHistorySize(), 12) << "the live filter takes the buffer size";
    // The zone spans 0.2 to 0.5 across and 0.2 to 0.6 down, so (0.3, 0.4) is inside and (0.9, 0.9)
    // outside. A miss gives -1 but an unknown target gives 0, so a result of 0 means a hit on the
    // first zone only if the target exists.
    EXPECT_GE(app.FindZoneAt(0.3, 0.4, 0, 0), 0) << "a point inside the zone";
    EXPECT_EQ(app.FindZoneAt(0.9, 0.9, 0, 0), -1);
    EXPECT_EQ(app.FindZoneAt(0.3, 0.4, 1, 0), 0) << "no target 1";
    feed(3);
    EXPECT_FALSE(app.IsFailed());
}

// A zone whose texture a hand hides, seen as its keyframe was taken, is the area
// the pointing detector selects, which is the state the application reads.
TEST_F(EditingTest, ThePointingDetectorsStateIsTheAreaItSelected) {
    start();
    app.ExecuteCommand("SetPointingDetectionKeyframe;true;0;0");
    app.SetZoneRectangle(true, 0.2, 0.2);
    app.SetZoneRectangleCorner(0.5, 0.6);
    ASSERT_EQ(app.AddZone(0, 0), 1);
    // The manager is driven directly from here on, without frames, so the picture and pose it sees
    // are fully known.
    zeDOZ_PointingDetectionManager& manager = *object().GetPointingDetection();
    const zecKeyframeDefinition& definition = *keyframes().GetKeyframe(0);
    // The pose is put together from the keyframe's own camera, rotation and translation. The
    // unchanged keyframe picture therefore fits it exactly, and the zone lies at its own fractions
    // of the view.
    pymProjectivePose pose;
    pose.SetCameraParameters(definition.camera);
    pose.SetRotationTranslation(definition.PoseRot, definition.PoseTrans);
    cv::Mat view = definition.GetImage().clone();
    // Baseline with nothing covered. It shows that the 0 read later comes from the covered zone
    // and is not simply the value after any update.
    manager.Update(0, true, pose, view);
    EXPECT_EQ(app.GetPointingDetectorState(0, 0), -1) << "nothing hidden";
    // The zone in pixels with a border of 14 on each side, hence 28 more in width and height. In a
    // 640 by 480 picture that is x 128 - 14 = 114, y 96 - 14 = 82, width 192 + 28 = 220 and height
    // 192 + 28 = 220.
    const cv::Rect zone(int(0.2 * view.cols) - 14, int(0.2 * view.rows) - 14, int(0.3 * view.cols) + 28,
                        int(0.4 * view.rows) + 28);
    // A flat grey patch removes the texture of the zone, as a hand over it would.
    cv::rectangle(view, zone, cv::Scalar(128), cv::FILLED);
    manager.Update(0, true, pose, view);
    EXPECT_EQ(manager.GetDetector(0)->GetSelectedArea(), 0);
    EXPECT_EQ(app.GetPointingDetectorState(0, 0), 0);
    EXPECT_EQ(app.GetPointingDetectorState(1, 0), -1) << "no target 1";
    log.clear();
    EXPECT_EQ(app.GetPointingDetectorState(0, 1), -1) << "no second detector";
    EXPECT_EQ(errors(""), 1u) << loggedText();
}

// A renamed automatic-initialisation keyframe renames its live detector, whose
// classifier then saves and loads under the new name; loading needs the folder
// and an object of the target.
TEST_F(EditingTest, DetectorModelsLoadFromAFolderUnderTheKeyframesNewName) {
    start();
    zecObjectDetectionManager& manager = *object().GetDetectionManager();
    ASSERT_EQ(manager.GetObjectCount(), 1);
    // Renaming comes before saving because the classifier's file name is built from the detector's
    // name. FindObjectByName shows that the live detector was renamed along with the keyframe.
    app.RenameKeyframe(0, 0, L"renamed");
    EXPECT_EQ(manager.FindObjectByName(L"renamed"), 0);
    EXPECT_EQ(app.GetAutoInitKeyframeObjectName(0, 0), L"renamed");

    const std::wstring folder = dir.wfile("models");
    ASSERT_EQ(createFolderTree(folder + L"/"), 0);
    manager.SaveClassifiers(folder, true);
    const std::wstring saved = folder + L"/renamed_model.jpg.classifier";
    // Either a file or a folder of that name is accepted, so the test does not depend on which of
    // the two the classifier is stored as.
    ASSERT_TRUE(isFile(saved) || isDirectory(saved));
    EXPECT_TRUE(app.LoadDetectorModels(folder, 0, 0)) << loggedText();
    EXPECT_FALSE(app.LoadDetectorModels(dir.wfile("no folder"), 0, 0));
    // The log is cleared after the missing-folder call, so the two errors counted are those of the
    // unknown object 1 and the unknown target -1.
    log.clear();
    EXPECT_FALSE(app.LoadDetectorModels(folder, 0, 1));
    EXPECT_FALSE(app.LoadDetectorModels(folder, -1, 0));
    EXPECT_EQ(errors("Tracker"), 2u) << loggedText();
    EXPECT_TRUE(feedUntilTracked()) << "the loaded model finds the target";
}

// The answer follows the model the object has at the moment: false for the plane, true once a mesh
// file is set, false again after a new plane. A target that does not exist answers false as well.
TEST_F(EditingTest, AModelFromFileIsTheObjectsModelLoadedFromItsFile) {
    start();
    EXPECT_FALSE(app.HasModelFromFile(0)) << "a plane";
    const std::wstring path = dir.wfile("quad.obj");
    // A square of two triangles lying in z = 0. Vertex numbers in an OBJ file start at 1, so the
    // faces 1 2 3 and 1 3 4 share the diagonal between vertices 1 and 3.
    test::writeWholeFile(wideToUtf8(path), "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3\nf 1 3 4\n");
    object().SetModelFile(path);
    EXPECT_TRUE(app.HasModelFromFile(0));
    object().SetPlaneModel(10, 10);
    EXPECT_FALSE(app.HasModelFromFile(0));
    EXPECT_FALSE(app.HasModelFromFile(1));
}

// With the light tracker the number reaches the recogniser's model of an
// automatic-initialisation keyframe and the object's slot of another one; the
// recogniser's ferns groups load from a folder.
TEST_F(EditingTest, TrackedPointNumbersReachTheLightTrackersKeyframes) {
    start("lite");
    pymObjectTrackingLite& light = *app.GetLightTracker()->GetObjectResult(0);
    const pymObjectDetectionManagerLite* recogniser = light.GetRecognitionManager();
    ASSERT_NE(recogniser, nullptr);
    ASSERT_NE(recogniser->GetModel(0), nullptr);
    // Keyframe 0 is used for automatic initialisation, so its number has to turn up in the
    // recogniser's model and not just in the configuration.
    app.SetKeyframeTrackedPointNumber(0, 0, 44);
    EXPECT_EQ(app.GetKeyframeTrackedPointNumber(0, 0), 44);
    EXPECT_EQ(recogniser->GetModel(0)->GetWantedCells(), 44);

    // The light object has to reach the tracked state before AddKeyframe, since the new keyframe
    // is made from the view it is tracking.
    feed(4);
    ASSERT_EQ(light.GetState(), pymObjectTrackingLite::STATE_TRACKED) << loggedText();
    const int32_t added = app.GetKeyframeCount(0);
    app.ExecuteCommand("AddKeyframe;0;litekf");
    ASSERT_EQ(app.GetKeyframeCount(0), added + 1) << loggedText();
    // Slots have their own numbering and can be empty, so the new keyframe is searched by name
    // instead of by its configuration index. The null test has to stand before the name is read. A
    // slot equal to kKeyframeSlots after the loop means that nothing was found.
    int32_t slot = 0;
    while (slot < pymObjectTrackingLite::kKeyframeSlots &&
           !(light.GetKeyframe(slot) != nullptr && light.GetKeyframe(slot)->GetName() == L"litekf"))
        ++slot;
    ASSERT_LT(slot, pymObjectTrackingLite::kKeyframeSlots) << "the light object holds the new keyframe";
    // This keyframe does not serve automatic initialisation, so 21 goes to the object's slot,
    // while the recogniser's model stays at the 44 set above.
    app.SetKeyframeTrackedPointNumber(0, added, 21);
    EXPECT_EQ(light.GetKeyframe(slot)->GetWantedCells(), 21);
    EXPECT_EQ(recogniser->GetModel(0)->GetWantedCells(), 44) << "the recogniser's model keeps its number";

    // The ferns groups, saved under the folder and the TargetName, load again.
    const std::wstring folder = dir.wfile("ferns");
    ASSERT_EQ(createFolderTree(folder + L"/"), 0);
    EXPECT_FALSE(app.LoadDetectorModels(folder, 0, 0)) << "nothing saved yet";
    // Saving uses the folder plus the target's name, whereas loading is given the folder alone and
    // adds the name itself. Saving under another name would make the load fail just as it did
    // while the folder was empty.
    light.GetRecognitionManager()->SaveFernsGroups(folder + L"/" + utf8ToWide(app.GetTargetName(0)), true);
    EXPECT_TRUE(app.LoadDetectorModels(folder, 0, 0)) << loggedText();
    feed(2);
    EXPECT_FALSE(app.IsFailed());
    EXPECT_EQ(light.GetState(), pymObjectTrackingLite::STATE_TRACKED);
}

// A tracked object opens its two information windows under their names, from
// itself and through the application's keys K and F; the application closes the
// keyframe window.
TEST_F(EditingTest, ATrackedObjectShowsItsKeyframeAndPreviousFrameInformation) {
    // The windows are real ones and are looked for from outside the process, so the test needs a
    // display as well as xdotool and is skipped, not failed, without them.
    KELVRA_SKIP_WITHOUT_DISPLAY();
    if (!test::haveCommands("xdotool")) GTEST_SKIP() << "xdotool missing";
    start();
    ASSERT_TRUE(feedUntilTracked());
    feed(1);
    // The name is anchored at both ends, because xdotool treats it as a pattern and would
    // otherwise accept a window whose longer title contains it. The exit code is 0 when a visible
    // window matches.
    const auto visible = [&](const char* name) {
        return runCommand("xdotool search --onlyvisible --name " + shellQuote(std::string("^") + name + "$"))
                   .exitCode == 0;
    };
    const struct {
        const char* name;
        std::function<void()> show;
    } cases[] = {
        {"Keyframe Information", [&] { object().ShowKeyframeInformation(); }},
        {"PreviousFrame Information", [&] { object().ShowPreviousFrameInformation(); }},
        {"Keyframe Information", [&] { app.HandleKey('K'); }},
        {"PreviousFrame Information", [&] { app.HandleKey('F'); }},
        {"Keyframe Information", [&] { app.ShowKeyframeInformation(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the windows closed. Three of them look for the same title, and a
        // window left from an earlier case would otherwise pass for the new one.
        closeDebugWindows();
        const bool shown = test::waitUntil(
            [&] {
                // show() is called again on each attempt, because the window system may need some
                // time before the window counts as visible.
                c.show();
                return visible(c.name);
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(shown);
    }
    app.CloseKeyframeInformation();
    // Closing takes effect on the display with a delay too, so the disappearance is polled for
    // instead of checked once.
    EXPECT_TRUE(test::waitUntil([&] { return !visible("Keyframe Information"); }, std::chrono::seconds(20)));
    closeDebugWindows();
}

// One command, how its effect is read back, and texts that must be refused.
struct CommandCase {
    // The refused texts run after the command has succeeded, and the reader must still answer
    // expected after each of them. They test both that an error is logged and that nothing was
    // altered.
    const char* command;
    std::function<double(TrackingApp&)> read;
    double expected;
    std::vector<std::string> refused;
};

// The cases share one running application and build on one another, so their order in the table
// matters.
TEST_F(EditingTest, EveryEditingCommandChangesWhatItsReaderAnswersAndRefusesBadIndexes) {
    start();
    const int32_t k = addTrackedKeyframe("second");  // keyframe 1, not an automatic-initialisation one
    // This rectangle stays pending until the AddZonePointingDetection case turns it into a zone.
    app.SetZoneRectangle(true, 0.1, 0.1);
    app.SetZoneRectangleCorner(0.3, 0.3);
    const std::string kf = std::to_string(k);
    // Keyframe 1 becomes the only pointing keyframe, gets one zone and loses it, after which the
    // same deletion is refused. RemoveKeyframe stands last because earlier cases use keyframe 1.
    // Some values come back changed: 2.9 is read as 2 and 37.5 as 37, cut and not rounded, and a
    // region number of 4 is read as 3. Readers returning bool give 0 or 1.
    const CommandCase cases[] = {
        {"setInterestPointsMaxNumber;0;300", [](TrackingApp& a) { return a.GetInterestPointsMaxNumber(0); }, 300,
         {"setInterestPointsMaxNumber;1;300", "setInterestPointsMaxNumber;0;-3"}},
        {"SetKeyframeActivate;false;0;1", [](TrackingApp& a) { return a.GetKeyframeActive(0, 1); }, 0,
         {"SetKeyframeActivate;false;0;2"}},
        {"SetAutoInitKeyframe;false;0;0", [](TrackingApp& a) { return a.IsAutoInitKeyframe(0, 0); }, 0,
         {"SetAutoInitKeyframe;true;0;-1"}},
        {"SetPointingDetectionKeyframe;true;0;1", [](TrackingApp& a) { return a.IsPointingKeyframe(0, 1); }, 1,
         {"SetPointingDetectionKeyframe;true;3;1"}},
        {"AddZonePointingDetection;0;0", [](TrackingApp& a) { return a.GetZoneCount(0, 0); }, 1,
         {"AddZonePointingDetection;0;4"}},
        {"DeleteZonePointing;0;0;0", [](TrackingApp& a) { return a.GetZoneCount(0, 0); }, 0,
         {"DeleteZonePointing;0;0;0"}},
        {"SetScaleFactorFaceAutoInit;0;2.9", [](TrackingApp& a) { return a.GetFaceScaleFactor(0); }, 2,
         {"SetScaleFactorFaceAutoInit;2;3"}},
        {"SetFaceImageRotate;0;90", [](TrackingApp& a) { return a.GetFaceImageRotate(0); }, 90,
         {"SetFaceImageRotate;-1;90"}},
        {"SetFaceClassifierName;0;head.xml",
         [](TrackingApp& a) { return a.GetHeadCascadeClassifier(0) == L"head.xml"; }, 1, {"SetFaceClassifierName;1;x", "SetFaceClassifierName;0;/etc/passwd", "SetFaceClassifierName;0;../x.xml"}},
        {"SetInterestPointsQuality;0;0.02", [](TrackingApp& a) { return a.GetInterestPointsQuality(0); }, 0.02,
         {"SetInterestPointsQuality;1;0.02"}},
        {"SetInterestPointsAlpha;0;0.3", [](TrackingApp& a) { return a.GetInterestPointsAlpha(0); }, 0.3,
         {"SetInterestPointsAlpha;-2;0.3"}},
        {"SetInterestPointsWindowSize;0;5", [](TrackingApp& a) { return a.GetInterestPointsWindowSize(0); }, 5,
         {"SetInterestPointsWindowSize;1;5", "SetInterestPointsWindowSize;0;0", "SetInterestPointsWindowSize;0;100000"}},
        {"SetInterestPointsDerivSize;0;5", [](TrackingApp& a) { return a.GetInterestPointsDerivSize(0); }, 5,
         {"SetInterestPointsDerivSize;1;5", "SetInterestPointsDerivSize;0;2", "SetInterestPointsDerivSize;0;9"}},
        {"SetInterestPointsInitMaxNumber;0;600", [](TrackingApp& a) { return a.GetInterestPointsInitMaxNumber(0); },
         600, {"SetInterestPointsInitMaxNumber;0;-4"}},
        {"SetInterestPointsNbOfRegion;0;4", [](TrackingApp& a) { return a.GetInterestPointsNbOfRegion(0); }, 3,
         {"SetInterestPointsNbOfRegion;0;0", "SetInterestPointsNbOfRegion;0;100000"}},
        {"SetCorrelationMaxDisparityU;0;20", [](TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetMaxDisparityU(); },
         20, {"SetCorrelationMaxDisparityU;1;20"}},
        {"SetCorrelationMaxDisparityV;0;25", [](TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetMaxDisparityV(); },
         25, {"SetCorrelationMaxDisparityV;1;20"}},
        {"SetCorrelationWindowSize;0;13", [](TrackingApp& a) { return a.GetCorrelationWindowSize(0); }, 13,
         {"SetCorrelationWindowSize;0;0", "SetCorrelationWindowSize;0;100000", "SetCorrelationWindowSize;-1;9"}},
        {"SetCorrelationThreshold;0;0.7", [](TrackingApp& a) { return a.GetCorrelationThreshold(0); }, 0.7,
         {"SetCorrelationThreshold;1;0.7"}},
        {"SetUseMoveDetector;0;true", [](TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->UsesMovementDetector(); },
         1, {"SetUseMoveDetector;1;true"}},
        {"SetMoveDetectorNbframeInit;0;0", [](TrackingApp& a) { return a.GetMoveDetectorNbFrameInit(0); }, 0,
         {"SetMoveDetectorNbframeInit;1;0"}},
        {"SetMoveDetectorAreaPercentRequired;0;37.5",
         [](TrackingApp& a) { return a.GetMoveDetectorAreaPercentRequired(0); }, 37,
         {"SetMoveDetectorAreaPercentRequired;1;3"}},
        {"SetMoveDetectorFixedPointRadius;0;3", [](TrackingApp& a) { return a.GetMoveDetectorFixedPointRadius(0); }, 3,
         {"SetMoveDetectorFixedPointRadius;1;3"}},
        {"SetMoveDetectorMinNbFixedPoint;0;7", [](TrackingApp& a) { return a.GetMoveDetectorMinNbFixedPoint(0); }, 7,
         {"SetMoveDetectorMinNbFixedPoint;-1;7"}},
        {"SetMoveDetectorMaxFeatures;0;500", [](TrackingApp& a) { return a.GetMoveDetectorMaxFeatures(0); }, 500,
         {"SetMoveDetectorMaxFeatures;1;500"}},
        {"RemoveKeyframe;0;1", [](TrackingApp& a) { return a.GetKeyframeCount(0); }, 1, {"RemoveKeyframe;0;1"}},
    };
    // Each command must succeed without any tracker error, and each refused text must log exactly
    // one. A command that logged a warning-like error while still working would fail here.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        log.clear();
        app.ExecuteCommand(c.command);
        EXPECT_EQ(errors("Tracker"), 0u) << loggedText();
        EXPECT_DOUBLE_EQ(c.read(app), c.expected);
        for (const std::string& refused : c.refused) {
            log.clear();
            app.ExecuteCommand(refused);
            EXPECT_EQ(errors("Tracker"), 1u) << refused << "\n" << loggedText();
            EXPECT_DOUBLE_EQ(c.read(app), c.expected) << refused << " changes nothing";
        }
    }
    EXPECT_TRUE(target().GetAutoInitializationConfig()->UseObjectDetectionForAutoInit)
        << "SetAutoInitKeyframe with false still switches detection on";
    EXPECT_TRUE(object().UsesMovementDetector()) << "a new frame count keeps the move detector in use";
    feed(3);
    EXPECT_FALSE(app.IsFailed());
}

// The flag has to change on the live keyframe as well as in its definition. The live index n is
// looked up once and used after both commands, which holds because switching activity leaves the
// order of the list alone. The second command also shows that TRUE in capitals is accepted.
TEST_F(EditingTest, ActivatingAKeyframeReachesTheLiveKeyframe) {
    start();
    const int32_t k = addTrackedKeyframe("second");
    zeDOZ_KeyframesManager& views = *object().GetKeyframesManager();
    const int32_t n = views.FindKeyframeOfDefinition(k);
    ASSERT_GE(n, 0);
    app.ExecuteCommand("SetKeyframeActivate;false;0;" + std::to_string(k));
    EXPECT_FALSE(views.GetKeyframe(n)->IsActive());
    app.ExecuteCommand("SetKeyframeActivate;TRUE;0;" + std::to_string(k));
    EXPECT_TRUE(views.GetKeyframe(n)->IsActive());
}

// The initial number is stored as a multiplier of the maximum, so the multiplier has to be
// adjusted whenever the maximum changes. From 400 x 2 = 800, lowering the maximum to 200 needs a
// multiplier of 4 to stay at 800.
TEST_F(EditingTest, InterestPointsKeepTheirInitialNumberWhenTheMaximumChanges) {
    start();
    const int32_t initial = app.GetInterestPointsInitMaxNumber(0);  // 400 x 2
    const double multiplier = target().GetInterestPointsConfig()->InterestPointsInitMultiplier;
    // Writing the number that is already in force must leave the multiplier exactly as it was,
    // which is why EXPECT_EQ compares it without tolerance.
    app.ExecuteCommand("SetInterestPointsInitMaxNumber;0;" + std::to_string(initial));
    EXPECT_EQ(target().GetInterestPointsConfig()->InterestPointsInitMultiplier, multiplier) << "the same number";
    app.ExecuteCommand("setInterestPointsMaxNumber;0;200");
    EXPECT_EQ(app.GetInterestPointsMaxNumber(0), 200);
    EXPECT_EQ(app.GetInterestPointsInitMaxNumber(0), initial);
}

// A setter, its reader and the value it should give back.
struct KeyCase {
    const char* name;
    std::function<void(TrackingApp&, int32_t)> set;
    std::function<double(const TrackingApp&)> get;
    double expected;
};

TEST_F(EditingTest, TargetKeysAreWrittenReadBackAndRefusedForBadTargets) {
    start();
    // Several rows rely on the ones before. An angle of 0 and mode 5 are ignored without an error,
    // so the earlier 60 and 1 remain. Switching online keyframes on gives mode 0, but keeps mode 1
    // once that was chosen. The two weights share one number: previous alone gives 2, keyframe
    // added gives 3, and previous taken away leaves 1.
    const KeyCase cases[] = {
        {"MaxIterNbPreviousOnly", [](TrackingApp& a, int32_t t) { a.SetMaxIterNbPreviousOnly(t, 7); },
         [](const TrackingApp& a) { return a.GetMaxIterNbPreviousOnly(0); }, 7},
        {"PickNearestFacet", [](TrackingApp& a, int32_t t) { a.SetPickNearestFacet(t, true); },
         [](const TrackingApp& a) { return a.GetPickNearestFacet(0); }, 1},
        {"SwitchReprojectionModeThreshold", [](TrackingApp& a, int32_t t) { a.SetSwitchReprojectionModeThreshold(t, 0.25); },
         [](const TrackingApp& a) { return a.GetSwitchReprojectionModeThreshold(0); }, 0.25},
        {"OnlineKeyframeCreationAngle", [](TrackingApp& a, int32_t t) { a.SetOnlineKeyframeCreationAngle(t, 90); },
         [](const TrackingApp& a) { return a.GetOnlineKeyframeCreationAngle(0); }, 90},
        {"MaxNumberOfOnlineKeyframes", [](TrackingApp& a, int32_t t) { a.SetMaxNumberOfOnlineKeyframes(t, 9); },
         [](const TrackingApp& a) { return a.GetMaxNumberOfOnlineKeyframes(0); }, 9},
        {"KeyframeChoiceMethod", [](TrackingApp& a, int32_t t) { a.SetKeyframeChoiceMethod(t, 1); },
         [](const TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetKeyframeChoiceMethod(); }, 1},
        {"FailureThresholdP", [](TrackingApp& a, int32_t t) { a.SetFailureThresholdP(t, 9); },
         [](const TrackingApp& a) { return a.GetFailureThresholdP(0); }, 9},
        {"FailureThresholdKMatch", [](TrackingApp& a, int32_t t) { a.SetFailureThresholdKMatch(t, 5); },
         [](const TrackingApp& a) { return a.GetFailureThresholdKMatch(0); }, 5},
        {"KFPoseEstRansacThresh", [](TrackingApp& a, int32_t t) { a.SetKFPoseEstRansacThresh(t, 3.5); },
         [](const TrackingApp& a) { return a.GetKFPoseEstRansacThresh(0); }, 3.5},
        {"UseKLTRecursiveTracking", [](TrackingApp& a, int32_t t) { a.SetUseKLTRecursiveTracking(t, false); },
         [](const TrackingApp& a) { return a.GetUseKLTRecursiveTracking(0); }, 0},
        {"RansacInlierThreshold", [](TrackingApp& a, int32_t t) { a.SetRansacInlierThreshold(t, 3); },
         [](const TrackingApp& a) { return a.GetRansacInlierThreshold(0); }, 3},
        {"TrackingMethod", [](TrackingApp& a, int32_t t) { a.SetTrackingMethod(t, 0); },
         [](const TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetTrackingMethod(); },
         zeDOZ_ObjectTracking::KEYFRAMES_ONLY},
        {"NbIterations", [](TrackingApp& a, int32_t t) { a.SetNbIterations(t, 11); },
         [](const TrackingApp& a) { return a.GetNbIterations(0); }, 11},
        {"FaceCullAngle", [](TrackingApp& a, int32_t t) { a.SetFaceCullAngle(t, 60); },
         [](const TrackingApp& a) { return a.GetFaceCullAngle(0); }, 60},
        {"FaceCullAngle not above 0", [](TrackingApp& a, int32_t t) { a.SetFaceCullAngle(t, 0); },
         [](const TrackingApp& a) { return a.GetFaceCullAngle(0); }, 60},
        {"IntegralPlanarReprojection", [](TrackingApp& a, int32_t t) { a.SetIntegralPlanarReprojection(t, 1); },
         [](const TrackingApp& a) { return a.GetFullTracker()->GetExclusionMask() != nullptr; }, 1},
        {"OnlineKeyframesEnabled", [](TrackingApp& a, int32_t t) { a.SetOnlineKeyframesEnabled(t, true); },
         [](const TrackingApp& a) { return a.GetOnlineKeyframeMode(0); }, 0},
        {"OnlineKeyframeMode", [](TrackingApp& a, int32_t t) { a.SetOnlineKeyframeMode(t, 1); },
         [](const TrackingApp& a) { return a.GetOnlineKeyframeMode(0); }, 1},
        {"OnlineKeyframesEnabled keeps the rotation mode", [](TrackingApp& a, int32_t t) { a.SetOnlineKeyframesEnabled(t, true); },
         [](const TrackingApp& a) { return a.GetOnlineKeyframeMode(0); }, 1},
        {"OnlineKeyframeMode 5", [](TrackingApp& a, int32_t t) { a.SetOnlineKeyframeMode(t, 5); },
         [](const TrackingApp& a) { return a.GetOnlineKeyframeMode(0); }, 1},
        {"WeightOnPreviousCorrelations", [](TrackingApp& a, int32_t t) { a.SetWeightOnPreviousCorrelations(t, true); },
         [](const TrackingApp& a) { return a.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetMinimizationConfig()->UseWeightOnCorrelations; },
         2},
        {"WeightOnKeyframeCorrelations", [](TrackingApp& a, int32_t t) { a.SetWeightOnKeyframeCorrelations(t, true); },
         [](const TrackingApp& a) { return a.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0)->GetMinimizationConfig()->UseWeightOnCorrelations; },
         3},
        {"WeightOnPreviousCorrelations off", [](TrackingApp& a, int32_t t) { a.SetWeightOnPreviousCorrelations(t, false); },
         [](const TrackingApp& a) { return a.GetWeightOnKeyframeCorrelations(0) + 2 * a.GetWeightOnPreviousCorrelations(0); },
         1},
        {"AutoInitSearchMode", [](TrackingApp& a, int32_t t) { a.SetAutoInitSearchMode(t, 4); },
         [](const TrackingApp& a) { return a.GetAutoInitSearchMode(0); }, 4},
        {"CroppedSubWinSize", [](TrackingApp& a, int32_t t) { a.SetCroppedSubWinSize(t, 44); },
         [](const TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetDetectionManager()->GetSubWindowMargin(); },
         44},
        {"NbrOfDetectionByFrame", [](TrackingApp& a, int32_t t) { a.SetNbrOfDetectionByFrame(t, 2); },
         [](const TrackingApp& a) { return a.GetFullTracker()->FindObject(0)->GetDetectionManager()->GetDetectionsPerFrame(); },
         2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.set(app, 0);
        EXPECT_EQ(errors("Tracker"), 0u) << loggedText();
        EXPECT_DOUBLE_EQ(c.get(app), c.expected);
        // Target 0 is the only one, so 1 and -1 lie just outside on either side. Rows whose value
        // is ignored must log an error here as well, so a bad target is reported whatever the
        // value.
        for (int32_t bad : {1, -1}) {
            log.clear();
            c.set(app, bad);
            EXPECT_EQ(errors("Tracker"), 1u) << bad;
            EXPECT_DOUBLE_EQ(c.get(app), c.expected);
        }
    }
    // The numbers set above are stored in the configuration as words: online keyframe mode 1 as
    // MODE_ROTATION and search mode 4 as DETECT_ALL.
    EXPECT_EQ(target().GetTargetTrackingConfig()->OnlineKeyframesEnabled, "MODE_ROTATION");
    EXPECT_EQ(target().GetAutoInitializationConfig()->SearchMode, "DETECT_ALL");
    EXPECT_TRUE(app.GetTrackingContext().GetMultiTargetConfig()->UseExclusionImage);
    feed(3);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(EditingTest, OutputModeAndTheRunningReferenceAreTwoThings) {
    start();
    ASSERT_NE(app.GetOutputManager(), nullptr);
    // "setMode" changes the running graph's reference only.
    const int32_t configured = app.GetOutputReference();
    // Picks a value that differs from the configured one whatever that is, so that the change made
    // by setMode can be seen.
    const int32_t other = configured == 1 ? 4 : 1;
    app.ExecuteCommand("setMode;" + std::to_string(other));
    EXPECT_EQ(app.GetOutputReference(), other);
    EXPECT_EQ(app.GetOutputMode(), 0);
    // The output mode switches SendUDP and the timed thread and rebuilds the outputs.
    struct Case {
        int32_t mode, read;
        bool sendUdp, timed;
    };
    // Modes 1 and 2 each switch on one setting and must switch the other off, and mode 0 clears
    // both. Going through 1, 2 and then 0 shows that nothing of the previous mode is left over.
    for (const Case& c : {Case{1, 1, true, false}, Case{2, 2, false, true}, Case{0, 0, false, false}}) {
        app.SetOutputMode(c.mode);
        const zecDOZ_NetworkSettings& network = app.GetTrackingContext().GetNetworkConfig()->settings;
        EXPECT_EQ(network.SendUDP, c.sendUdp) << c.mode;
        EXPECT_EQ(network.UseThreadMilliseconds, c.timed) << c.mode;
        EXPECT_EQ(app.GetOutputMode(), c.read) << c.mode;
        // The reference that setMode changed belongs to the running graph alone, so rebuilding the
        // outputs brings back the configured one.
        EXPECT_EQ(app.GetOutputReference(), configured) << "the rebuild restores the configured reference";
    }
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(EditingTest, SectionCommentsAndConfigurationReaders) {
    start();
    // The arguments are the kind of section, the text, the target and the keyframe. Kind 11
    // belongs to a whole target and is addressed with keyframe -1; kind 14 needs both indexes.
    app.SetSectionComment(11, "tracking of the poster", 0, -1);
    app.SetSectionComment(14, "front view", 0, 0);
    EXPECT_EQ(app.GetSectionComment(11, 0, -1), "tracking of the poster");
    EXPECT_EQ(app.GetSectionComment(14, 0, 0), "front view");
    // An unknown kind, target or keyframe yields this fixed text and not an empty string, so a
    // caller that wants to know whether a comment exists has to compare with it.
    for (const auto& [kind, target, keyframe] : {std::tuple{8, 0, 0}, std::tuple{11, 1, 0}, std::tuple{14, 0, 3},
                                                 std::tuple{16, -1, 0}, std::tuple{30, 0, 0}})
        EXPECT_EQ(app.GetSectionComment(kind, target, keyframe), "No section to comment") << kind;

    // The Read functions are static and work on the file alone, so they can look into a
    // configuration that is not loaded. For a missing file they answer 0 or an empty picture.
    const std::wstring path = wfile("tracker.xml");
    EXPECT_EQ(TrackingApp::ReadTargetCount(path), 1);
    EXPECT_EQ(TrackingApp::ReadKeyframeCount(path, 0), 1);
    EXPECT_EQ(TrackingApp::ReadTargetName(path, 0), "poster0");
    EXPECT_EQ(TrackingApp::ReadKeyframeName(path, 0, 0), app.GetKeyframeName(0, 0));
    // The picture comes back with three 8-bit channels, in the size of the keyframe that the
    // running application holds.
    const cv::Mat picture = TrackingApp::ReadKeyframeImage(path, 0, 0);
    ASSERT_EQ(picture.type(), CV_8UC3);
    EXPECT_EQ(picture.size(), keyframePicture(0).size());
    EXPECT_EQ(TrackingApp::ReadTargetCount(wfile("missing.xml")), 0);
    EXPECT_TRUE(TrackingApp::ReadKeyframeImage(wfile("missing.xml"), 0, 0).empty());
    EXPECT_TRUE(app.IsConfigurationUnchanged(path));
    // The file names no camera file that can be read; the defaults are no change once the camera is reset.
    EXPECT_FALSE(app.IsCameraConfigurationUnchanged(path));
    EXPECT_FALSE(app.IsFileConfigurationUnchanged(path));
    EXPECT_FALSE(app.IsCameraConfigurationUnchanged(std::wstring())) << "the camera model is not the default one";
    // Puts the camera model back to its defaults, after which an empty path, which stands for no
    // file, counts as unchanged.
    TrackingApp::ResetCameraBase();
    EXPECT_TRUE(app.IsCameraConfigurationUnchanged(std::wstring()));
    // Without the process's configuration manager there is no camera model to differ from.
    destroyConfigManager();
    EXPECT_TRUE(app.IsCameraConfigurationUnchanged(std::wstring()));
    // The camera part is known to be unchanged here, so the answer for the whole file has to be
    // the video and tracking answers combined.
    EXPECT_EQ(app.IsFileConfigurationUnchanged(std::wstring()),
              app.IsVideoConfigurationUnchanged(std::wstring()) && app.IsConfigurationUnchanged(std::wstring()));
    // The configuration manager is shared by the whole process, so it is created again before the
    // fixture is torn down and other tests run.
    createConfigManager();
}

TEST_F(EditingTest, ImportedKeyframesTakeAFreeNameWithCountersUpToNine) {
    start();
    app.ExecuteCommand("SetObjectType;0;2");
    app.ReinitializeTarget(0);
    const std::wstring source = wfile("tracker.xml");
    std::wstring expected = app.GetKeyframeName(0, 0);
    for (int32_t i = 0; i < 10; ++i) {
        // The digit is added to the name of the previous round, not to the original: a keyframe
        // "a" leads to "a0", then "a01", then "a012". The test thus expects each import to build
        // on the name already extended, until 9 has been used.
        expected += std::to_wstring(i);
        // Success returns the index of the new keyframe, which is i + 1 since one keyframe existed
        // before. The two failures differ: -1 when no free name is left, -2 when the source file
        // or its keyframe cannot be found.
        const int32_t index = app.ImportKeyframe(0, 0, 0, source, 3);
        ASSERT_EQ(index, i + 1) << loggedText();
        EXPECT_EQ(app.GetKeyframeName(0, index), expected);
    }
    EXPECT_EQ(app.ImportKeyframe(0, 0, 0, source, 3), -1) << "the names with 0 to 9 are taken";
    EXPECT_EQ(app.ImportKeyframe(0, 0, 5, source, 3), -2) << "no such keyframe";
    EXPECT_EQ(app.ImportKeyframe(0, 0, 0, wfile("missing.xml"), 3), -2);
    // One original plus ten imports; the three failed calls have added nothing.
    EXPECT_EQ(app.GetKeyframeCount(0), 11);
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

// The new keyframe has to agree with itself: picture, camera size and pose must all be turned
// together, or the tracker would look for the plane in the wrong place.
TEST_F(EditingTest, ARotatedKeyframeSeesThePlaneTurnedAQuarterTurn) {
    start();
    const int32_t index = app.AddRotatedKeyframe(0, 0);
    ASSERT_EQ(index, 1) << loggedText();
    const zecKeyframeDefinition& original = *keyframes().GetKeyframe(0);
    const zecKeyframeDefinition& turned = *keyframes().GetKeyframe(index);
    EXPECT_EQ(turned.Name, original.Name + L"_r_PI_2");
    cv::Mat expected;
    cv::rotate(original.GetImage(), expected, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(samePixels(turned.GetImage(), expected));
    // A quarter turn exchanges width and height, so a camera of 640 by 480 becomes one of 480 by
    // 640.
    EXPECT_EQ(turned.camera.width, original.camera.height);
    EXPECT_EQ(turned.camera.height, original.camera.width);
    // Every point of the plane lands where the turn takes its first picture.
    pymProjectivePose before, after;
    before.SetCameraParameters(original.camera);
    before.SetRotationTranslation(original.PoseRot, original.PoseTrans);
    after.SetCameraParameters(turned.camera);
    after.SetRotationTranslation(turned.PoseRot, turned.PoseTrans);
    // Turning clockwise moves a point at (u, v) to (H - v, u), with H the height before the turn.
    // With H = 480, the point (100, 50) lands at (430, 100).
    const double H = original.GetImage().rows;
    // Besides the origin, the points have different sizes and signs in x and y, so exchanged axes
    // or a wrong sign in the turned pose would show.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{0.1, -0.05}, std::pair{-0.12, 0.08}}) {
        double u = 0, v = 0, u2 = 0, v2 = 0;
        before.Project(u, v, x, y, 0.0);
        after.Project(u2, v2, x, y, 0.0);
        EXPECT_NEAR(u2, H - v, 1e-6) << x << "," << y;
        EXPECT_NEAR(v2, u, 1e-6) << x << "," << y;
    }
    EXPECT_EQ(app.AddRotatedKeyframe(0, 5), -1);
    EXPECT_EQ(errors("Tracker command AddRotatedKeyframe"), 1u);
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(EditingTest, KeyframesFromFilesTakeOnlyBmpAndJpgPictures) {
    start();
    // A small picture: the recogniser learns it while the objects are built again.
    cv::Mat small;
    cv::resize(keyframePicture(0), small, cv::Size(128, 96), 0, 0, cv::INTER_AREA);
    // The PNG is a readable picture and is still left out, so the extension decides and not the
    // content. Capital letters in ".JPG" do not matter.
    ASSERT_TRUE(saveImage(small, dir.wfile("skipped.PNG"), -1));
    ASSERT_TRUE(saveImage(small, dir.wfile("taken.JPG"), -1));
    // The result is the number of keyframes added, not the number of files given, and the name of
    // the keyframe is the file name without its extension.
    EXPECT_EQ(app.AddKeyframesFromFiles(0, {dir.wfile("skipped.PNG"), dir.wfile("taken.JPG")}, 3), 1) << loggedText();
    ASSERT_EQ(app.GetKeyframeCount(0), 2);
    EXPECT_EQ(app.GetKeyframeName(0, 1), L"taken");
    EXPECT_TRUE(app.IsPlanarAutoInitKeyframe(0, 1));
    EXPECT_EQ(app.GetAutoInitKeyframeObjectName(0, 1), L"taken");
    EXPECT_FALSE(app.HasNoPlanarAutoInitKeyframe(0));
    // Does two things at once: it removes the keyframes made from pictures and takes the remaining
    // ones out of automatic initialisation. Keyframe 0 therefore stays in the list but no longer
    // serves detection.
    app.RemovePlanarAutoInitKeyframes(0);
    EXPECT_EQ(app.GetKeyframeCount(0), 1);
    EXPECT_FALSE(app.IsAutoInitKeyframe(0, 0)) << "the other keyframes are no longer for detection";
    EXPECT_TRUE(app.HasNoPlanarAutoInitKeyframe(0));
}

// Commands that concern both trackers work here, while those that need a full-tracker object must
// leave the configuration alone.
TEST_F(EditingTest, WithTheLightTrackerOnlyItsCommandsChangeAnything) {
    start("lite");
    feed(4);
    pymObjectTrackingLite& light = *app.GetLightTracker()->GetObjectResult(0);
    ASSERT_EQ(light.GetState(), pymObjectTrackingLite::STATE_TRACKED) << loggedText();
    // A reference into the live configuration, so the values read after each command are the
    // current ones. disparity is a copy and keeps the value from before.
    const zesCorrelationKeys& correlation = *target().GetCorrelationConfig();
    const int32_t disparity = correlation.MaxDisparityU;
    app.ExecuteCommand("SetCorrelationThreshold;0;0.8");
    EXPECT_EQ(correlation.CorrelationThreshold, 0.8);
    // Adding 7 makes certain that the requested value differs from the present one; otherwise an
    // ignored command could not be told from an obeyed one.
    app.ExecuteCommand("SetCorrelationMaxDisparityU;0;" + std::to_string(disparity + 7));
    EXPECT_EQ(correlation.MaxDisparityU, disparity) << "a full-tracker setting";

    feed(2);
    const int32_t count = app.GetKeyframeCount(0), slots = light.GetKeyframeCount();
    app.ExecuteCommand("AddKeyframe;0;litekf");
    ASSERT_EQ(app.GetKeyframeCount(0), count + 1) << loggedText();
    EXPECT_EQ(light.GetKeyframeCount(), slots + 1) << "the light object takes the keyframe";
    EXPECT_EQ(keyframes().GetKeyframe(count)->detectorParams.tree_number, 15) << "the light preset";

    log.clear();
    app.ExecuteCommand("KeyframeFlip;0;0;1");
    EXPECT_EQ(errors("Tracker command KeyframeFlip"), 1u) << "no full-tracker object to flip";
    // The rectangle is 0.2 by 0.2, well above the smallest size accepted, so it is not its size
    // that keeps the zone from being made.
    app.SetZoneRectangle(true, 0.1, 0.1);
    app.SetZoneRectangleCorner(0.3, 0.3);
    app.ExecuteCommand("AddZonePointingDetection;0;0");
    EXPECT_EQ(app.GetZoneCount(0, 0), 0);
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

// Projects known points with a known pose, hands the pairs to the solver and expects that pose
// back. The pairs are exact, so the tolerance of 1e-6 only has to cover numerical error.
TEST_F(EditingTest, APoseFromFourToEightExactPairsIsTheTruePose) {
    start();
    // Points of the plane model: its vertices, then points between them.
    const zecMesh3D& mesh = *object().GetModel();
    std::vector<cv::Point3d> model;
    for (uint32_t i = 0; i < mesh.getVertexCount(); ++i) {
        const zeVec3d& v = mesh.getVertices()[i];
        model.emplace_back(v[0], v[1], v[2]);
    }
    // Needed by the loop below, which takes its indexes modulo 4 and would read past the end of a
    // shorter list.
    ASSERT_GE(model.size(), 4u);
    // Fills the list up to eight points. With four vertices, i runs from 0 to 3 and gives 0.3 of
    // vertex 0 plus 0.7 of vertex 1, and so on round to 0.3 of vertex 3 plus 0.7 of vertex 0. All
    // of them stay in the plane of the model.
    for (size_t i = 0; model.size() < 8; ++i)
        model.push_back(0.3 * model[i % 4] + 0.7 * model[(i + 1 + i / 4) % 4]);

    zeMatrix3d R;
    eulerAnglesToRotationMatrix(R, 0.2, -0.3, 0.1);
    const double t[3] = {0.02, -0.01, 0.9};
    // The camera at the processing size is the one to use, since the image points are given in
    // that size, 480 high.
    const zesCameraBaseParameters camera = test::targetFrameCamera().current;  // at the processing size
    std::vector<cv::Point2d> image;
    for (const cv::Point3d& X : model) {
        // R is stored row by row, so each line multiplies one row of it by the point and adds the
        // translation. The depth zc stays positive because the model lies 0.9 in front of the
        // camera.
        const double xc = R[0] * X.x + R[1] * X.y + R[2] * X.z + t[0];
        const double yc = R[3] * X.x + R[4] * X.y + R[5] * X.z + t[1];
        const double zc = R[6] * X.x + R[7] * X.y + R[8] * X.z + t[2];
        // The display counts y from the bottom.
        image.emplace_back(camera.fx * xc / zc + camera.px, 480.0 - (camera.fy * yc / zc + camera.py));
    }
    for (size_t n = 4; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // Puts the object in a different pose before each solution, so a call that changed nothing
        // could not pass by keeping the right pose from the round before.
        object().GetPose().SetPoseFromAngles(0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
        const std::vector<cv::Point2d> pickedImage(image.begin(), image.begin() + long(n));
        const std::vector<cv::Point3d> pickedModel(model.begin(), model.begin() + long(n));
        ASSERT_TRUE(app.ComputePoseFromPoints(0, pickedImage, pickedModel));
        double got[9], gotT[3];
        object().GetPose().GetRotationTranslation(got, gotT);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(got[k], R[k], 1e-6) << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gotT[k], t[k], 1e-6) << k;
    }
    // Three pairs, a target without an object, and no debug display: no pose.
    object().GetPose().SetPoseFromAngles(0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
    // Four pairs are the least that is accepted. The object exists here and the points are good,
    // so the number of pairs alone is the reason for the refusal.
    EXPECT_FALSE(app.ComputePoseFromPoints(0, {image.begin(), image.begin() + 3}, {model.begin(), model.begin() + 3}));
    EXPECT_FALSE(app.ComputePoseFromPoints(1, image, model));
    EXPECT_FALSE(app.ComputePoseFromPickedPoints(0));
    double after[9], afterT[3];
    object().GetPose().GetRotationTranslation(after, afterT);
    // A refused call must not leave a half-made pose behind: the depth is still the 1.0 set just
    // before, not the 0.9 of the true pose.
    EXPECT_DOUBLE_EQ(afterT[2], 1.0) << "the pose stays";
}

}  // namespace
}  // namespace ZE
