// The choice of a capture device: the standard size ladders, the order in
// which sizes and formats are tried, name matching, shared names, the
// non-interactive choice, the device-only retries, and the chooser's window on a
// private X server, answered with the pointer.

#include <cstdlib>
#include <set>
#include <tuple>

#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeStringPool.h"
#include "Coeur/Video/zeVideoCaptureDevice.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"
#include "zeVideoTestSupport.h"

namespace ZE {
namespace test {
namespace {

typedef std::tuple<int, int, std::string> zeAttempt;  // width, height, format
// The accept hook in SetUp adds refused opens as well as successful ones, so comparing the whole
// vector checks the order of the attempts and not just their outcome.
std::vector<zeAttempt> g_attempts;
// Index of the next entry in g_chooserAnswers. It moves only when an answer is handed out; a call
// that returns ZE_ABORTED leaves it alone but still adds to g_chooserLists.
int g_chooserCalls = 0;
std::vector<std::vector<std::string>> g_chooserLists;
std::vector<zesVideoDeviceInfo> g_chooserAnswers;
std::vector<std::string> g_warnings;

// Replays g_chooserAnswers one entry per call. The offered names are stored before the check for a
// remaining answer, so a cancelled call leaves its list too. With the answers used up, or none
// set, the call returns ZE_ABORTED, just as if the user had cancelled.
int scriptedChooser(zesVideoDeviceInfo& chosen, const std::vector<zesVideoDeviceInfo>& devices) {
    std::vector<std::string> names;
    for (const zesVideoDeviceInfo& d : devices) names.push_back(d.name);
    g_chooserLists.push_back(names);
    if (g_chooserCalls >= static_cast<int>(g_chooserAnswers.size())) return ZE_ABORTED;
    chosen = g_chooserAnswers[static_cast<size_t>(g_chooserCalls++)];
    return ZE_OK;
}

class CaptureChoiceTest : public VideoTest {
protected:
    // GoogleTest builds a new fixture object for each test, so `accepted` starts empty by itself;
    // the globals outlive the object and have to be cleared here. The accept hook captures `this`
    // and reads `accepted` at the time of the open, so a test may add entries after SetUp.
    void SetUp() override {
        VideoTest::SetUp();
        fillStandardVideoSizes();
        g_attempts.clear();
        g_chooserCalls = 0;
        g_chooserLists.clear();
        g_chooserAnswers.clear();
        g_warnings.clear();
        // Every open is recorded; only the sizes and formats of `accepted` open.
        TestCapture::s_accept = [this](const zecVideoCaptureConfig& c) {
            g_attempts.emplace_back(c.width, c.height, c.getPixelFormatName());
            return accepted.count(g_attempts.back()) != 0;
        };
        zesCaptureChoiceSlots& slots = captureChoiceSlots();
        // Starting from a default set drops whatever was put in the slots before; the assignments
        // below then replace the chooser and the three warnings, which append to g_warnings in the
        // order they fire.
        slots = zesCaptureChoiceSlots();
        slots.chooser = scriptedChooser;
        slots.warnNoCamera = [] { g_warnings.push_back("none"); };
        slots.warnCameraInitFailed = [] { g_warnings.push_back("failed"); };
        slots.warnNoMoreCamera = [] { g_warnings.push_back("no more"); };
    }
    void TearDown() override {
        captureChoiceSlots() = zesCaptureChoiceSlots();
        clearStandardVideoSizes();
        VideoTest::TearDown();
    }
    // A camera with one format at one size. The negative height is stored as 480, and the number
    // keeps its default, so a test that needs the second camera sets number to 1 itself.
    zesVideoDeviceInfo device(const std::string& name, const std::string& format = "YUY2") {
        zesVideoDeviceInfo d;
        d.name = name;
        d.addSize(format, 640, -480);
        return d;
    }

