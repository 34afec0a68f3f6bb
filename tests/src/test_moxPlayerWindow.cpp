// The executable's main window as other X clients see it: its name, class, size
// and place, and its closing by WM_DELETE_WINDOW sent from another connection.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace {

using namespace std::chrono_literals;
using ZE::test::readWholeFile;
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;

const std::string kPlayer = ::ZE::test::binDir() + "/KelvraPlayerAR";
const std::string kSendDelete = ::ZE::test::binDir() + "/send_wm_delete";

// A number that xwininfo prints after a label ("  Width: 800"), or -1.
long field(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + ":\\s+(0x[0-9a-f]+|-?[0-9]+)"))) return -1;
    return std::stol(match[1].str(), nullptr, 0);
}

bool sendDelete(long window);

// Runs the player in the background and lets the test look at its window. A
// test that stops early closes the window it waited for, so that nothing hangs.
class PlayerProcess {
public:
    PlayerProcess(const ScopedTempDir& temp, const std::string& arguments, const std::string& program = kPlayer)
        : m_temp(temp),
          m_runner([this, arguments, program] {
              m_result = runCommand("TMPDIR=" + shellQuote(m_temp.path()) + " " + shellQuote(program) + " " +
                                    arguments + " >" + shellQuote(terminalPath()) + " 2>&1");
          }) {}
    ~PlayerProcess() {
        if (!m_runner.joinable()) return;
        if (m_window > 0) sendDelete(m_window);
        m_runner.join();
    }

    // xwininfo's text for the window of that name once it is shown; empty after 30 s.
    std::string waitForWindow(const std::string& name) {
        std::string shown;
        ZE::test::waitUntil(
            [&] {
                ZE::test::CommandResult info = runCommand("xwininfo -name " + shellQuote(name) + " 2>/dev/null");
                if (info.exitCode == 0 && info.output.find("IsViewable") != std::string::npos) shown = info.output;
                return !shown.empty();
            },
            30s);
        if (m_window <= 0 && !shown.empty()) m_window = field(shown, "Window id");
        return shown;
    }

    // Waits for the process; its exit status.
    int join() {
        m_runner.join();
        return m_result.exitCode;
    }

    std::string log() const { return readWholeFile(m_temp.path() + "/Quarvel/log/KelvraPlayerAR.log"); }
    // What the player printed on its standard output and error.
    std::string terminal() const { return readWholeFile(terminalPath()); }

private:
    std::string terminalPath() const { return m_temp.path() + "/terminal.txt"; }

    const ScopedTempDir& m_temp;
    long m_window = 0;  // the first window waited for
    ZE::test::CommandResult m_result;
    std::thread m_runner;
};

// Closes the window as a window manager does; true when the message was sent.
bool sendDelete(long window) {
    return runCommand(shellQuote(kSendDelete) + " " + std::to_string(window)).exitCode == 0;
}

