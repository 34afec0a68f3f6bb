// The tracker's commands: reading of their fields, and the tracking-control and
// target commands on a running tracker fed with frames of a planar target.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "Coeur/System/zeFile.h"
#include "support/zeLogCapture.h"
#include "Tracker/App/TrackingAppCommandFields.h"
#include "Tracker/App/zeTrackingAppTest.h"
#include "Tracker/DOZ/Tracker/ObjectTrackingManager.h"
#include "Tracker/DOZ/Tracker/pymProjectivePose.h"

namespace ZE {
namespace {

// Checks the tracker's text commands at three levels: reading single fields, cutting a command
// into fields, and running whole commands on an initialised TrackingApp. The first tests call the
// parsing functions directly, and the command table is captured by a subclass that overrides the
// registration. The remaining tests use CommandTest, where start() has to come before the commands
// because it writes a configuration and initialises the application from it. Commands then go in
// as text through ExecuteCommand, and their effect is read back from the configuration, the live
// objects, the output manager or the log.
struct BoolCase {
    const char* text;
    bool read;  // a truth value was found
    bool value;
    bool strict;  // exactly the word
};

TEST(CommandFieldsTest, TruthValuesAreFoundAnywhereInTheFieldInAnyCase) {
    // The word is searched for as a substring, so "untrue" reads as true, and "falsetrue", which
    // holds both words, reads as true as well. Strict reading still ignores case but allows no
    // blank: "TRUE" passes, " TRUE" does not.
    const BoolCase cases[] = {
        {"true", true, true, true},      {"TRUE", true, true, true},      {" TRUE", true, true, false},
        {"nottrue", true, true, false},  {"untrue", true, true, false},   {"falsetrue", true, true, false},
        {"False", true, false, true},    {"FALSE ", true, false, false},  {"", false, false, false},
        {"yes", false, false, false},    {"1", false, false, false},
    };
    for (const BoolCase& c : cases) {
        // Starting from the opposite of the expected value exposes a parser that reports success
        // without writing: for "False" the variable starts as true and must become false. For a
        // refused text the same start value must survive.
        bool out = !c.value;
        const bool read = parseCommandBool(c.text, out, false);
        EXPECT_EQ(read, c.read) << '"' << c.text << '"';
        if (c.read) {
            EXPECT_EQ(out, c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(out, !c.value) << '"' << c.text << "\" must leave the value";
        }
        bool strictOut = false;
        EXPECT_EQ(parseCommandBool(c.text, strictOut, true), c.strict) << '"' << c.text << '"';
    }
}

// The value counts only where read is true. Strict asks for nothing after the number, while blanks
// before it are accepted, as "  -7" shows.
struct NumberCase {
    const char* text;
    bool read;
    double value;
    bool strict;
};

TEST(CommandFieldsTest, NumbersAreReadFromTheStartOfTheField) {
    const NumberCase cases[] = {
        {"12", true, 12, true},     {"12abc", true, 12, false}, {"  -7", true, -7, true}, {"+3;", true, 3, false},
        {"", false, 0, false},      {"abc", false, 0, false},   {" ", false, 0, false},   {"100ms", true, 100, false},
    };
    for (const NumberCase& c : cases) {
        // 99 occurs in none of the cases, so finding it afterwards proves that a refused text
        // wrote nothing.
        int32_t i = 99;
        EXPECT_EQ(parseCommandInt(c.text, i, false), c.read) << '"' << c.text << '"';
        EXPECT_EQ(i, c.read ? int32_t(c.value) : 99) << '"' << c.text << '"';
        EXPECT_EQ(parseCommandInt(c.text, i, true), c.strict) << '"' << c.text << '"';
    }
    double d = 0;
    // The exponent belongs to the number and reading stops at the x: 2.5 times 0.1 gives 0.25.
    EXPECT_TRUE(parseCommandReal("2.5e-1x", d, false));
    EXPECT_DOUBLE_EQ(d, 0.25);
}

TEST(CommandFieldsTest, FieldsAreCutAtEverySemicolonAndAMissingOneRefusesTheCommand) {
    test::LogCapture capture;
    // Cuts into "3", "", "x", "a b" and an empty rest after the last semicolon. Each read takes
    // the next field, even when it fails: the refused second Int uses up the empty field, so the
    // following Text returns "x".
    zecCommandFields fields("Test", "3;;x;a b;");
    int32_t first = 0, second = 5;
    EXPECT_TRUE(fields.Int(first));
    EXPECT_EQ(first, 3);
    EXPECT_FALSE(fields.Int(second)) << "an empty field between two semicolons";
    EXPECT_EQ(second, 5);
    EXPECT_EQ(fields.Text(), "x");
    EXPECT_EQ(fields.Text(), "a b") << "no trimming";
    EXPECT_EQ(fields.Text(), "");
    double real = 1.0;
    EXPECT_FALSE(fields.Real(real)) << "past the last field";
    EXPECT_EQ(real, 1.0);
    // One error comes from the empty field read as Int and one from the Real past the end. The
    // Text call that returned an empty string logs none, because an empty text is a valid answer
    // there.
    EXPECT_EQ(capture.listener.containing(ZE_LOG_ERROR, "Tracker command Test").size(), 2u);
}

using test::TrackingAppTest;

// The command table as the application registers it.
class RecordedCommands : public TrackingApp {
public:
    std::vector<std::string> names;
    // Keeps the name, drops the handler and does not call the base class, so the commands are
    // recorded and not registered.
    void RegisterCommand(CommandHandler, const char* name) override { names.push_back(name); }
};

TEST(CommandTableTest, TheSeventyOneCommandsAreRegisteredInTheirOrder) {
    const std::vector<std::string> expected = {
        "setPose", "setPosition", "setInterestPointsMaxNumber", "setFxFy", "setFrameRoi", "AddKeyframe",
        "RemoveKeyframe", "saveConfig", "reloadScenario", "activateSubImage", "absorbDelay", "setModelScaleX",
        "setModelScaleY", "pausePlugin", "pauseCapture", "startCapture", "setSubImageStatic",
        "ActivateAutoInitObjects", "ActivateAutoInitObject", "ActivateObjectTracking", "ActivateAllTracking",
        "PauseTracking", "CreateObject", "LoadObject", "RemoveObject", "SetObjectType", "SetPlaneSize",
        "SetKeyframeActivate", "SetAutoInitKeyframe", "SetPointingDetectionKeyframe", "DeleteZonePointing",
        "MoveZonePointing", "AddZonePointingDetection", "SetScaleFactorFaceAutoInit", "SetFaceImageRotate",
        "SetFaceClassifierName", "KeyframeFlip", "SetDistoParam", "SetPreprocessingSize", "SetFrameFlip",
        "SetVideoLoop", "SetInterestPointsQuality", "SetInterestPointsAlpha", "SetInterestPointsWindowSize",
        "SetInterestPointsDerivSize", "SetInterestPointsInitMaxNumber", "SetInterestPointsNbOfRegion",
        "SetCorrelationMaxDisparityU", "SetCorrelationMaxDisparityV", "SetCorrelationWindowSize",
        "SetCorrelationThreshold", "SetUseMoveDetector", "SetMoveDetectorNbframeInit",
        "SetMoveDetectorAreaPercentRequired", "SetMoveDetectorFixedPointRadius", "SetMoveDetectorMinNbFixedPoint",
        "SetMoveDetectorMaxFeatures", "SetNbInstances", "SetFrameSkip", "setNetworkProtocol", "setMode",
        "SetOutputFrequencyRate", "SetOutputPhase", "setIPAddress", "setHostPort", "SetIPAddressAndPort",
        "RemoveIPAddress", "setOutputTransMatrix", "setOutputTransMatrixElement", "setOutputRotMatrix",
        "setOutputRotMatrixElement"};
    // Guards the list above against an entry lost or added in editing, before it is used as the
    // reference.
    ASSERT_EQ(expected.size(), 71u);
    RecordedCommands app;
    // Leaves only what the single call below records; the comparison then covers order and
    // duplicates too.
    app.names.clear();
    app.RegisterCommands();
    EXPECT_EQ(app.names, expected);
}


class CommandTest : public test::FedTrackingAppTest {
protected:
    void start(int targets = 1) {
        // The false selects running without capture input, so frames reach the tracker only when a
        // test feeds them. A failed ASSERT returns from this helper alone, not from the test that
        // called it.
        ASSERT_TRUE(app.Initialize(saveConfiguration("tracker.xml", targets), 0, false, 640, 480)) << loggedText();
    }
    // The tracker's data folder: the temporary folder, where the configuration lies.
    void useDataFolder() { zecTrackingContext::SetTrackerDataFolder(utf8ToWide(dir.path())); }
};

TEST_F(CommandTest, PauseTrackingReadsItsTruthValueLikeEveryCommandAndNamesAreExact) {
    start(0);
    struct Case {
        const char* command;
        bool running;
    };
    // The running state carries over from one case to the next, so the order matters. FALSE in the
    // second case sets it running, which lets "nottrue" show a real change. The lower-case name
    // asks for running and must leave it paused. Empty parts before the name or the value do no
    // harm, and a field after the value is ignored.
    const Case cases[] = {
        {"PauseTracking;TRUE", false},    {"PauseTracking;FALSE", true},  {"PauseTracking;nottrue", false},
        {"pausetracking;false", false},   {"PauseTracking", false},       {"PauseTracking;", false},
        {"PauseTracking;maybe", false},   {";PauseTracking;;false", true}, {"PauseTracking;true;junk", false},
    };
    for (const Case& c : cases) {
        app.ExecuteCommand(c.command);
        EXPECT_EQ(app.IsTrackingRunning(), c.running) << c.command;
    }
    EXPECT_EQ(errors("Tracker command PauseTracking"), 3u) << "the name alone, the empty and the unreadable field";
}

TEST_F(CommandTest, IndexesOutsideTheTablesAreLoggedAndRefused) {
    start(1);
    // With one target only index 0 exists, so 1, 2, 3, 4, 7, 9, 9999 and -1 are all refused. The
    // other entries have an instance count out of range (20 and 0), an empty index or an
    // unreadable one. In the two Activate commands the truth value comes first and the index after
    // it.
    const char* refused[] = {"SetObjectType;9999;1",  "SetObjectType;-1;1",     "RemoveObject;1",
                             "SetNbInstances;7;2",     "SetNbInstances;0;20",    "SetNbInstances;0;0",
                             "setModelScaleX;3;2.0",   "SetPlaneSize;1;10;10",
                             "ActivateObjectTracking;false;4", "ActivateAutoInitObjects;true;0;9",
                             "setPosition;1;0;0;1;true", "setPose;2;0;0;1;0;0;0", "SetObjectType;;1",
                             "RemoveObject;abc"};
    for (const char* command : refused) {
        // Emptied for each command, so that the count of exactly one error belongs to this command
        // alone.
        log.clear();
        app.ExecuteCommand(command);
        EXPECT_EQ(log.containing(ZE_LOG_ERROR, "Tracker command").size(), 1u) << command;
    }
    // A RemoveObject or SetNbInstances that had taken effect despite its error would show in this
    // count.
    EXPECT_EQ(app.GetObjectCount(), 1);
    EXPECT_EQ(app.GetTargetType(0), zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET);
    EXPECT_EQ(app.GetTargetType(9999), zesTargetTrackingKeys::UNDEFINED_TARGET);
}

TEST_F(CommandTest, SetObjectTypeStoresTheTypeAndTheDetectionSwitchOnly) {
    start(1);
    app.ExecuteCommand("SetObjectType;0;2abc");
    const zecTargetConfig& target = *app.GetTrackingContext().GetMultiTargetConfig()->GetTarget(0);
    EXPECT_EQ(target.GetTargetTrackingConfig()->TargetType, 2) << "12abc reads 12";
    EXPECT_FALSE(target.GetAutoInitializationConfig()->UseObjectDetectionForAutoInit);
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetTargetType(), zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET)
        << "the live object keeps its type until it is initialised again";
}

TEST_F(CommandTest, TrackingIsSwitchedOffAndBackToSearchingByTarget) {
    start(1);
    // Tracking must be established first, otherwise switching off would not be shown to end a
    // running track.
    ASSERT_TRUE(feedUntilTracked());
    app.ExecuteCommand("ActivateObjectTracking;false;0");
    EXPECT_EQ(app.GetObjectState(0), zeDOZ_ObjectTracking::STATE_OFF);
    feed(3);
    EXPECT_EQ(app.GetObjectState(0), zeDOZ_ObjectTracking::STATE_OFF) << "stays off";
    app.ExecuteCommand("ActivateObjectTracking;true;0");
    // Read before another frame is fed, so the command itself must set the state.
    EXPECT_EQ(app.GetObjectState(0), zeDOZ_ObjectTracking::STATE_DETECTION) << "back to searching";
    EXPECT_EQ(app.GetFullTracker()->GetObject(0)->GetTargetType(), zesTargetTrackingKeys::PLANAR_AUTOINIT_TARGET);
    EXPECT_TRUE(feedUntilTracked());

    app.ExecuteCommand("ActivateAllTracking;false");
    EXPECT_FALSE(app.AreAllTargetsActive());
    feed(3);
    EXPECT_EQ(app.GetObjectState(0), zeDOZ_ObjectTracking::STATE_OFF);
    app.ExecuteCommand("ActivateAllTracking;true");
    EXPECT_TRUE(app.AreAllTargetsActive());
    EXPECT_TRUE(feedUntilTracked());
}

TEST_F(CommandTest, PosesFromTheCommandsTurnByTheirOwnHalfTurns) {
    start(1);
    app.ExecuteCommand("setPose;0;1;2;3;0;0;0");
    // A reference to the live pose: the reads further down see the later commands without fetching
    // it again, which relies on these commands not rebuilding the object.
    const pymProjectivePose& pose = *app.GetFullTracker()->GetObjectPose(0);
    double R[9], t[3];
    pose.GetRotationTranslation(R, t);
    EXPECT_DOUBLE_EQ(t[0], 1.0);
    EXPECT_DOUBLE_EQ(t[1], -2.0);
    EXPECT_DOUBLE_EQ(t[2], -3.0);
    // 3.1416 exceeds pi by about 7.3e-6, so its cosine misses -1 by about 2.7e-11. That is more
    // than the tolerance of 1e-12, so an exact half turn would fail here.
    EXPECT_NEAR(R[4], std::cos(3.1416), 1e-12);
    // Squared, so that the sign of the sine does not matter.
    EXPECT_NEAR(R[5] * R[5], std::sin(3.1416) * std::sin(3.1416), 1e-12);

    app.ExecuteCommand("setPosition;0;4;5;6;true");
    pose.GetRotationTranslation(R, t);
    EXPECT_DOUBLE_EQ(t[0], 4.0);
    EXPECT_DOUBLE_EQ(t[1], -5.0);
    EXPECT_DOUBLE_EQ(t[2], -6.0);
    // setPosition uses the exact half turn: with 3.1416 the error of 2.7e-11 would far exceed
    // 1e-15.
    EXPECT_NEAR(R[4], -1.0, 1e-15);
    EXPECT_NEAR(R[5], 0.0, 1e-15);
    // The strict truth value: anything but true or false leaves the pose alone.
    app.ExecuteCommand("setPosition;0;7;8;9;TRUE");
    pose.GetRotationTranslation(R, t);
    // Still the 4 of the command before, not 7. Upper case is refused here although
    // parseCommandBool accepts "TRUE" in strict mode, so this command's check is the narrower one.
    EXPECT_DOUBLE_EQ(t[0], 4.0);
}

TEST_F(CommandTest, InstancesAndRemovedTargetsRebuildTheTrackerAndItsOutputs) {
    start(1);
    app.ExecuteCommand("SetNbInstances;0;2");
    EXPECT_EQ(app.GetObjectCount(), 2);
    // The application counts instances here, while the output manager below counts configured
    // targets: two instances of one target give 2 and 1.
    EXPECT_EQ(app.GetTargetCount(), 2);
    ASSERT_NE(app.GetOutputManager(), nullptr);
    EXPECT_EQ(app.GetOutputManager()->GetTargetCount(), 1) << "one output chain per target";
    feed(3);
    EXPECT_FALSE(app.IsFailed());
    EXPECT_EQ(errors("Output graph"), 0u) << "both instances reach their target's chain";

    app.ExecuteCommand("RemoveObject;0");
    EXPECT_EQ(app.GetObjectCount(), 0);
    EXPECT_EQ(app.GetTrackingContext().GetMultiTargetConfig()->GetTargetCount(), 0);
    // Without targets there is no output manager, so callers must check for null after a removal.
    EXPECT_EQ(app.GetOutputManager(), nullptr);
    feed(1);
    EXPECT_FALSE(app.IsFailed());

    // Reloading drops every change since the file was read.
    app.ExecuteCommand("reloadScenario");
    EXPECT_FALSE(app.IsFailed());
    // One object, neither two nor none: the instance count and the removal were never saved, so
    // the file still holds the single target.
    EXPECT_EQ(app.GetObjectCount(), 1);
    EXPECT_NE(app.GetOutputManager(), nullptr);
}

TEST_F(CommandTest, AFailedReloadLeavesTheApplicationFailedWithoutEndingTheProcess) {
    start(1);
    // The reload reads the file again from its path, so deleting it is enough to make the reload
    // fail.
    ASSERT_EQ(deleteFileOrFolder(wfile("tracker.xml")), 0);
    app.ExecuteCommand("reloadScenario");
    EXPECT_TRUE(app.IsFailed());
    EXPECT_EQ(errors("cannot be loaded again"), 1u);
    // A failed application still accepts the call and returns 0, here even with null arguments.
    EXPECT_EQ(app.ProcessFrame(nullptr, nullptr), 0);
}

TEST_F(CommandTest, SaveConfigWritesOnlyInsideTheDataFolder) {
    start(1);
    useDataFolder();
    app.ExecuteCommand("setModelScaleX;0;2.5");
    app.ExecuteCommand("saveConfig;saved.xml");
    ASSERT_TRUE(isFile(dir.wfile("saved.xml"))) << loggedText();
    // Saving also makes the new file the context's own, which decides what reloadScenario reads
    // later.
    EXPECT_EQ(app.GetTrackingContext().GetFilePath(), dir.wfile("saved.xml"));
    zecTrackingContext saved;
    ASSERT_TRUE(saved.OpenConfigFile(dir.wfile("saved.xml"), false));
    EXPECT_EQ(saved.GetMultiTargetConfig()->GetTarget(0)->GetTargetTrackingConfig()->ModelScaleX, 2.5);

    // The second name enters a subfolder and then climbs two levels, which ends one level above
    // the data folder. The others climb directly, are absolute, or are empty.
    const std::string outside[] = {"../escaped.xml", "sub/../../escaped.xml", "/tmp/escaped-tracker.xml", ""};
    for (const std::string& name : outside) {
        log.clear();
        app.ExecuteCommand("saveConfig;" + name);
        EXPECT_EQ(errors("Tracker command saveConfig"), 1u) << name;
    }
    EXPECT_FALSE(isFile(dir.wfile("../escaped.xml")));
    EXPECT_FALSE(isFile(L"/tmp/escaped-tracker.xml"));
    // A refused save must not move the context to the refused path either.
    EXPECT_EQ(app.GetTrackingContext().GetFilePath(), dir.wfile("saved.xml"));

    // The operation itself: an empty path is a warning and writes nothing.
    log.clear();
    EXPECT_FALSE(app.SaveConfiguration(std::wstring(), true));
    EXPECT_EQ(log.containing(ZE_LOG_WARNING, "WARN_SAVE_CONF").size(), 1u);

    // A reload takes the file last saved.
    app.ExecuteCommand("RemoveObject;0");
    app.ExecuteCommand("reloadScenario");
    ASSERT_EQ(app.GetObjectCount(), 1);
    // Shows which file was read: the first configuration has a scale of 1.0, and only saved.xml
    // holds 2.5.
    EXPECT_DOUBLE_EQ(app.GetModelScale("X", 0), 2.5);
}

TEST_F(CommandTest, LoadObjectReadsOnlyFromTheDataFolder) {
    start(1);
    useDataFolder();
    // Provides a file with one target inside the data folder. The number in LoadObject picks a
    // target within that file, so 3 is refused and 0 is added to the existing target.
    app.ExecuteCommand("saveConfig;other.xml");
    app.ExecuteCommand("LoadObject;../tracker.xml;0");
    EXPECT_EQ(errors("Tracker command LoadObject"), 1u);
    EXPECT_EQ(app.GetObjectCount(), 1);
    app.ExecuteCommand("LoadObject;other.xml;3");
    EXPECT_EQ(errors("has no target 3"), 1u);
    app.ExecuteCommand("LoadObject;other.xml;0");
    EXPECT_EQ(app.GetObjectCount(), 2) << loggedText();
    EXPECT_EQ(app.GetOutputManager()->GetTargetCount(), 2);
}

TEST_F(CommandTest, CreatedTargetsPlaneSizesAndModelScalesReachTheLiveObjects) {
    start(1);
    app.ExecuteCommand("CreateObject;extra");
    const zecMultiTargetConfig& targets = *app.GetTrackingContext().GetMultiTargetConfig();
    ASSERT_EQ(targets.GetTargetCount(), 2) << loggedText();
    EXPECT_EQ(targets.GetTarget(1)->TargetName, "extra");
    EXPECT_EQ(app.GetObjectCount(), 2);
    ASSERT_NE(app.GetOutputManager(), nullptr);
    EXPECT_EQ(app.GetOutputManager()->GetTargetCount(), 2);

    // The new target has no keyframes: its objects are built again at once.
    app.ExecuteCommand("SetPlaneSize;1;20;10");
    EXPECT_EQ(targets.GetTarget(1)->GetTargetTrackingConfig()->PlaneWidth, 20.0);
    // Looked up again for each check because the command builds new objects; a pointer kept from
    // before it would refer to an old one.
    EXPECT_EQ(app.GetFullTracker()->FindObject(1)->GetPlaneWidth(), 20.0) << "the objects are built again";
    EXPECT_EQ(app.GetFullTracker()->FindObject(1)->GetPlaneHeight(), 10.0);
    EXPECT_EQ(app.GetTrackingContext().GetPathManager()->getPath("ZEPATH_BASEPATH"), utf8ToWide(dir.path() + "/"))
        << "the base folder comes back";

    app.ExecuteCommand("setModelScaleY;0;3");
    EXPECT_EQ(targets.GetTarget(0)->GetTargetTrackingConfig()->ModelScaleY, 3.0);
    EXPECT_DOUBLE_EQ(app.GetModelScale("Y", 0), 3.0);
    EXPECT_DOUBLE_EQ(app.GetModelScale("X", 0), 1.0);
    // An axis other than X and Y gives 0.0 here instead of an error.
    EXPECT_DOUBLE_EQ(app.GetModelScale("Z", 0), 0.0);
    feed(2);
    EXPECT_FALSE(app.IsFailed());
}

TEST_F(CommandTest, PausePluginSleepsOnTheTrackerThreadWithinItsLimit) {
    start(0);
    const auto before = std::chrono::steady_clock::now();
    // The lenient number reading takes 100 from "100ms". ExecuteCommand returns only after the
    // sleep, so the elapsed time can be measured around the call.
    app.ExecuteCommand("pausePlugin;100ms");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    // 3600000 milliseconds would be an hour; the command must refuse it with an error instead of
    // sleeping for a shortened time without notice.
    app.ExecuteCommand("pausePlugin;3600000");
    EXPECT_EQ(errors("Tracker command pausePlugin"), 1u);
}

}  // namespace
}  // namespace ZE