    // Matched on the exact triple: with {640, 480, "RGB24"} in it, 640 x 480 in YUY2 is still
    // refused. Left empty, it makes every open fail.
    std::set<zeAttempt> accepted;
};

// `atMost` picks the function under test, and `expected` is compared element by element, so the
// order of the sizes counts as well.
struct LadderCase {
    int width, height;
    bool atMost;
    std::vector<zeVideoSize> expected;
};

// Both sides have to satisfy the bound. For at least 1440 x 1000, 1440 x 900 is too low and 1408 x
// 1152 too narrow, which leaves 1600 x 1200 and 1680 x 1050. The downward ladder starts with the
// widest size, the upward one with the narrowest, and at equal width the height decides. At most
// 79 x 60 gives nothing because the smallest size, 80 x 60, is one pixel too wide.
TEST_F(CaptureChoiceTest, StandardSizeLadders) {
    EXPECT_EQ(26u, standardVideoSizes().size());
    const LadderCase cases[] = {
        {640,
         480,
         true,
         {{640, 480},
          {640, 240},
          {360, 288},
          {352, 288},
          {352, 240},
          {320, 240},
          {240, 180},
          {240, 176},
          {176, 144},
          {160, 120},
          {128, 96},
          {80, 60}}},
        {200, 150, true, {{176, 144}, {160, 120}, {128, 96}, {80, 60}}},
        {79, 60, true, {}},
        {1440, 1000, false, {{1600, 1200}, {1680, 1050}}},
        {704,
         576,
         false,
         {{704, 576},
          {720, 576},
          {768, 576},
          {800, 600},
          {1024, 768},
          {1056, 864},
          {1280, 800},
          {1280, 1024},
          {1408, 1152},
          {1440, 900},
          {1600, 1200},
          {1680, 1050}}},
        {1700, 10, false, {}},
    };
    for (const LadderCase& k : cases) {
        const std::list<zeVideoSize> got =
            k.atMost ? standardSizesAtMost(k.width, k.height) : standardSizesAtLeast(k.width, k.height);
        EXPECT_EQ(k.expected, std::vector<zeVideoSize>(got.begin(), got.end())) << k.width << "x" << k.height;
    }
}

// The sign of the height is dropped before sizes are compared, so 640 x -480 and 640 x 480 count
// as one. The format names come back sorted, MJPG before YUY2 although YUY2 was added first, and
// an unknown format gives an empty list rather than an error.
TEST_F(CaptureChoiceTest, ADeviceRecordKeepsEachSizeOncePerFormat) {
    zesVideoDeviceInfo d;
    d.addSize("YUY2", 640, -480);
    d.addSize("YUY2", 640, 480);
    d.addSize("MJPG", 320, 240);
    EXPECT_EQ((std::vector<zeVideoSize>{{640, 480}}), d.sizesOf("YUY2"));
    EXPECT_EQ((std::vector<std::string>{"MJPG", "YUY2"}), d.formatNames());
    EXPECT_TRUE(d.hasFormat("MJPG"));
    EXPECT_TRUE(d.sizesOf("RGB24").empty());
}

TEST_F(CaptureChoiceTest, EveryFormatIsTriedAtASizeBeforeTheNextSize) {
    zecVideoCaptureConfig config;
    const std::list<zeVideoSize> sizes = {{640, 480}, {320, 240}};
    // The empty name and "Unknown" are skipped without an open: four names at two sizes make four
    // attempts, not eight.
    EXPECT_EQ(-1, tryCaptureFormats({"YUY2", "", "Unknown", "RGB32"}, config, sizes));
    const std::vector<zeAttempt> expected = {{640, 480, "YUY2"},
                                             {640, 480, "RGB32"},
                                             {320, 240, "YUY2"},
                                             {320, 240, "RGB32"}};
    EXPECT_EQ(expected, g_attempts);
    EXPECT_EQ(-1, tryCaptureFormats({"YUY2"}, config, {}));  // nothing tried
    accepted.insert({320, 240, "RGB32"});
    g_attempts.clear();
    // Only the last combination opens, so all four are tried before 0 is returned. The same config
    // object has been through the failed tries above, which must not affect this call.
    EXPECT_EQ(0, tryCaptureFormats({"YUY2", "RGB32"}, config, sizes));
    EXPECT_EQ(4u, g_attempts.size());
}

TEST_F(CaptureChoiceTest, OneCameraOpensAtTheLargestStandardSizeNotAboveTheConfigured) {
    captures.devices = {device("Only Camera")};
    zecVideoCaptureConfig config;
    config.width = 700;  // not a standard size
    config.height = 500;
    accepted.insert({640, 480, "RGB24"});
    int index = -1;
    // The third argument allows the chooser to be asked and the fourth asks for the device only. A
    // lone camera is taken without asking, even though the chooser is allowed here.
    EXPECT_EQ(0, chooseAndOpenVideoCapture(index, config, true, false));
    EXPECT_EQ(0, index);
    EXPECT_EQ(0, g_chooserCalls);
    // YUY2 first, then the configuration's format (RGB24): the chosen one.
    EXPECT_EQ((std::vector<zeAttempt>{{640, 480, "YUY2"}, {640, 480, "RGB24"}}), g_attempts);
    // The configuration is written back with what was really opened: the camera's name, and 640 in
    // place of the 700 that was asked for.
    EXPECT_EQ("Only Camera", config.friendlyName);
    EXPECT_EQ(640, config.width);
    EXPECT_FALSE(log.listener.containing(ZE_LOG_INFO, "[#0] [Only Camera] [640 x 480] [RGB24]").empty());
}

TEST_F(CaptureChoiceTest, WhenNothingFitsBelowTheLadderGoesUp) {
    captures.devices = {device("Cam")};
    zecVideoCaptureConfig config;
    config.width = 100;
    config.height = 70;
    // RGB32 is the fourth format at its size: 80 x 60 uses up attempts 0 to 3, and 128 x 96 opens
    // on attempt 7, the eighth.
    accepted.insert({128, 96, "RGB32"});
    int index = -1;
    EXPECT_EQ(0, chooseAndOpenVideoCapture(index, config, false, false));
    // Below 100 x 70 only 80 x 60, in the four formats; then upward from 128 x 96.
    ASSERT_EQ(8u, g_attempts.size());
    EXPECT_EQ(zeAttempt(80, 60, "YUY2"), g_attempts[0]);
    EXPECT_EQ(zeAttempt(128, 96, "RGB32"), g_attempts.back());
}

TEST_F(CaptureChoiceTest, AConfiguredNameMatchesAnyCaseContainingIt) {
    captures.devices = {device("Integrated Webcam"), device("USB Video Grabber")};
    zecVideoCaptureConfig config;
    // Lower case and only a part of "USB Video Grabber"; after the open the configuration holds
    // the device's full name instead.
    config.friendlyName = "video grab";
    accepted.insert({640, 480, "YUY2"});
    int index = -1;
    EXPECT_EQ(0, chooseAndOpenVideoCapture(index, config, true, false));
    EXPECT_EQ(0, g_chooserCalls);
    EXPECT_EQ("USB Video Grabber", config.friendlyName);
}

// The warnings are compared only at the end, as a whole: the single "none" comes from the call
// with an empty device list, so the unmatched name before it gave no warning.
TEST_F(CaptureChoiceTest, WithoutAMatchANonInteractiveCallOpensNothing) {
    captures.devices = {device("A"), device("B")};
    zecVideoCaptureConfig config;
    config.friendlyName = "C";
    accepted.insert({640, 480, "YUY2"});
    int index = -1;
    EXPECT_EQ(-1, chooseAndOpenVideoCapture(index, config, false, false));
    EXPECT_EQ(0, g_chooserCalls);
    EXPECT_TRUE(g_attempts.empty());  // the empty record offers no format
    captures.devices.clear();
    EXPECT_EQ(-1, chooseAndOpenVideoCapture(index, config, true, false));
    EXPECT_EQ((std::vector<std::string>{"none"}), g_warnings);
}

TEST_F(CaptureChoiceTest, AChosenNameSharedByTwoDevicesLeavesOnlyTheNumber) {
    // The two names differ only in case and so count as the same. Keeping the name would leave the
    // choice ambiguous, hence the empty friendlyName and the device number 1 expected below.
    captures.devices = {device("Cam"), device("cam")};
    zesVideoDeviceInfo second = device("cam");
    second.number = 1;
    // The answer names RGB24 while only YUY2 opens, so the call succeeds only because it also
    // tries a format other than the chosen one.
    second.format = "RGB24";
    second.width = 640;
    second.height = 480;
    g_chooserAnswers = {zesVideoDeviceInfo(), second};  // OK without a camera first: asked again
    accepted.insert({640, 480, "YUY2"});
    zecVideoCaptureConfig config;
    int index = -1;
    EXPECT_EQ(0, chooseAndOpenVideoCapture(index, config, true, false));
    EXPECT_EQ(2, g_chooserCalls);
    EXPECT_EQ(1, config.deviceNumber);
    EXPECT_EQ("", config.friendlyName);
}

// `accepted` is empty, so both cameras fail. Left fails and is removed, the chooser is asked again
// with Right alone, Right fails too, and the empty list ends the call with "no more" and -1. Right
// keeps number 1 although it is then the only entry.
TEST_F(CaptureChoiceTest, DeviceOnlyRetriesDropTheDeviceThatFailed) {
    captures.devices = {device("Left"), device("Right")};
    zesVideoDeviceInfo left = device("Left"), right = device("Right");
    right.number = 1;
    g_chooserAnswers = {left, right};
    zecVideoCaptureConfig config;
    int index = -1;
    EXPECT_EQ(-1, chooseAndOpenVideoCapture(index, config, true, true));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"Left", "Right"}, {"Right"}}), g_chooserLists);
    EXPECT_EQ((std::vector<std::string>{"failed", "failed", "no more"}), g_warnings);
    // The user cancels: ZE_ABORTED at once.
    g_chooserAnswers.clear();
    g_chooserCalls = 0;
    EXPECT_EQ(ZE_ABORTED, chooseAndOpenVideoCapture(index, config, true, true));
}

