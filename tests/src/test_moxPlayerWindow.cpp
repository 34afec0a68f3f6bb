// The executable's main window as other X clients see it: its name, class, size
// and place, and its closing by WM_DELETE_WINDOW sent from another connection.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "support/zeTestSupport.h"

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

// Runs the player in the background and lets the test look at its window.
class PlayerProcess {
public:
    PlayerProcess(const ScopedTempDir& temp, const std::string& arguments)
        : m_temp(temp),
          m_runner([this, arguments] {
              m_result = runCommand("TMPDIR=" + shellQuote(m_temp.path()) + " " + shellQuote(kPlayer) + " " +
                                    arguments + " >/dev/null 2>&1");
          }) {}
    ~PlayerProcess() {
        if (m_runner.joinable()) m_runner.join();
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
        return shown;
    }

    // Waits for the process; its exit status.
    int join() {
        m_runner.join();
        return m_result.exitCode;
    }

    std::string log() const { return readWholeFile(m_temp.path() + "/Quarvel/log/KelvraPlayerAR.log"); }

private:
    const ScopedTempDir& m_temp;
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

TEST(PlayerWindow, KeysReloadShowTheAboutBoxAndLeaveFullScreen) {
    KELVRA_SKIP_WITHOUT_DISPLAY();
    if (runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
    ScopedTempDir temp;
    ZE::test::writeWholeFile(temp.file("keys.ini"),
                             "<kelvra><settings><application title=\"Kelvra keys\"/></settings><scene/></kelvra>");
    PlayerProcess player(temp, "-f " + shellQuote(temp.file("keys.ini")));
    const long window = field(player.waitForWindow("Kelvra keys"), "Window id");
    ASSERT_GT(window, 0) << player.log();
    const std::string about = "The about box is not available";
    const std::string loaded = "suppose the DPDF file is not stored in a zip-like archive";
    auto keys = [window](const std::string& names) {
        return runCommand("xdotool windowfocus " + std::to_string(window) + " key --delay 50 " + names).exitCode == 0;
    };
    ASSERT_TRUE(waitForLog(player, loaded, 1));

    // F11 in a window opens the about box; Ctrl+Alt+R loads the scenario again.
    ASSERT_TRUE(keys("F11"));
    EXPECT_TRUE(waitForLog(player, about, 1));
    ASSERT_TRUE(keys("ctrl+alt+r"));
    EXPECT_TRUE(waitForLog(player, loaded, 2));
    // In full screen F11 does nothing; Escape and Ctrl+O leave full screen.
    ASSERT_TRUE(keys("alt+Return F11 Escape F11 alt+Return F11 ctrl+o F11"));
    EXPECT_TRUE(waitForLog(player, about, 3));

    ASSERT_TRUE(sendDelete(window));
    EXPECT_EQ(player.join(), 0);
    EXPECT_EQ(occurrences(player.log(), about), 3u) << player.log();
    EXPECT_EQ(player.log().find(kFailedCall), std::string::npos) << player.log();
}

TEST(PlayerWindow, WithoutDisplayTheBodyFailsForWantOfAWindow) {
    ScopedTempDir temp;
    ZE::test::CommandResult run = runCommand("env -u DISPLAY KELVRA_HEADLESS_DIALOGS=1 TMPDIR=" +
                                             shellQuote(temp.path()) + " " + shellQuote(kPlayer) + " 2>&1");
    EXPECT_EQ(run.exitCode, 256 - 7);
    const std::string log = readWholeFile(temp.path() + "/Quarvel/log/KelvraPlayerAR.log");
    EXPECT_NE(log.find("[error] Cannot create the main window."), std::string::npos) << log;
    EXPECT_NE(log.find("Application failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("[CLOSING]"), std::string::npos) << log;
}

}  // namespace