// The window's _NET_WM_ICON as xprop reads it: width, height and the first pixel
// (0xAARRGGBB); all -1 when the window has none.
struct IconStart {
    long width = -1, height = -1, firstPixel = -1;
};
IconStart iconOf(long window) {
    const std::string text =
        runCommand("xprop -id " + std::to_string(window) + " -f _NET_WM_ICON 32x _NET_WM_ICON").output;
    std::smatch match;
    IconStart icon;
    if (std::regex_search(text, match, std::regex("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))) {
        icon.width = std::stol(match[1].str(), nullptr, 16);
        icon.height = std::stol(match[2].str(), nullptr, 16);
        icon.firstPixel = std::stol(match[3].str(), nullptr, 16);
    }
    return icon;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Waits until the log holds a text at least `count` times; false after 30 s.
bool waitForLog(const PlayerProcess& player, const std::string& part, size_t count = 1) {
    return ZE::test::waitUntil([&] { return occurrences(player.log(), part) >= count; }, 30s);
}

// The window's id when a window of that name is shown, else 0.
long shownWindow(const std::string& name) {
    ZE::test::CommandResult info = runCommand("xwininfo -name " + shellQuote(name) + " 2>/dev/null");
    if (info.exitCode != 0 || info.output.find("IsViewable") == std::string::npos) return 0;
    return field(info.output, "Window id");
}

// How many windows of that name there are.
size_t windowsNamed(const std::string& name) {
    const std::string tree = runCommand("xwininfo -root -tree").output;
    return occurrences(tree, "\"" + name + "\"");
}

// Runs a python check on a screenshot of the screen, with the arguments; true
// once it passes (within 40 s). Its last output goes to seen. The window is
// raised first: other tests' windows may lie over it for a while.
bool screenshotPasses(const ScopedTempDir& temp, long window, const std::string& check, const std::string& arguments,
                      std::string& seen) {
    const std::string shot = temp.file("shot.png");
    return ZE::test::waitUntil(
        [&] {
            runCommand("xdotool windowraise " + std::to_string(window));
            if (runCommand("import -window root " + shellQuote(shot)).exitCode != 0) return false;
            const ZE::test::CommandResult result =
                runCommand("/usr/bin/python3 -c " + shellQuote(check) + " " + shellQuote(shot) + " " + arguments);
            seen = result.output;
            return result.exitCode == 0;
        },
        40s);
}

// What a closed player's log must never hold: a failed call, such as a signal
// to an event that the close already removed.
const char* const kFailedCall = "system call failed";

TEST(PlayerWindow, ProjectTitleNamesACentredWindowThatClosesOnDelete) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    ScopedTempDir temp;
    // The icon: a 16 x 8 picture, opaque red (python writes the PNG).
    ASSERT_EQ(0, runCommand("/usr/bin/python3 -c \"import cv2, numpy, sys; i = numpy.zeros((8, 16, 3), numpy.uint8); "
                            "i[:, :, 2] = 255; cv2.imwrite(sys.argv[1], i)\" " +
                            shellQuote(temp.file("icon.png")))
                     .exitCode);
    ZE::test::writeWholeFile(temp.file("project.ini"),
                             "<kelvra><settings><application title=\"T\" icon=\"icon.png\"/><rendering width=\"800\" "
                             "height=\"600\"/></settings></kelvra>");
    const std::string root = runCommand("xwininfo -root").output;
    const long screenWidth = field(root, "Width"), screenHeight = field(root, "Height");
    ASSERT_GT(screenWidth, 0);

    PlayerProcess player(temp, "-f " + shellQuote(temp.file("project.ini")));
    const std::string info = player.waitForWindow("T");
    ASSERT_FALSE(info.empty()) << player.log();
    EXPECT_EQ(field(info, "Width"), 800);
    EXPECT_EQ(field(info, "Height"), 600);
    EXPECT_EQ(field(info, "Absolute upper-left X"), screenWidth > 800 ? (screenWidth - 800) / 2 : 0);
    EXPECT_EQ(field(info, "Absolute upper-left Y"), screenHeight > 600 ? (screenHeight - 600) / 2 : 0);
    const long window = field(info, "Window id");
    ASSERT_GT(window, 0);
    const std::string windowClass = runCommand("xprop -id " + std::to_string(window) + " WM_CLASS").output;
    EXPECT_NE(windowClass.find("\"Kelvra2\""), std::string::npos) << windowClass;
    const IconStart icon = iconOf(window);
    EXPECT_EQ(16, icon.width);
    EXPECT_EQ(8, icon.height);
    EXPECT_EQ(0xFFFF0000L, icon.firstPixel);

    ASSERT_TRUE(sendDelete(window));
    EXPECT_EQ(player.join(), 0);
    const std::string log = player.log();
    EXPECT_NE(log.find("WM_CLOSE message received."), std::string::npos) << log;
    EXPECT_NE(log.find("[CLOSING] Enter normal closing steps."), std::string::npos) << log;
    EXPECT_EQ(log.find(kFailedCall), std::string::npos) << log;
}

TEST(PlayerWindow, WithoutProjectOptionRunsWithoutScenario) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    const ZE::test::PrivateXServer server;  // the window has the default title
    ASSERT_TRUE(server.ok());
    ScopedTempDir temp;
    PlayerProcess player(temp, "");
    const std::string info = player.waitForWindow("Kelvra Player");
    ASSERT_FALSE(info.empty()) << player.log();
    // No project: the built-in icon, whose corner is transparent.
    const IconStart icon = iconOf(field(info, "Window id"));
    EXPECT_EQ(32, icon.width);
    EXPECT_EQ(32, icon.height);
    EXPECT_EQ(0, icon.firstPixel);
    // The scenario step comes after the window is shown: the close waits for it.
    EXPECT_TRUE(waitForLog(player, "file cannot be found")) << player.log();
    ASSERT_TRUE(sendDelete(field(info, "Window id")));
    EXPECT_EQ(player.join(), 0);
    const std::string log = player.log();
    EXPECT_NE(log.find("Cannot open any ini file."), std::string::npos) << log;
    EXPECT_NE(log.find("WM_CLOSE message received."), std::string::npos) << log;
    EXPECT_EQ(log.find(kFailedCall), std::string::npos) << log;
}

// The lines of a text that hold a part.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// A project file that is not there, on a machine without a sound device: the
// terminal says that the scenario cannot be found, and the sound libraries' own
// lines go to the log beside the one line that sound is off.
TEST(PlayerWindow, AMissingProjectIsToldOnTheTerminalAndTheSoundLibrariesKeepQuiet) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    const ZE::test::PrivateXServer server;  // the window has the default title
    ASSERT_TRUE(server.ok());
    ScopedTempDir temp;
    // OpenAL tries ALSA alone, whose configuration knows no device.
    const std::string alsaConfiguration = temp.path() + "/asound.conf";
    ZE::test::writeWholeFile(alsaConfiguration, "");
    ZE::test::ScopedEnv environment("ALSOFT_DRIVERS", "alsa");
    environment.set("ALSA_CONFIG_PATH", alsaConfiguration.c_str());
    environment.set("ALSOFT_LOGLEVEL", nullptr);
    environment.set("ALSOFT_LOGFILE", nullptr);
    const std::string project = temp.path() + "/missing.ini";
    PlayerProcess player(temp, "-f " + shellQuote(project));
    const std::string info = player.waitForWindow("Kelvra Player");
    ASSERT_FALSE(info.empty()) << player.log();
    ASSERT_TRUE(waitForLog(player, "file cannot be found")) << player.log();
    ASSERT_TRUE(sendDelete(field(info, "Window id")));
    EXPECT_EQ(player.join(), 0);
    const std::string terminal = player.terminal();
    EXPECT_EQ(linesWith(terminal, "error: Cannot load " + project + ", file cannot be found").size(), 1u)
        << terminal;
    EXPECT_TRUE(linesWith(terminal, "ALSA lib").empty()) << terminal;
    EXPECT_TRUE(linesWith(terminal, "AL lib").empty()) << terminal;
    const std::string log = player.log();
    EXPECT_FALSE(linesWith(log, "[warning] ALSA lib ").empty()) << log;
    EXPECT_EQ(linesWith(log, "sound will not work").size(), 1u) << log;
}

