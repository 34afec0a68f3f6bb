// The window layer seen from other X clients (xwininfo, xprop, xdotool, import
// and the tools of tests/tools). Tests that send events to a given window run on
// the shared test display; those that move the pointer, change the focus or read
// the screen run as a probe on a private X server, where no other test interferes.

#include "Coeur/Platform/zePlatformWindow.h"
#include "support/zeTestPaths.h"

#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace ZE::zePlatform;
using ZE::test::runCommand;
using ZE::test::shellQuote;

namespace {

// Windows are created through the platform layer, poked by other X programs, and judged by the
// messages their procedures receive. A test makes a window with the recording procedure, runs a
// tool, and waits in a loop that pumps messages until the expected one is in the shared list. That
// list is emptied before and after each window test, and also between steps, because a wait
// accepts messages that arrived earlier. Tests needing the real pointer, focus or screen run in a
// second copy of this program, started by the private server test. The last tests need no window
// and check plain number conversions.
struct Message {
    zeWindowHandle window;
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    unsigned char keys[256];  // the keyboard state when the message came
};

// A global, since a window procedure is a plain function with no place for test data. The waiting
// helpers return pointers into this vector, so such a pointer must be used before the next pump or
// clear, either of which can invalidate it.
std::vector<Message> g_messages;

// Keeps a copy of every message, then lets the default procedure act on it. The record goes in
// first, so messages caused by the default handling, such as the destroy that follows a close,
// stand after their cause in the list.
std::intptr_t recordingProc(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    Message record{window, message, wParam, lParam, {}};
    // The table is copied now because several key events are often handled in one pump. Read
    // afterwards, it would show the state after the last of them.
    getKeyboardState(record.keys);
    g_messages.push_back(record);
    return defaultWindowProc(window, message, wParam, lParam);
}

// Returns the sum of its three numbers, so one answer proves that all of them arrived: 10, 20 and
// 30 give 60.
std::intptr_t answeringProc(zeWindowHandle, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    return static_cast<std::intptr_t>(message) + static_cast<std::intptr_t>(wParam) + lParam;
}

// Packs a position or size as the messages carry it, x in the low 16 bits and y above: point(100,
// 50) is 100 + 50 * 65536 = 3276900.
std::intptr_t point(int x, int y) {
    return static_cast<std::intptr_t>(x | (y << 16));
}

// The scan code sits in bits 16 to 23 of lParam: 0xC01E0001 gives 0x1E.
unsigned int scanCode(const Message& message) {
    return static_cast<unsigned int>((message.lParam >> 16) & 0xFF);
}

// Bit 24 tells apart keys that share a scan code, such as Return and the keypad's Enter, both
// 0x1C.
bool extended(const Message& message) {
    return (message.lParam >> 24) & 1;
}

std::string tool(const char* name) {
    return ::ZE::test::binDir() + "/" + name;
}

// Set in the environment of the second copy of this program. The probe fixture runs only when it
// is present, and the test that starts the copy skips itself then.
const char* kProbeVariable = "KELVRA_WINDOW_PROBE";

// Remembers the windows a test makes, so that they go away even when an assertion ends the test
// early.
class PlatformWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVRA_SKIP_WITHOUT_DISPLAY();
        g_messages.clear();
    }

    void TearDown() override {
        for (zeWindowHandle window : m_windows) {
            // A window may be gone already, destroyed by the test itself or together with its
            // parent.
            if (isWindow(window)) destroyWindow(window);
        }
        // Pumping here uses up events still queued for the old windows, which would otherwise turn
        // up in the next test. The clear comes last because destroying and pumping can both record
        // messages.
        pumpMessages();
        g_messages.clear();
    }

    // A window with the recording procedure and a caption of its own.
    zeWindowHandle make(int x, int y, int width, int height, zeWindowHandle parent = 0,
                        const std::string& className = "Kelvra2") {
        zesWindowDescription description;
        description.className = className;
        // The caption is new for every window, so that a search by name on a shared display finds
        // this one.
        description.caption = uniqueCaption();
        description.x = x;
        description.y = y;
        description.width = width;
        description.height = height;
        // The probe reads this value back from the screen as #000014.
        description.background = 0x000014;
        description.parent = parent;
        description.procedure = recordingProc;
        return keep(createWindow(description));
    }

    zeWindowHandle keep(zeWindowHandle window) {
        // A failed creation gives 0, which is not stored but still returned for the caller to
        // check.
        if (window) m_windows.push_back(window);
        return window;
    }

    std::string uniqueCaption() {
        // Seeded once in each process from the system, so that test programs sharing a display are
        // unlikely to pick the same captions. Only the latest caption is kept in m_caption.
        static std::mt19937 random(std::random_device{}());
        m_caption = "KelvraWindowTest-" + std::to_string(random());
        return m_caption;
    }

    // Pumps until a recorded message matches, for at most ten seconds.
    const Message* waitFor(const std::function<bool(const Message&)>& match) {
        // Stays null when the time runs out, so callers assert on the result before using it.
        const Message* found = nullptr;
        ZE::test::waitUntil(
            [&] {
                pumpMessages();
                // The search starts at the oldest message on every round, and the first match
                // wins. A message recorded before the call therefore counts, and a test that wants
                // a fresh one clears the list first.
                for (const Message& message : g_messages) {
                    if (match(message)) found = &message;
                    if (found) break;
                }
                return found != nullptr;
            },
            std::chrono::seconds(10));
        return found;
    }

    const Message* waitFor(zeWindowHandle window, unsigned int message) {
        return waitFor([&](const Message& m) { return m.window == window && m.message == message; });
    }

    const Message* waitForKey(zeWindowHandle window, unsigned int message, unsigned int key) {
        return waitFor(
            [&](const Message& m) { return m.window == window && m.message == message && m.wParam == key; });
    }

    // The messages of one kind, in order.
    std::vector<Message> recorded(std::initializer_list<unsigned int> kinds) const {
        // These are copies, so unlike the pointers from the waiting helpers they stay valid when
        // the list is cleared.
        std::vector<Message> out;
        for (const Message& message : g_messages) {
            for (unsigned int kind : kinds) {
                if (message.message == kind) out.push_back(message);
            }
        }
        return out;
    }

    // Shows the window and waits until it is on the screen.
    void showAndWait(zeWindowHandle window) {
        ASSERT_TRUE(showWindow(window));
        // The first erase message is taken as the sign that the window is up. Without this wait, a
        // pointer move or a screen read could come before there is anything to hit or see. A
        // failed assertion leaves only this helper, not the calling test.
        ASSERT_NE(waitFor(window, ZE_WM_ERASEBKGND), nullptr);
    }

    // Runs an X client and waits for what it sent to arrive.
    void run(const std::string& command) {
        // The command has ended when this returns, but its events still wait in the queue. They
        // are recorded by the next wait or pump.
        auto result = runCommand(command);
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }

    std::vector<zeWindowHandle> m_windows;
    std::string m_caption;
};