TEST_F(CaptureChoiceTest, WithoutADisplayTheDefaultChooserCountsAsCancelledAndSaysWhy) {
    // An empty slot selects the built-in chooser. Two cameras are needed to reach it, since a
    // single one is opened without a question.
    captureChoiceSlots().chooser = nullptr;
    captures.devices = {device("A"), device("B")};
    zecVideoCaptureConfig config;
    int index = -1;
    EXPECT_EQ(ZE_ABORTED, chooseAndOpenVideoCapture(index, config, true, false));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "VIDEO_CAPTURE_FRIENDLY_NAME").size());
}

// Two cameras, the second with two formats; the window's lists follow the
// selection: cameras, the selected camera's formats, the selected format's sizes.
std::vector<zesVideoDeviceInfo> chooserDevices() {
    // Choosing the second entry three times leads to Cam Two, YUY2 and 320 x 240. No other entry
    // has that size, so a wrong pick in one of the lists shows in the result.
    std::vector<zesVideoDeviceInfo> devices(2);
    devices[0].name = "Cam One";
    devices[0].addSize("YUY2", 640, 480);
    devices[1].number = 1;
    devices[1].name = "Cam Two";
    devices[1].addSize("MJPG", 1280, 720);
    devices[1].addSize("YUY2", 640, 480);
    devices[1].addSize("YUY2", 320, 240);
    return devices;
}