// The variables of the player process whose TMPDIR is that folder ("NAME=value"
// each), or none.
std::vector<std::string> environmentOfPlayerIn(const std::string& folder) {
    const std::string wanted = "TMPDIR=" + folder;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) != std::filesystem::path(kPlayer)) continue;
        const std::string bytes = readWholeFile((entry.path() / "environ").string());
        std::vector<std::string> variables;
        for (size_t start = 0, end; start < bytes.size(); start = end + 1) {
            end = bytes.find('\0', start);
            if (end == std::string::npos) end = bytes.size();
            variables.push_back(bytes.substr(start, end - start));
        }
        if (std::find(variables.begin(), variables.end(), wanted) != variables.end()) return variables;
    }
    return {};
}

// Under the address sanitizer a player that a test starts reads the one
// suppression list of the run, and ends without a leak report.
TEST(PlayerWindow, UnderTheSanitizerAPlayerStartedByATestReadsTheSuppressionList) {
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "an address-sanitizer build's test";
#endif
    KELVRA_SKIP_WITHOUT_DISPLAY();
    const ZE::test::PrivateXServer server;  // the window has the default title
    ASSERT_TRUE(server.ok());
    ScopedTempDir temp;
    PlayerProcess player(temp, "");
    const std::string info = player.waitForWindow("Kelvra Player");
    ASSERT_FALSE(info.empty()) << player.log();
    const std::vector<std::string> environment = environmentOfPlayerIn(temp.path());
    const std::string list = "suppressions=" + ZE::test::sourceDir() + "/cmake/lsan.supp";
    EXPECT_TRUE(std::any_of(environment.begin(), environment.end(), [&](const std::string& variable) {
        return variable.rfind("LSAN_OPTIONS=", 0) == 0 && variable.find(list) != std::string::npos;
    })) << "no " << list << " in the player's LSAN_OPTIONS";
    ASSERT_TRUE(waitForLog(player, "file cannot be found")) << player.log();
    ASSERT_TRUE(sendDelete(field(info, "Window id")));
    EXPECT_EQ(player.join(), 0) << player.terminal();
    EXPECT_TRUE(linesWith(player.terminal(), "LeakSanitizer").empty()) << player.terminal();
}