// Runs only inside the probe on the private X server.
class PlatformWindowProbe : public PlatformWindowTest {
protected:
    void SetUp() override {
        // The skip returns at once, so the base set-up is not reached outside the probe.
        if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "run by PlatformWindowPrivateServer on its own X server";
        PlatformWindowTest::SetUp();
    }
};

int geometryValue(const std::string& text, const std::string& label) {
    std::smatch match;
    // Finds the label, a colon and a number that may be negative. Upper and lower case count, so
    // "Width" does not match the "Border width" line of xwininfo. A missing label gives -99999,
    // which no expected value equals, so the comparison fails instead of the conversion throwing.
    if (!std::regex_search(text, match, std::regex(label + ":\\s*(-?\\d+)"))) return -99999;
    return std::stoi(match[1]);
}

TEST_F(PlatformWindowProbe, AnotherClientSeesTheWindowWithItsClassCaptionPlaceAndColour) {
    zeWindowHandle window = make(240, 212, 800, 600);
    ASSERT_NE(window, 0u);
    showAndWait(window);

    auto info = runCommand("xwininfo -name " + shellQuote(m_caption));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(geometryValue(info.output, "Absolute upper-left X"), 240);
    EXPECT_EQ(geometryValue(info.output, "Absolute upper-left Y"), 212);
    EXPECT_EQ(geometryValue(info.output, "Width"), 800);
    EXPECT_EQ(geometryValue(info.output, "Height"), 600);
    auto classHint = runCommand("xprop -id " + std::to_string(window) + " WM_CLASS");
    // WM_CLASS holds two strings, an instance name and a class name, and the layer puts the class
    // name in both.
    EXPECT_NE(classHint.output.find("\"Kelvra2\", \"Kelvra2\""), std::string::npos) << classHint.output;
    auto protocols = runCommand("xprop -id " + std::to_string(window) + " WM_PROTOCOLS");
    // Listing this protocol tells other clients that they may ask the window to close by a message
    // instead of cutting its connection.
    EXPECT_NE(protocols.output.find("WM_DELETE_WINDOW"), std::string::npos) << protocols.output;

    // The background colour as ImageMagick reads it back from the screen.
    auto pixel = runCommand("import -window " + std::to_string(window) + " -crop 1x1+400+300 -depth 8 txt:-");
    ASSERT_EQ(pixel.exitCode, 0) << pixel.output;
    // The pixel at 400, 300 is the middle of the 800 x 600 window, well away from any edge.
    EXPECT_NE(pixel.output.find("#000014"), std::string::npos) << pixel.output;

    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(getClientRect(window, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({240, 212, 800, 600}));
    // No window manager under the test display: no frame.
    ASSERT_TRUE(getWindowRect(window, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({240, 212, 800, 600}));
}

TEST_F(PlatformWindowTest, CaptionIsSetAsUtf8) {
    zeWindowHandle window = make(0, 0, 100, 100);
    ASSERT_NE(window, 0u);
    // The bytes spell an accented e twice, two bytes each, and a dash of three bytes, so a
    // conversion to one byte per character would show.
    const std::string caption = "Kelvra \xC3\xA9t\xC3\xA9 \xE2\x80\x93 ok";
    ASSERT_TRUE(setWindowCaption(window, caption));
    pumpMessages();
    // xprop prints the bytes of a UTF-8 property in a UTF-8 locale.
    auto name = runCommand("LC_ALL=C.UTF-8 xprop -id " + std::to_string(window) + " -notype _NET_WM_NAME");
    EXPECT_NE(name.output.find("\"" + caption + "\""), std::string::npos) << name.output;
    auto wmName = runCommand("LC_ALL=C.UTF-8 xprop -id " + std::to_string(window) + " -notype WM_NAME");
    // Only the plain ASCII start is compared for this older property, which leaves open how it
    // holds the other characters.
    EXPECT_NE(wmName.output.find("Kelvra "), std::string::npos) << wmName.output;
}

TEST_F(PlatformWindowTest, CtrlOFromAnotherClientGivesKeyMessagesWithScanCodeAndControlHeld) {
    zeWindowHandle window = make(0, 0, 200, 200);
    ASSERT_NE(window, 0u);
    // With --window the tool sends events straight to this window, so neither focus nor pointer
    // matters and the test can share its display.
    run("xdotool key --window " + std::to_string(window) + " ctrl+o");

    const Message* down = waitForKey(window, ZE_WM_KEYDOWN, 'O');
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(scanCode(*down), 0x18u);
    EXPECT_FALSE(extended(*down));
    EXPECT_EQ(down->lParam & 0xFFFF, 1);           // repeat count
    // Bit 30 says that the key was down before, bit 31 that it is being released. A first press
    // has neither and a release has both, which reads as 3.
    EXPECT_EQ((down->lParam >> 30) & 3, 0);        // newly pressed
    // A held left Control marks two entries, the general one and the left-hand one.
    EXPECT_TRUE(down->keys[ZE_VK_CONTROL] & 0x80);
    EXPECT_TRUE(down->keys[ZE_VK_LCONTROL] & 0x80);
    EXPECT_TRUE(down->keys[int{'O'}] & 0x80);
    EXPECT_FALSE(down->keys[ZE_VK_MENU] & 0x80);

    const Message* up = waitForKey(window, ZE_WM_KEYUP, 'O');
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(scanCode(*up), 0x18u);
    EXPECT_EQ((up->lParam >> 30) & 3, 3);  // was down, released
    EXPECT_FALSE(up->keys[int{'O'}] & 0x80);
    // The live table is read further down, so both releases must have been handled by then.
    ASSERT_NE(waitForKey(window, ZE_WM_KEYUP, ZE_VK_CONTROL), nullptr);

    // This press came before the O, but it is still in the list and the search starts from the
    // front.
    const Message* control = waitForKey(window, ZE_WM_KEYDOWN, ZE_VK_CONTROL);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(scanCode(*control), 0x1Du);
    unsigned char keys[256];
    // Unlike the copies in the records, this is the state now, when nothing may be left held.
    getKeyboardState(keys);
    EXPECT_FALSE(keys[ZE_VK_CONTROL] & 0x80);
    EXPECT_FALSE(keys[int{'O'}] & 0x80);
}

TEST_F(PlatformWindowTest, KeysMapToVirtualKeysScanCodesAndSystemMessages) {
    struct Case {
        const char* keys;
        unsigned int message;
        unsigned int virtualKey;
        unsigned int scanCode;
        bool extended;
    };
    // Some rows differ only in the extended flag: Return and KP_Enter share a virtual key and scan
    // code, and so do Up and KP_Up, where the arrow is the extended one. Right Control is also
    // told by the flag, but right Shift has a scan code of its own, 0x36. F10 is a system key even
    // without Alt.
    const Case cases[] = {
        {"Escape", ZE_WM_KEYDOWN, ZE_VK_ESCAPE, 0x01, false},
        {"Return", ZE_WM_KEYDOWN, ZE_VK_RETURN, 0x1C, false},
        {"KP_Enter", ZE_WM_KEYDOWN, ZE_VK_RETURN, 0x1C, true},
        {"Up", ZE_WM_KEYDOWN, ZE_VK_UP, 0x48, true},
        {"KP_Up", ZE_WM_KEYDOWN, ZE_VK_UP, 0x48, false},
        {"Delete", ZE_WM_KEYDOWN, ZE_VK_DELETE, 0x53, true},
        {"F1", ZE_WM_KEYDOWN, ZE_VK_F1, 0x3B, false},
        {"F11", ZE_WM_KEYDOWN, ZE_VK_F11, 0x57, false},
        {"5", ZE_WM_KEYDOWN, '5', 0x06, false},
        {"space", ZE_WM_KEYDOWN, ZE_VK_SPACE, 0x39, false},
        {"minus", ZE_WM_KEYDOWN, ZE_VK_OEM_MINUS, 0x0C, false},
        {"Control_R", ZE_WM_KEYDOWN, ZE_VK_CONTROL, 0x1D, true},
        {"Shift_R", ZE_WM_KEYDOWN, ZE_VK_SHIFT, 0x36, false},
        {"alt+Return", ZE_WM_SYSKEYDOWN, ZE_VK_RETURN, 0x1C, false},
        {"alt+F4", ZE_WM_SYSKEYDOWN, ZE_VK_F4, 0x3E, false},
        {"Alt_L", ZE_WM_SYSKEYDOWN, ZE_VK_MENU, 0x38, false},
        {"F10", ZE_WM_SYSKEYDOWN, ZE_VK_F10, 0x44, false},
        // Control with Alt stays an ordinary key, as the reload shortcut needs.
        {"ctrl+alt+r", ZE_WM_KEYDOWN, 'R', 0x13, false},
    };
    zeWindowHandle window = make(0, 0, 200, 200);
    ASSERT_NE(window, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        g_messages.clear();
        run("xdotool key --window " + std::to_string(window) + " " + c.keys);
        // Either kind of press ends the wait, so a key reported as the wrong kind fails in the
        // comparison below instead of after ten seconds without a match.
        const Message* down = waitFor([&](const Message& m) {
            return m.wParam == c.virtualKey && (m.message == ZE_WM_KEYDOWN || m.message == ZE_WM_SYSKEYDOWN);
        });
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->message, c.message);
        EXPECT_EQ(scanCode(*down), c.scanCode);
        EXPECT_EQ(extended(*down), c.extended);
        // "alt+F4" contains the lower-case word, but "Alt_L" does not and is caught by its virtual
        // key. For ctrl+alt+r the result is true although the message is an ordinary key press.
        const bool alt = std::string(c.keys).find("alt") != std::string::npos || c.virtualKey == ZE_VK_MENU;
        // Bit 29 tells that Alt is down. It is separate from the kind of message: F10 is a system
        // key with the bit clear, ctrl+alt+r an ordinary key with it set.
        EXPECT_EQ((down->lParam >> 29) & 1, alt ? 1 : 0);
        // xdotool lets the modifiers go first: the key's release may be an ordinary one.
        ASSERT_NE(waitFor([&](const Message& m) {
                      return m.wParam == c.virtualKey && (m.message == ZE_WM_KEYUP || m.message == ZE_WM_SYSKEYUP);
                  }),
                  nullptr);
    }
    // A key pressed again before its release (auto-repeat) says it was down.
    g_messages.clear();
    const std::string id = std::to_string(window);
    // Two presses with no release between them imitate a key held long enough to repeat.
    run("xdotool keydown --window " + id + " a keydown --window " + id + " a keyup --window " + id + " a");
    ASSERT_NE(waitForKey(window, ZE_WM_KEYUP, 'A'), nullptr);
    auto presses = recorded({ZE_WM_KEYDOWN});
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ((presses[0].lParam >> 30) & 1, 0);
    EXPECT_EQ((presses[1].lParam >> 30) & 1, 1);

    // The right-hand keys set their own entries besides the generic one.
    g_messages.clear();
    // Only the press is sent, so the key stays held until the release further down, which keeps
    // Control from seeming held in later tests.
    run("xdotool keydown --window " + id + " Control_R");
    const Message* right = waitForKey(window, ZE_WM_KEYDOWN, ZE_VK_CONTROL);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(right->keys[ZE_VK_RCONTROL] & 0x80);
    EXPECT_FALSE(right->keys[ZE_VK_LCONTROL] & 0x80);
    run("xdotool keyup --window " + id + " Control_R");
    ASSERT_NE(waitForKey(window, ZE_WM_KEYUP, ZE_VK_CONTROL), nullptr);
}

TEST_F(PlatformWindowTest, NumericPadGivesDigitsUnderNumLock) {
    zeWindowHandle window = make(0, 0, 200, 200);
    ASSERT_NE(window, 0u);
    // xdotool sends KP_7 with the Num Lock modifier, KP_Home without it (same key).
    run("xdotool key --window " + std::to_string(window) + " KP_7");
    // The same physical key gives the digit 7 here and Home further down, with scan code 0x47 both
    // times.
    const Message* digit = waitForKey(window, ZE_WM_KEYDOWN, ZE_VK_NUMPAD0 + 7);
    ASSERT_NE(digit, nullptr);
    EXPECT_EQ(scanCode(*digit), 0x47u);
    // 0x80 is the held bit and 0x01 the toggle bit. For keypad digits the toggle bit follows Num
    // Lock: it is set here, and clear in the Home message below, which arrives without the lock.
    EXPECT_EQ(digit->keys[ZE_VK_NUMPAD0 + 7], 0x81);  // down and toggled
    EXPECT_EQ(digit->keys[ZE_VK_NUMLOCK] & 1, 1);
    g_messages.clear();
    run("xdotool key --window " + std::to_string(window) + " KP_Home");
    const Message* home = waitForKey(window, ZE_WM_KEYDOWN, ZE_VK_HOME);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(scanCode(*home), 0x47u);
    EXPECT_EQ(home->keys[ZE_VK_NUMPAD0 + 7] & 1, 0);

    // Num Lock going off while the key is held: its release still names the key
    // of its press, which leaves nothing held.
    g_messages.clear();
    const std::string id = std::to_string(window);
    // The press arrives as the digit and the release as Home. If the release were reported as
    // Home, the entry of the digit would keep its held bit for good.
    run("xdotool keydown --window " + id + " KP_7 keyup --window " + id + " KP_Home");
    const Message* release = waitFor(window, ZE_WM_KEYUP);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->wParam, ZE_VK_NUMPAD0 + 7);
    EXPECT_EQ(release->keys[ZE_VK_NUMPAD0 + 7] & 0x80, 0);
    EXPECT_EQ(release->keys[ZE_VK_HOME] & 0x80, 0);
}