// Runs only in a child process started by one of the two tests below, which supply the answers
// from outside. The first call must be answered with the second entries, the second one cancelled.
TEST(CaptureChooserProbe, TheSecondEntryOfEachListIsPickedThenTheChoiceIsCancelled) {
    if (!std::getenv("KELVRA_CHOOSER_PROBE")) GTEST_SKIP() << "run by CaptureChooserWindow and CaptureChooserTerminal";
    ScopedEnv showDialogs("KELVRA_HEADLESS_DIALOGS", nullptr);
    // The window's texts come from the core's message pool.
    static zecStringPool pool;
    ASSERT_EQ(0, pool.load(utf8ToWide(sourceDir() + "/resources/msgPoolCoeur.xml"), true));
    setMessageLookup([](const char* identifier) { return pool.getText(identifier); });
    const std::vector<zesVideoDeviceInfo> devices = chooserDevices();
    zesVideoDeviceInfo chosen;
    ASSERT_EQ(0, chooseCaptureDevice(chosen, devices));
    EXPECT_EQ("Cam Two", chosen.name);
    EXPECT_EQ(1, chosen.number);
    EXPECT_EQ("YUY2", chosen.format);  // the formats are listed MJPG, YUY2
    EXPECT_EQ(320, chosen.width);
    EXPECT_EQ(240, chosen.height);
    EXPECT_EQ(ZE_ABORTED, chooseCaptureDevice(chosen, devices));
    setMessageLookup(nullptr);
}