TEST(PlayerWindow, KeysReloadShowTheAboutBoxAndLeaveFullScreen) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    if (runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
    ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("keys.ini"),
                             "<kelvra><settings><application title=\"Kelvra keys\"/></settings><scene/></kelvra>");
    PlayerProcess player(temp, "-f " + shellQuote(temp.file("keys.ini")));
    const std::string info = player.waitForWindow("Kelvra keys");
    const long window = field(info, "Window id");
    ASSERT_GT(window, 0) << player.log();
    const std::string about = "Kelvra ORV V3.10";
    const std::string loaded = "suppose the DPDF file is not stored in a zip-like archive";
    auto keys = [window](const std::string& names) {
        return runCommand("xdotool windowfocus " + std::to_string(window) + " key --delay 50 " + names).exitCode == 0;
    };
    ASSERT_TRUE(waitForLog(player, loaded, 1));

    // F11 in a window opens the about box, named after the product, centred on
    // the player's window, with its text in the middle.
    ASSERT_TRUE(keys("F11"));
    const std::string box = player.waitForWindow(about);
    ASSERT_FALSE(box.empty()) << player.log();
    const long boxWidth = field(box, "Width"), boxHeight = field(box, "Height");
    EXPECT_EQ(boxWidth, 447);
    EXPECT_EQ(boxHeight, 325);
    EXPECT_EQ(field(box, "Absolute upper-left X"),
              field(info, "Absolute upper-left X") + field(info, "Width") / 2 - boxWidth / 2);
    EXPECT_EQ(field(box, "Absolute upper-left Y"),
              field(info, "Absolute upper-left Y") + field(info, "Height") / 2 - boxHeight / 2);
    const std::string transient = runCommand("xprop -id " + std::to_string(field(box, "Window id")) +
                                             " WM_TRANSIENT_FOR").output;
    std::smatch owner;
    ASSERT_TRUE(std::regex_search(transient, owner, std::regex("# (0x[0-9a-f]+)"))) << transient;
    EXPECT_EQ(std::stol(owner[1].str(), nullptr, 16), window) << transient;
    // Dark text on the box's light ground: two centred lines near the top of the
    // text's box, nothing at its sides.
    const std::string check =
        "import cv2, sys\n"
        "i = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
        "x, y = int(sys.argv[2]), int(sys.argv[3])\n"
        "text = i[y + 65:y + 105, x + 100:x + 347]\n"
        "sides = i[y + 65:y + 263, x:x + 60]\n"
        "dark = int((text < 100).sum())\n"
        "print(dark, int((sides < 100).sum()), int(i[y + 300, x + 10]))\n"
        "sys.exit(0 if dark > 150 and (sides < 100).sum() == 0 and i[y + 300, x + 10] > 200 else 1)\n";
    std::string seen;
    EXPECT_TRUE(screenshotPasses(temp, field(box, "Window id"), check,
                                 std::to_string(field(box, "Absolute upper-left X")) + " " +
                                     std::to_string(field(box, "Absolute upper-left Y")),
                                 seen))
        << seen;
    // Closed, it leaves the scenario running: Ctrl+Alt+R loads it again.
    ASSERT_TRUE(sendDelete(field(box, "Window id")));
    EXPECT_TRUE(ZE::test::waitUntil([&] { return windowsNamed(about) == 0; }, 30s));
    ASSERT_TRUE(keys("ctrl+alt+r"));
    EXPECT_TRUE(waitForLog(player, loaded, 2));
    // In full screen F11 does nothing; Escape and Ctrl+O leave full screen. Alt+Enter
    // counts once the load has ended (it is refused while loading), which the
    // log tells by the full-screen mode it takes.
    const std::string fullScreen = "Closest full-screen mode used";
    auto enterFullScreen = [&] {
        const size_t before = occurrences(player.log(), fullScreen);
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!keys("alt+Return")) return false;
            if (ZE::test::waitUntil([&] { return occurrences(player.log(), fullScreen) > before; }, 5s)) return true;
        }
        return false;
    };
    // The key that leaves full screen, then F11, until the count of boxes is
    // reached: keys that come while the window still changes are lost, and an F11
    // before the window has left full screen opens none.
    auto leaveAndOpenBox = [&](const std::string& leave, size_t count) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!keys(leave + " F11")) return false;
            if (ZE::test::waitUntil([&] { return windowsNamed(about) >= count; }, 5s)) return true;
        }
        return false;
    };
    ASSERT_TRUE(enterFullScreen()) << player.log();
    ASSERT_TRUE(keys("F11"));
    EXPECT_TRUE(leaveAndOpenBox("Escape", 1));
    ASSERT_TRUE(enterFullScreen()) << player.log();
    ASSERT_TRUE(keys("F11"));
    EXPECT_TRUE(leaveAndOpenBox("ctrl+o", 2));
    // The presses in full screen opened none.
    EXPECT_EQ(windowsNamed(about), 2u);
    // A left click closes a box (sent to it: other tests' windows may lie over it;
    // xdotool fails on the release, which finds the box gone).
    const long second = shownWindow(about);
    EXPECT_GT(second, 0);
    runCommand("xdotool click --window " + std::to_string(second) + " 1");
    EXPECT_TRUE(ZE::test::waitUntil([&] { return windowsNamed(about) == 1; }, 30s));

    ASSERT_TRUE(sendDelete(window));
    EXPECT_EQ(player.join(), 0);
    EXPECT_EQ(windowsNamed(about), 0u);
    EXPECT_EQ(player.log().find(kFailedCall), std::string::npos) << player.log();
}