// Keys typed over a window of another client inside ours (the renderer's
// window) reach our window's procedure, as they reach a parent window there.
TEST_F(PlatformWindowProbe, KeysOverAForeignChildWindowReachOurWindow) {
    zeWindowHandle window = make(0, 0, 300, 200);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    // The helper gets our window's number, puts a child of its own inside it and prints the
    // child's number.
    FILE* helper = popen((tool("x11_foreign_child") + " " + std::to_string(window)).c_str(), "r");
    ASSERT_NE(helper, nullptr);
    char line[64] = {};
    // Reading the line blocks until the helper has written it, so the child exists before any
    // event is aimed at it.
    ASSERT_NE(std::fgets(line, sizeof line, helper), nullptr);
    const std::string child = std::to_string(std::strtoul(line, nullptr, 10));
    // A line that is not a number converts to 0, which is no window.
    ASSERT_NE(child, "0");

    // Real key events (XTEST) with the pointer over the child; events sent to a
    // window by XSendEvent do not propagate.
    run("xdotool mousemove --sync --window " + child + " 10 10 windowfocus --sync " + std::to_string(window) +
        " key ctrl+o");
    const Message* down = waitForKey(window, ZE_WM_KEYDOWN, 'O');
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(scanCode(*down), 0x18u);
    EXPECT_TRUE(down->keys[ZE_VK_CONTROL] & 0x80);

    // A click over the child too, at the child's coordinates (the child is at 0, 0).
    g_messages.clear();
    run("xdotool mousemove --window " + child + " 30 20 click 1");
    const Message* click = waitFor(window, ZE_WM_LBUTTONUP);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->lParam, point(30, 20));

    // This must come before pclose, which waits for the helper to end. The helper lives as long as
    // its child, so the other order would wait forever.
    destroyWindow(window);
    EXPECT_EQ(pclose(helper), 0);  // the helper ends when its child goes with our window
}