TEST(CaptureChooserWindow, AnsweredWithThePointerAndTheKeyboard) {
    if (std::getenv("KELVRA_CHOOSER_PROBE")) GTEST_SKIP() << "inside the probe";
    if (!haveCommands("xvfb-run xdotool xwininfo")) GTEST_SKIP() << "xvfb-run, xdotool or xwininfo missing";
    // The window's rows are those of the "fixed" core font (15 px); the second row of
    // the camera list, of the format list and of the size list, then OK; then Escape.
    const std::string waitForWindow =
        "id=; for i in $(seq 200); do "
        "  id=$(xwininfo -root -tree | sed -n 's/^ *\\(0x[0-9a-f]*\\) \"Choose a camera\".*/\\1/p' | head -n 1); "
        "  [ -n \"$id\" ] && xwininfo -id $id | grep -q IsViewable && break; id=; sleep 0.05; done; "
        "[ -n \"$id\" ] || exit 3; ";
    // Both choosers have the same title. Without this wait the second search could find the first
    // window while it is still closing.
    const std::string waitForClose = "for i in $(seq 100); do xwininfo -id $id >/dev/null 2>&1 || break; sleep 0.05; done; ";
    // Positions are relative to the window. The pointer is moved inside again before Escape
    // because, with no window manager setting the focus, X sends keys to the window under the
    // pointer.
    const std::string answer = waitForWindow +
                               "xdotool mousemove --window $id 60 53 click 1 mousemove --window $id 60 195 click 1 "
                               "mousemove --window $id 260 195 click 1 mousemove --window $id 157 312 click 1; " +
                               waitForClose + waitForWindow + "xdotool mousemove --window $id 10 10 key Escape; " +
                               waitForClose;
    // The answering part runs in the background while the probe runs in front. The probe's status
    // is saved before the kill, which would otherwise replace it, and the kill ends an answerer
    // still waiting for a window that never came.
    const std::string script = "(" + answer + ") & answerer=$!; KELVRA_CHOOSER_PROBE=1 " + shellQuote(selfPath()) +
                               " --gtest_filter=CaptureChooserProbe.*; status=$?; kill $answerer 2>/dev/null; exit $status";
    const CommandResult result = runOnPrivateXServer(script);
    EXPECT_EQ(0, result.exitCode) << result.output;
    // A skipped test also exits with 0, so the status alone would not show that the probe really
    // ran.
    EXPECT_EQ(std::string::npos, result.output.find("SKIPPED")) << result.output;
}

// Without a display, numbered prompts on the terminal (a pseudo-terminal of script(1)).
TEST(CaptureChooserTerminal, AnsweredByNumbers) {
    if (std::getenv("KELVRA_CHOOSER_PROBE")) GTEST_SKIP() << "inside the probe";
    if (!haveCommands("script")) GTEST_SKIP() << "script missing";
    // Colours are turned off because GoogleTest uses them on a terminal, and their escape codes
    // would break up the "[  PASSED  ] 1 test" searched for below.
    const std::string probe = "env -u DISPLAY KELVRA_HEADLESS_DIALOGS= KELVRA_CHOOSER_PROBE=1 " + shellQuote(selfPath()) +
                              " --gtest_color=no --gtest_filter=CaptureChooserProbe.*";
    const CommandResult result =
        runCommand("printf '2\\n2\\n2\\nq\\n' | timeout 30 script -qec " + shellQuote(probe) + " /dev/null");
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("2) 320 x 240")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("[  PASSED  ] 1 test")) << result.output;
}

}  // namespace
}  // namespace test
}  // namespace ZE