TEST(PlayerWindow, AltF1ShowsAndHidesTheFrameRatePanelInTheTopLeftCorner) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    if (runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
    ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("fps.ini"),
                             "<kelvra><settings><application title=\"Kelvra fps\"/></settings><scene>"
                             "<camera name=\"eye\"/><viewport camera=\"eye\" backgroundcolor=\"{0, 0, 0, 1}\"/>"
                             "</scene></kelvra>");
    // Traces on: the keys count once the scene plays.
    PlayerProcess player(temp, "-f " + shellQuote(temp.file("fps.ini")) + " -logfilter cdeitw");
    const std::string info = player.waitForWindow("Kelvra fps");
    const long window = field(info, "Window id");
    ASSERT_GT(window, 0) << player.log();
    ASSERT_TRUE(waitForLog(player, "Playing scene")) << player.log();
    // Red text in the window's top left corner (its first lines), nothing red elsewhere.
    const std::string check =
        "import cv2, sys\n"
        "i = cv2.imread(sys.argv[1]).astype(int)\n"
        "x, y, shown = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'\n"
        "w = i[y:y + 600, x:x + 800]\n"
        "red = (w[:, :, 2] > 120) & (w[:, :, 1] < 60) & (w[:, :, 0] < 60)\n"
        "corner, rest = int(red[:100, :400].sum()), int(red.sum() - red[:100, :400].sum())\n"
        "print(corner, rest)\n"
        "sys.exit(0 if rest == 0 and ((corner > 200) if shown else (corner == 0)) else 1)\n";
    const std::string where =
        std::to_string(field(info, "Absolute upper-left X")) + " " + std::to_string(field(info, "Absolute upper-left Y"));
    // The keyboard device reads the raw key events, whichever window has the focus:
    // no focus is taken from the other tests' windows.
    auto keys = [](const std::string& names) {
        return runCommand("xdotool key --delay 100 " + names).exitCode == 0;
    };
    std::string seen;
    EXPECT_TRUE(screenshotPasses(temp, window, check, where + " 0", seen)) << seen;
    ASSERT_TRUE(keys("alt+F1"));
    EXPECT_TRUE(screenshotPasses(temp, window, check, where + " 1", seen)) << seen << player.log();
    ASSERT_TRUE(keys("alt+F1"));
    EXPECT_TRUE(screenshotPasses(temp, window, check, where + " 0", seen)) << seen;

    ASSERT_TRUE(sendDelete(window));
    const int status = player.join();
    // Under the leak checker the exit reports memory of Mesa's driver, which GLX
    // unloads with the display once the panel's glyph texture was made.
    if (!ZE::test::kSanitizerBuild) {
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(player.log().find(kFailedCall), std::string::npos) << player.log();
}