TEST_F(PlatformWindowProbe, ClicksGiveButtonMessagesWithPositionAndDoubleClicks) {
    zeWindowHandle window = make(20, 30, 300, 200);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    const std::string id = std::to_string(window);
    run("xdotool mousemove --window " + id + " 100 50 click 1");
    ASSERT_NE(waitFor(window, ZE_WM_LBUTTONUP), nullptr);
    auto buttons = recorded({ZE_WM_LBUTTONDOWN, ZE_WM_LBUTTONUP, ZE_WM_LBUTTONDBLCLK});
    // Exactly two messages: a single click must not bring a double click with it.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].message, ZE_WM_LBUTTONDOWN);
    EXPECT_EQ(buttons[0].lParam, point(100, 50));
    // The press counts its own button among those held, while the release below no longer does and
    // carries 0.
    EXPECT_EQ(buttons[0].wParam, ZE_MK_LBUTTON);
    EXPECT_EQ(buttons[1].message, ZE_WM_LBUTTONUP);
    EXPECT_EQ(buttons[1].lParam, point(100, 50));
    EXPECT_EQ(buttons[1].wParam, 0u);

    // Two quick clicks of the right button: the second one is a double click.
    g_messages.clear();
    run("xdotool click --repeat 2 --delay 50 3");
    // The condition ignores the message it is handed and counts releases, so the wait ends when
    // both clicks are complete and not at the first one.
    ASSERT_TRUE(waitFor([&](const Message&) {
        return recorded({ZE_WM_RBUTTONUP}).size() == 2;
    }));
    std::vector<unsigned int> kinds;
    for (const Message& m : recorded({ZE_WM_RBUTTONDOWN, ZE_WM_RBUTTONUP, ZE_WM_RBUTTONDBLCLK})) {
        kinds.push_back(m.message);
    }
    // The double click takes the place of the second press and is not added to it, so two clicks
    // still make four messages.
    EXPECT_EQ(kinds, std::vector<unsigned int>({ZE_WM_RBUTTONDOWN, ZE_WM_RBUTTONUP, ZE_WM_RBUTTONDBLCLK,
                                                 ZE_WM_RBUTTONUP}));

    // The wheel: a notch away from the user, at the screen position.
    g_messages.clear();
    // X reports wheel turns as button presses, and button 4 is a turn away from the user.
    run("xdotool click 4");
    const Message* wheel = waitFor(window, ZE_WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    // The amount is the upper half of wParam and has a sign, so it is read as 16 bits signed. One
    // notch is 120.
    EXPECT_EQ(static_cast<std::int16_t>(wheel->wParam >> 16), 120);
    // Wheel messages carry screen positions, unlike button messages. The pointer still rests at
    // 100, 50 in a window placed at 20, 30, which makes 120, 80 on the screen.
    EXPECT_EQ(wheel->lParam, point(20 + 100, 30 + 50));

    // A window without double clicks gets a second DOWN instead.
    zesWindowDescription description;
    description.className = "Kelvra2";
    description.caption = uniqueCaption();
    description.x = 400;
    description.y = 30;
    description.width = 100;
    description.height = 100;
    description.procedure = recordingProc;
    description.doubleClicks = false;
    zeWindowHandle plain = keep(createWindow(description));
    ASSERT_NE(plain, 0u);
    showAndWait(plain);
    g_messages.clear();
    run("xdotool mousemove --window " + std::to_string(plain) + " 10 10 click --repeat 2 --delay 50 1");
    ASSERT_TRUE(waitFor([&](const Message&) { return recorded({ZE_WM_LBUTTONUP}).size() == 2; }));
    kinds.clear();
    for (const Message& m : recorded({ZE_WM_LBUTTONDOWN, ZE_WM_LBUTTONUP, ZE_WM_LBUTTONDBLCLK})) {
        // The first window is still open, so this also shows that it received none of these
        // clicks.
        EXPECT_EQ(m.window, plain);
        kinds.push_back(m.message);
    }
    EXPECT_EQ(kinds, std::vector<unsigned int>({ZE_WM_LBUTTONDOWN, ZE_WM_LBUTTONUP, ZE_WM_LBUTTONDOWN,
                                                 ZE_WM_LBUTTONUP}));
}

TEST_F(PlatformWindowTest, DeleteRequestOfAnotherClientClosesAndDestroysTheWindow) {
    zeWindowHandle window = make(0, 0, 200, 200);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    // The helper sends the close request a window manager would send for its close button.
    run(tool("send_wm_delete") + " " + std::to_string(window));
    ASSERT_NE(waitFor(window, ZE_WM_CLOSE), nullptr);
    // The recording procedure hands WM_CLOSE to the default one, which destroys.
    ASSERT_NE(waitFor(window, ZE_WM_DESTROY), nullptr);
    EXPECT_FALSE(isWindow(window));
    // The window must be gone from the X server too, not just from the layer's own records:
    // xwininfo fails for a number it cannot find.
    EXPECT_NE(runCommand("xwininfo -id " + std::to_string(window)).exitCode, 0);
}

TEST_F(PlatformWindowTest, PlacingTheWindowGivesSizeAndMoveMessages) {
    zeWindowHandle window = make(10, 10, 200, 150);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    // The last argument asks for the move as well as the new size.
    ASSERT_TRUE(placeWindow(window, 100, 80, 640, 480, true));
    const Message* size = waitFor(window, ZE_WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->lParam, point(640, 480));
    const Message* move = waitFor(window, ZE_WM_MOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->lParam, point(100, 80));
    auto info = runCommand("xwininfo -id " + std::to_string(window));
    EXPECT_EQ(geometryValue(info.output, "Absolute upper-left X"), 100);
    EXPECT_EQ(geometryValue(info.output, "Width"), 640);

    // Resizing only: no move message, the place stays.
    g_messages.clear();
    // With the last argument false the position 0, 0 is ignored, and the window stays at 100, 80
    // as the rectangle below confirms.
    ASSERT_TRUE(placeWindow(window, 0, 0, 320, 240, false));
    size = waitFor(window, ZE_WM_SIZE);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->lParam, point(320, 240));
    EXPECT_TRUE(recorded({ZE_WM_MOVE}).empty());
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(getClientRect(window, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({100, 80, 320, 240}));

    // A width of zero is refused, and so is a number that belongs to no window of this program.
    EXPECT_FALSE(placeWindow(window, 0, 0, 0, 240, false));
    EXPECT_FALSE(placeWindow(window + 12345, 0, 0, 10, 10, false));
}

// A window manager tells the frame around a window in _NET_FRAME_EXTENTS
// (left, right, top, bottom); xprop sets it here as one would.
TEST_F(PlatformWindowTest, WindowRectIncludesTheFrameTheWindowManagerReports) {
    zeWindowHandle window = make(300, 200, 400, 300);
    ASSERT_NE(window, 0u);
    run("xprop -id " + std::to_string(window) + " -f _NET_FRAME_EXTENTS 32c -set _NET_FRAME_EXTENTS 4,6,24,8");
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(getWindowRect(window, x, y, width, height));
    // The frame widens the rectangle on all sides: 300 - 4 = 296, 200 - 24 = 176, 400 + 4 + 6 =
    // 410 and 300 + 24 + 8 = 332. The client rectangle below leaves it out.
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({296, 176, 410, 332}));
    ASSERT_TRUE(getClientRect(window, x, y, width, height));
    EXPECT_EQ(std::vector<int>({x, y, width, height}), std::vector<int>({300, 200, 400, 300}));
    EXPECT_FALSE(getWindowRect(window + 777, x, y, width, height));
}