// The player's own copy in a folder of the test's, with the resources beside it
// and the splash configuration given.
std::string programWithSplash(const ScopedTempDir& temp, const std::string& splash) {
    const std::string folder = temp.file("program");
    runCommand("mkdir -p " + shellQuote(folder) + " && cp " + shellQuote(kPlayer) + " " + shellQuote(folder) +
               " && cp -r " + shellQuote(::ZE::test::binDir() + "/resources") + " " + shellQuote(folder));
    ZE::test::writeWholeFile(folder + "/resources/splash.ssc", splash);
    return folder + "/KelvraPlayerAR";
}

TEST(PlayerWindow, TheSplashFromTheProgramFolderGoesOnceLoadedAndADamagedOneIsLogged) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    struct Case {
        const char* splash;
        const char* logged;  // what the log holds, or empty
    };
    const Case cases[] = {
        {"<splash><window width=\"200\" height=\"100\" show=\"true\" show_background=\"true\"/>"
         "<step><text_sequence><text value=\"Loading\" right=\"200\" bottom=\"40\"/></text_sequence></step>"
         "</splash>",
         ""},
        {"<splash><window width=\"200\"", "[splash] : Load error : invalid XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splash);
        ScopedTempDir temp;
        // The scenario's folder tree leaves the program's resources out.
        runCommand("mkdir " + shellQuote(temp.file("scenario")));
        ZE::test::writeWholeFile(temp.file("scenario/splash.ini"),
                                 "<kelvra><settings><application title=\"Kelvra splash\"/></settings><scene/></kelvra>");
        PlayerProcess player(temp, "-f " + shellQuote(temp.file("scenario/splash.ini")),
                             programWithSplash(temp, c.splash));
        const long window = field(player.waitForWindow("Kelvra splash"), "Window id");
        ASSERT_GT(window, 0) << player.log();
        // The scenario loads, and the splash is gone once it has.
        EXPECT_TRUE(waitForLog(player, "suppose the DPDF file is not stored in a zip-like archive")) << player.log();
        EXPECT_TRUE(ZE::test::waitUntil([] { return windowsNamed("Splash") == 0; }, 30s));
        ASSERT_TRUE(sendDelete(window));
        EXPECT_EQ(player.join(), 0);
        const std::string log = player.log();
        EXPECT_EQ(log.find("has not been founed"), std::string::npos) << log;
        if (*c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("[splash]"), std::string::npos) << log;
            EXPECT_EQ(log.find("waiting splash thread error"), std::string::npos) << log;
        }
        EXPECT_EQ(log.find(kFailedCall), std::string::npos) << log;
        EXPECT_EQ(log.find("Exception on resource group loading"), std::string::npos) << log;
    }
}

// Without a display, unset or not answering, the terminal says so and how to run
// without a screen, beside the critical text.
TEST(PlayerWindow, WithoutDisplayTheBodyFailsForWantOfAWindow) {
    const struct {
        const char* environment;
        const char* told;
    } cases[] = {
        {"env -u DISPLAY", "error: No display could be opened: DISPLAY is not set."},
        {"env DISPLAY=:65001", "error: No display could be opened: the display \":65001\" (DISPLAY) does not answer."},
    };
    for (const auto& c : cases) {
        ScopedTempDir temp;
        ZE::test::CommandResult run = runCommand(std::string(c.environment) + " KELVRA_HEADLESS_DIALOGS=1 TMPDIR=" +
                                                 shellQuote(temp.path()) + " " + shellQuote(kPlayer) + " 2>&1");
        EXPECT_EQ(run.exitCode, 256 - 7) << c.environment;
        const std::vector<std::string> told = linesWith(run.output, c.told);
        ASSERT_EQ(told.size(), 1u) << run.output;
        EXPECT_NE(told[0].find("xvfb-run -a KelvraPlayerAR"), std::string::npos) << told[0];
        EXPECT_EQ(linesWith(run.output, "CRITICAL ERROR KELVRA: Application failed").size(), 1u) << run.output;
        const std::string log = readWholeFile(temp.path() + "/Quarvel/log/KelvraPlayerAR.log");
        EXPECT_NE(log.find(std::string("[error] ") + (c.told + 7)), std::string::npos) << log;
        EXPECT_NE(log.find("[error] Cannot create the main window."), std::string::npos) << log;
        EXPECT_NE(log.find("Application failed"), std::string::npos) << log;
        EXPECT_EQ(log.find("[CLOSING]"), std::string::npos) << log;
    }
}

}  // namespace