TEST_F(PlatformWindowTest, MessagesPostedFromAnotherThreadArriveInOrderAtTheNextPump) {
    zeWindowHandle window = make(0, 0, 50, 50);
    ASSERT_NE(window, 0u);
    // Uses up whatever the creation itself caused, so that the list starts empty.
    pumpMessages();
    g_messages.clear();
    std::thread poster([&] {
        // Each message carries its index twice, once as it is and once as a negative number: index
        // 5 goes out as 5 and -6. A lost sign or a changed order would show.
        for (unsigned int i = 0; i < 200; ++i) ASSERT_TRUE(postMessage(window, ZE_WM_USER + 1, i, -1 - int(i)));
    });
    // After the join all 200 messages are queued and the other thread is gone, so the list is read
    // by one thread alone.
    poster.join();
    EXPECT_TRUE(recorded({ZE_WM_USER + 1}).empty());  // nothing before the pump
    pumpMessages();
    auto posted = recorded({ZE_WM_USER + 1});
    ASSERT_EQ(posted.size(), 200u);
    for (unsigned int i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].wParam, i);
        EXPECT_EQ(posted[i].lParam, -1 - static_cast<std::intptr_t>(i));
    }

    // Messages for a window destroyed before the pump are dropped.
    ASSERT_TRUE(postMessage(window, ZE_WM_USER, 200, 200));
    destroyWindow(window);
    // Destroying the window records a destroy message of its own. Clearing after it leaves the
    // list empty unless the pump delivers the message posted above.
    g_messages.clear();
    pumpMessages();
    EXPECT_TRUE(g_messages.empty());
    EXPECT_FALSE(postMessage(window, ZE_WM_USER, 200, 200));
}

TEST_F(PlatformWindowTest, ProceduresAreReplacedCalledAndDefaulted) {
    zesWindowDescription description;
    description.className = "Kelvra2";
    description.caption = uniqueCaption();
    zeWindowHandle window = keep(createWindow(description));
    ASSERT_NE(window, 0u);
    // No procedure was named in the description, so the window starts with the default one.
    EXPECT_EQ(getWindowProc(window), &defaultWindowProc);
    EXPECT_EQ(sendMessage(window, ZE_WM_USER, 1, 2), 0);

    // Setting a procedure returns the one it replaces, which lets a caller chain to it or put it
    // back.
    EXPECT_EQ(setWindowProc(window, answeringProc), &defaultWindowProc);
    EXPECT_EQ(getWindowProc(window), &answeringProc);
    EXPECT_EQ(sendMessage(window, ZE_WM_USER, 1, 2), ZE_WM_USER + 3);
    // The function given is called directly, whatever procedure the window has. A null one answers
    // 0.
    EXPECT_EQ(callWindowProc(answeringProc, window, 10, 20, 30), 60);
    EXPECT_EQ(callWindowProc(nullptr, window, ZE_WM_USER, 1, 2), 0);
    // From here on, messages that go through the window are recorded.
    EXPECT_EQ(setWindowProc(window, recordingProc), &answeringProc);

    // Unknown windows.
    EXPECT_EQ(setWindowProc(window + 777, answeringProc), nullptr);
    EXPECT_EQ(getWindowProc(window + 777), nullptr);
    EXPECT_EQ(sendMessage(window + 777, ZE_WM_USER, 1, 2), 0);
    EXPECT_FALSE(isWindow(window + 777));
    EXPECT_FALSE(showWindow(window + 777));
    std::string className;
    EXPECT_FALSE(getWindowClassName(window + 777, className));

    // The default procedure destroys on WM_CLOSE only.
    EXPECT_EQ(defaultWindowProc(window, ZE_WM_SIZE, 0, 0), 0);
    EXPECT_TRUE(isWindow(window));
    // This call goes past the recording procedure, so the close itself is not recorded. The
    // destroy it causes goes through the window's own procedure, which is why the list ends up
    // with exactly one entry.
    EXPECT_EQ(defaultWindowProc(window, ZE_WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(isWindow(window));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].message, ZE_WM_DESTROY);
}

TEST_F(PlatformWindowTest, ChildWindowsAreEnumeratedAndDestroyedWithTheirParent) {
    zeWindowHandle parent = make(0, 0, 400, 300);
    ASSERT_NE(parent, 0u);
    zeWindowHandle first = make(0, 0, 100, 100, parent, "KelvraPluginWindow");
    zeWindowHandle grandchild = make(10, 10, 20, 20, first, "Inner");
    zeWindowHandle second = make(200, 0, 100, 100, parent, "KelvraSplash");
    ASSERT_NE(first, 0u);
    ASSERT_NE(grandchild, 0u);
    ASSERT_NE(second, 0u);

    // The 42 is there to prove that the result replaces the old contents and is not added to them.
    std::vector<zeWindowHandle> children{42};
    enumerateChildWindows(parent, children);
    // Each child is followed by its own children before the next sibling, so the grandchild stands
    // between the two.
    EXPECT_EQ(children, std::vector<zeWindowHandle>({first, grandchild, second}));
    enumerateChildWindows(second, children);
    EXPECT_TRUE(children.empty());
    std::string className;
    ASSERT_TRUE(getWindowClassName(first, className));
    EXPECT_EQ(className, "KelvraPluginWindow");
    ASSERT_TRUE(getWindowClassName(parent, className));
    EXPECT_EQ(className, "Kelvra2");

    // A child created by another client is seen by the X server inside ours.
    auto tree = runCommand("xwininfo -children -id " + std::to_string(parent));
    // The X server counts direct children, so the grandchild is not among the two.
    EXPECT_NE(tree.output.find("2 children"), std::string::npos) << tree.output;

    pumpMessages();
    g_messages.clear();
    // The destroy messages are sent during this call, so the list can be read without another
    // pump.
    destroyWindow(parent);
    std::vector<zeWindowHandle> destroyed;
    for (const Message& m : recorded({ZE_WM_DESTROY})) destroyed.push_back(m.window);
    // The parent is told first, then its descendants in the order in which they are enumerated.
    EXPECT_EQ(destroyed, std::vector<zeWindowHandle>({parent, first, grandchild, second}));
    for (zeWindowHandle window : {parent, first, grandchild, second}) EXPECT_FALSE(isWindow(window));
}

TEST_F(PlatformWindowTest, InvalidatingAsksForOneRepaint) {
    zeWindowHandle window = make(0, 0, 50, 50);
    ASSERT_NE(window, 0u);
    // Drains what the creation left behind, which could otherwise hide or double the repaint being
    // counted.
    pumpMessages();
    g_messages.clear();
    invalidateWindow(window);
    invalidateWindow(window);
    // Two requests before one pump merge into a single erase, and the pump after it finds nothing
    // left to repaint.
    pumpMessages();
    EXPECT_EQ(recorded({ZE_WM_ERASEBKGND}).size(), 1u);
    pumpMessages();
    EXPECT_EQ(recorded({ZE_WM_ERASEBKGND}).size(), 1u);
}

TEST_F(PlatformWindowProbe, FocusMakesTheProgramActiveAndInactive) {
    zeWindowHandle window = make(600, 0, 100, 100);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    run("xdotool windowfocus --sync " + std::to_string(window));
    const Message* active = waitFor(window, ZE_WM_ACTIVATEAPP);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->wParam, 1u);
    // Needed because the next wait is for the same message: the activation still in the list would
    // match it at once.
    g_messages.clear();
    // The focus goes to the root window.
    run("xdotool windowfocus $(xwininfo -root | awk '/Window id/ {print $4}')");
    const Message* inactive = waitFor(window, ZE_WM_ACTIVATEAPP);
    ASSERT_NE(inactive, nullptr);
    EXPECT_EQ(inactive->wParam, 0u);
}

// On a real keyboard (XTEST) the server keeps the lock state; the table follows it.
TEST_F(PlatformWindowProbe, LockKeysToggleTheKeyboardState) {
    zeWindowHandle window = make(0, 0, 100, 100);
    ASSERT_NE(window, 0u);
    showAndWait(window);
    const std::string id = std::to_string(window);
    // The keys below are typed without naming a window, so they go to whichever window has the
    // focus.
    run("xdotool mousemove --sync --window " + id + " 10 10 windowfocus --sync " + id);
    struct Step {
        const char* lockKey;
        unsigned int virtualKey;
        unsigned char toggled;
    };
    // Each lock key is pressed twice, on and off again, so the next key starts from a state with
    // both locks off.
    const Step steps[] = {{"Num_Lock", ZE_VK_NUMLOCK, 1}, {"Num_Lock", ZE_VK_NUMLOCK, 0},
                          {"Caps_Lock", ZE_VK_CAPITAL, 1}, {"Caps_Lock", ZE_VK_CAPITAL, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.lockKey) + " to " + std::to_string(step.toggled));
        g_messages.clear();
        // The letter follows the lock key so that its record shows the table after the change.
        run(std::string("xdotool key ") + step.lockKey + " x");
        const Message* letter = waitForKey(window, ZE_WM_KEYDOWN, 'X');
        ASSERT_NE(letter, nullptr);
        // The whole byte is compared, so the lock key must also be up again: held, it would carry
        // 0x80 as well.
        EXPECT_EQ(letter->keys[step.virtualKey], step.toggled);
        if (step.virtualKey == ZE_VK_NUMLOCK) {
            // No keypad key was pressed here, yet the toggle bit of the digit 7 changes along with
            // Num Lock.
            EXPECT_EQ(letter->keys[ZE_VK_NUMPAD0 + 7], step.toggled);
        }
    }
}

TEST_F(PlatformWindowTest, BadSizesAndParentsMakeNoWindow) {
    zesWindowDescription description;
    description.className = "Kelvra2";
    description.width = 0;
    EXPECT_EQ(keep(createWindow(description)), 0u);
    // The width is made valid so that the parent is the only thing left to refuse.
    description.width = 10;
    description.parent = 0x7fffff;  // not a window of this display
    EXPECT_EQ(keep(createWindow(description)), 0u);
}

TEST(PlatformWindowPrivateServer, PointerFocusAndScreenProbesPass) {
    if (std::getenv(kProbeVariable)) GTEST_SKIP() << "inside the probe";
    if (!ZE::test::haveCommands("xvfb-run xdotool")) GTEST_SKIP() << "xvfb-run or xdotool missing";
    // Runs this same program again, with the variable set for that command alone and a filter that
    // picks the probe tests.
    const std::string probe = std::string(kProbeVariable) + "=1 " + shellQuote(ZE::test::selfPath()) +
                              " --gtest_filter=PlatformWindowProbe.*";
    auto result = ZE::test::runOnPrivateXServer(probe);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Skipped tests do not make the exit code fail, so a probe that did nothing has to be found in
    // its output.
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
    // This number must follow the count of PlatformWindowProbe tests, so adding or removing one
    // means changing it here.
    EXPECT_NE(result.output.find("[  PASSED  ] 5 tests"), std::string::npos) << result.output;
}

}  // namespace

namespace {

// The adapter's reading of the messages its pump delivers, and the host notes'
// numbers, which hosts speak.
TEST(WindowEvents, MessagesDecodeIntoEvents) {
    using Kind = zeWindowEventKind;
    // The rows pair a raw message with the event it must become. In 0xC01E0001 the repeat count is
    // 1, the scan code 0x1E and the top two bits mark a release. The kind follows the message and
    // not the Alt bit: the F4 row is a system key without bit 29. A y of 65535 stays 65535, so
    // positions are read without a sign.
    struct Case {
        unsigned int message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        Kind kind;
        zeKey key;
        int scanCode;
        zeMouseButton button;
        int x, y;
    } cases[] = {
        {ZE_WM_CLOSE, 0, 0, Kind::Close, zeKey::Other, 0, zeMouseButton::NoButton, 0, 0},
        {ZE_WM_DESTROY, 0, 0, Kind::Destroy, zeKey::Other, 0, zeMouseButton::NoButton, 0, 0},
        {ZE_WM_KEYDOWN, ZE_VK_F11, 1 | (0x57 << 16), Kind::KeyDown, zeKey::F11, 0x57, zeMouseButton::NoButton, 0, 0},
        {ZE_WM_KEYDOWN, ZE_VK_ESCAPE, 1 | (0x01 << 16), Kind::KeyDown, zeKey::Escape, 1, zeMouseButton::NoButton, 0, 0},
        {ZE_WM_KEYUP, 'A', static_cast<std::intptr_t>(0xC01E0001u), Kind::KeyUp, zeKey::Other, 0x1E,
         zeMouseButton::NoButton, 0, 0},
        {ZE_WM_SYSKEYDOWN, ZE_VK_RETURN, 1 | (0x1C << 16) | (1 << 29), Kind::SystemKeyDown, zeKey::Return, 0x1C,
         zeMouseButton::NoButton, 0, 0},
        {ZE_WM_SYSKEYDOWN, ZE_VK_F4, 1 | (0x3E << 16), Kind::SystemKeyDown, zeKey::F4, 0x3E, zeMouseButton::NoButton, 0,
         0},
        {ZE_WM_LBUTTONDOWN, ZE_MK_LBUTTON, point(3, 4), Kind::ButtonDown, zeKey::Other, 0, zeMouseButton::Left, 3, 4},
        {ZE_WM_RBUTTONUP, 0, point(799, 599), Kind::ButtonUp, zeKey::Other, 0, zeMouseButton::Right, 799, 599},
        {ZE_WM_MBUTTONDBLCLK, 0, point(0, 65535), Kind::ButtonDoubleClick, zeKey::Other, 0, zeMouseButton::Middle, 0,
         65535},
        {ZE_WM_USER + 3, 0, 0, Kind::Other, zeKey::Other, 0, zeMouseButton::NoButton, 0, 0},
        {0x7FFF, 0, 0, Kind::Other, zeKey::Other, 0, zeMouseButton::NoButton, 0, 0},
    };
    for (const Case& c : cases) {
        const zesWindowEvent event = decodeWindowMessage(c.message, c.wParam, c.lParam);
        EXPECT_EQ(event.kind, c.kind) << std::hex << c.message;
        EXPECT_EQ(event.key, c.key) << std::hex << c.message;
        EXPECT_EQ(event.scanCode, c.scanCode) << std::hex << c.message;
        EXPECT_EQ(event.button, c.button) << std::hex << c.message;
        EXPECT_EQ(event.x, c.x) << std::hex << c.message;
        EXPECT_EQ(event.y, c.y) << std::hex << c.message;
    }
    EXPECT_TRUE(decodeWindowMessage(ZE_WM_ACTIVATEAPP, 1, 0).active);
    EXPECT_FALSE(decodeWindowMessage(ZE_WM_ACTIVATEAPP, 0, 0).active);
    // Only the low 16 bits name the command; the 0x10000 above them must be dropped.
    EXPECT_EQ(decodeWindowMessage(ZE_WM_COMMAND, 0x10000 | 10001, 0).command, 10001u);
    for (unsigned int host : {0u + ZE_WM_USER, ZE_WM_USER + 1, ZE_WM_USER + 2, ZE_WM_USER + 200}) {
        EXPECT_EQ(decodeWindowMessage(host, 50, 0).kind, Kind::HostMessage) << host;
        // Two things have to match before an answer is due: the message is ZE_WM_USER itself and
        // its wParam is 50. The same message with 51 expects none.
        EXPECT_EQ(decodeWindowMessage(host, 50, 0).waitsForAnswer, host == ZE_WM_USER) << host;
        EXPECT_FALSE(decodeWindowMessage(host, 51, 0).waitsForAnswer) << host;
    }
}

std::vector<std::pair<std::uintptr_t, std::intptr_t>> g_notes;

// Records ZE_WM_USER alone, so a note sent under another message number would be missing from the
// list. The 9 is an arbitrary answer that can be recognised in the caller.
std::intptr_t noteProc(zeWindowHandle, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == ZE_WM_USER) g_notes.emplace_back(wParam, lParam);
    return 9;
}

TEST(WindowEvents, HostNotesKeepTheirNumbers) {
    g_notes.clear();
    // The procedure's answer must come back unchanged through the call.
    EXPECT_EQ(callWithHostNote(noteProc, 0, zeHostNote::PlayerReady), 9);
    callWithHostNote(noteProc, 0, zeHostNote::CloseRequested);
    callWithHostNote(noteProc, 0, zeHostNote::CursorShown);
    callWithHostNote(noteProc, 0, zeHostNote::CursorHidden);
    // Three of the four notes have 200 as their first number, so the second one tells them apart:
    // 200 for ready, 350 for the cursor shown, 300 for hidden.
    const std::vector<std::pair<std::uintptr_t, std::intptr_t>> expected = {{200, 200},
                                                                            {100, 100},
                                                                            {200, 350},
                                                                            {200, 300}};
    EXPECT_EQ(g_notes, expected);
}

}  // namespace
