// The process-wide input manager: counted start and shut-down, a manager
// without a window, and the devices of a real window under X, driven by
// xdotool's XTEST events (key presses and releases, motion, wheel, clicks).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Coeur/Input/zeEmulatedInput.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeJoystick.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Input/zeMickey.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "support/zeTestSupport.h"
#include "support/zeTestXServer.h"

namespace ZE {
namespace {

using zePlatform::zeWindowHandle;

TEST(InputManager, IsCountedByItsUsers) {
    ASSERT_EQ(nullptr, zecInputManager::instance());
    EXPECT_EQ(-7, zecInputManager::shutdown());  // nobody started it
    ASSERT_EQ(0, zecInputManager::start());
    zecInputManager* first = zecInputManager::instance();
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(0, zecInputManager::start());
    EXPECT_EQ(first, zecInputManager::instance());
    EXPECT_EQ(0, zecInputManager::shutdown());
    EXPECT_EQ(first, zecInputManager::instance());
    EXPECT_EQ(0, zecInputManager::shutdown());
    EXPECT_EQ(nullptr, zecInputManager::instance());
}

TEST(InputManager, WithoutAWindowHasNoDeviceAndAddsAndRemovesGivenOnes) {
    ASSERT_EQ(0, zecInputManager::start());
    zecInputManager* input = zecInputManager::instance();
    input->setParameters(nullptr, 0);
    EXPECT_EQ(-1, input->initialize());
    EXPECT_EQ(0, input->getDeviceCount());
    for (int id = 0; id < 8; ++id) EXPECT_EQ(nullptr, input->getDevice(id)) << id;

    // A controller fed by a pipe, as the manager would add one it found.
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
    zePlatform::zesJoystickLayout layout;
    layout.buttons = {0x130};
    auto joystick = std::make_unique<zecJoystick>(6, "Joystick 0", zePlatform::openJoystickStream(fds[0], layout),
                                                  layout);
    zecInputDevice* added = joystick.get();
    input->addDevice(std::move(joystick));
    input->addDevice(nullptr);
    EXPECT_EQ(1, input->getDeviceCount());
    EXPECT_EQ(added, input->getDevice(6));
    EXPECT_EQ(0, input->update());  // inactive: untouched
    EXPECT_EQ(added, input->removeDevice(added).get());
    EXPECT_EQ(0, input->getDeviceCount());
    EXPECT_EQ(nullptr, input->removeDevice(added));
    close(fds[1]);
    zecInputManager::shutdown();
}

// The keyboard and the mouse read the whole display's raw events, so the window
// probes run on an X server of their own, where no other test's keys arrive.
const char* kProbeVariable = "KELVRA_INPUT_PROBE";

class InputWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "run by InputPrivateServer on its own X server";
        KELVRA_SKIP_WITHOUT_DISPLAY();
        if (test::runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
        zePlatform::zesWindowDescription description;
        description.className = "Kelvra2";
        description.caption = "KelvraInputTest";
        description.x = 40;
        description.y = 40;
        description.width = 320;
        description.height = 240;
        window = zePlatform::createWindow(description);
        ASSERT_NE(0u, window);
        zePlatform::showWindow(window);
        zePlatform::pumpMessages();
        // (mousemove --sync would wait forever when the pointer is there already.)
        ASSERT_TRUE(xdotool("windowmap --sync %w windowfocus --sync %w mousemove --window %w 100 100"));
        ASSERT_EQ(0, zecInputManager::start());
        input = zecInputManager::instance();
        input->setParameters(nullptr, window);
        ASSERT_EQ(0, input->initialize());
        input->activate();
        keyboard = dynamic_cast<zecKeyboard*>(input->getDevice(ZE_INPUT_KEYBOARD));
        mouse = dynamic_cast<zecMickey*>(input->getDevice(ZE_INPUT_MOUSE));
        ASSERT_NE(nullptr, keyboard);
        ASSERT_NE(nullptr, mouse);
        input->update();  // the first update acquires
    }
    void TearDown() override {
        if (input != nullptr) zecInputManager::shutdown();
        if (window != 0) zePlatform::destroyWindow(window);
        zePlatform::pumpMessages();
    }
    // Runs xdotool with %w standing for the window.
    bool xdotool(std::string arguments) {
        const std::string id = std::to_string(window);
        for (std::size_t at = arguments.find("%w"); at != std::string::npos; at = arguments.find("%w"))
            arguments.replace(at, 2, id);
        return test::runCommand("xdotool " + arguments).exitCode == 0;
    }
    // The events of the updates until `count` have come (at most ten seconds): control and value.
    std::vector<std::pair<int, int>> collect(zecInputDevice* device, std::size_t count) {
        std::vector<std::pair<int, int>> events;
        test::waitUntil(
            [&] {
                input->update();
                for (int i = 0; i < device->getEventCount(); ++i) {
                    int id = -1;
                    zesInputValue value;
                    device->getEvent(i, id, value);
                    events.emplace_back(id, value.kind == ZE_INPUT_BOOL ? value.asBool() : value.asInt());
                }
                return events.size() >= count;
            },
            std::chrono::seconds(10));
        return events;
    }
    // Updates until the device has events (at most five seconds).
    bool updateUntilEvents(zecInputDevice* device) {
        return test::waitUntil(
            [&] {
                input->update();
                return device->getEventCount() > 0;
            },
            std::chrono::seconds(5));
    }
    zeWindowHandle window = 0;
    zecInputManager* input = nullptr;
    zecKeyboard* keyboard = nullptr;
    zecMickey* mouse = nullptr;
};

TEST_F(InputWindowTest, HoldsTheMouseAndTheKeyboardAndNoSensor) {
    EXPECT_EQ(2 + static_cast<int>(zePlatform::enumerateJoysticks().size()), input->getDeviceCount());
    EXPECT_EQ("System Mouse", input->getDevice(0)->getName());
    EXPECT_EQ("System Keyboard", input->getDevice(1)->getName());
    for (int id = 2; id <= 5; ++id) EXPECT_EQ(nullptr, input->getDevice(id)) << id;
}

TEST_F(InputWindowTest, KeysArriveAsTheirKeyCodesInOrder) {
    const struct {
        const char* name;
        int keyCode;
    } cases[] = {{"a", 30},      {"space", 57},  {"Escape", 1},    {"Alt_L", 56},      {"F1", 59},
                 {"r", 19},      {"Right", 205}, {"Insert", 210},  {"KP_Enter", 156},  {"Return", 28},
                 {"Shift_L", 42}, {"Home", 199}, {"KP_Divide", 181}, {"Delete", 211}};
    std::string keys;
    std::vector<std::pair<int, int>> expected;
    for (const auto& c : cases) {
        keys += std::string(" keydown ") + c.name + " keyup " + c.name;
        expected.emplace_back(c.keyCode, 1);
        expected.emplace_back(c.keyCode, 0);
    }
    // A held key: one event however long it is held.
    keys += " keydown b";
    expected.emplace_back(48, 1);
    ASSERT_TRUE(xdotool(keys));
    EXPECT_EQ(expected, collect(keyboard, expected.size()));
    EXPECT_TRUE(keyboard->isKeyDown(false, 48));
    EXPECT_FALSE(keyboard->isKeyDown(false, 30));
    ASSERT_TRUE(xdotool("keyup b"));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{48, 0}}), collect(keyboard, 1));
}

TEST_F(InputWindowTest, ADeactivatedManagerLeavesTheKeyForTheNextActiveUpdate) {
    input->deactivate();
    ASSERT_TRUE(xdotool("key b"));
    for (int i = 0; i < 3; ++i) input->update();
    EXPECT_FALSE(keyboard->wasKeyPressed(false, 48));
    input->activate();
    ASSERT_TRUE(updateUntilEvents(keyboard));
    EXPECT_TRUE(keyboard->wasKeyPressed(false, 48));
}

TEST_F(InputWindowTest, TheMouseReadsMotionWheelAndButtons) {
    ASSERT_TRUE(xdotool("mousemove_relative --sync 7 -3"));
    ASSERT_TRUE(updateUntilEvents(mouse));
    EXPECT_EQ(7, mouse->getXDisplacement());
    EXPECT_EQ(-3, mouse->getYDisplacement());
    int x = 0, y = 0;
    ASSERT_EQ(0, mouse->getCursorPosition(window, true, x, y));
    EXPECT_EQ(107, x);
    EXPECT_EQ(97, y);
    ASSERT_EQ(0, mouse->getCursorPosition(0, false, x, y));
    EXPECT_EQ(147, x);
    EXPECT_EQ(137, y);

    // Buttons 1, 3 and 2 are left, right and middle; 8 and 9 the side buttons; 4 and 5 the wheel.
    ASSERT_TRUE(xdotool("mousedown 1 mouseup 1 mousedown 3 mouseup 3 mousedown 2 mouseup 2 mousedown 8 mouseup 8 "
                        "mousedown 9 mouseup 9 click 4 click 5"));
    const std::vector<std::pair<int, int>> expected = {{3, 1}, {3, 0}, {4, 1}, {4, 0}, {5, 1},   {5, 0},  {6, 1},
                                                       {6, 0}, {7, 1}, {7, 0}, {2, 120}, {2, -120}};
    EXPECT_EQ(expected, collect(mouse, expected.size()));
    EXPECT_FALSE(mouse->isButtonDown(3));

    ASSERT_TRUE(xdotool("click --repeat 2 --delay 1 1"));
    bool doubleClicked = false;
    test::waitUntil(
        [&] {
            input->update();
            return doubleClicked = mouse->wasButtonDblClicked(3);
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(doubleClicked);
}

// More changes than the 64-event buffer, all waiting at one update (xdotool has
// returned, so the server has written them): the first 64 are events and the
// values come from the device state, whatever the size of the X data read.
TEST_F(InputWindowTest, ABurstBeyondTheBufferGivesSixtyFourEventsAndTheStateAfterIt) {
    // 36 strokes of a (72 changes), then b held: b's press is past the 64th event.
    std::string keys = "key --delay 0";
    for (int i = 0; i < 36; ++i) keys += " a";
    ASSERT_TRUE(xdotool(keys + " keydown b"));
    input->update();
    EXPECT_EQ(64, keyboard->getEventCount());
    EXPECT_FALSE(keyboard->wasKeyPressed(false, 48));
    EXPECT_TRUE(keyboard->isKeyDown(false, 48));
    EXPECT_FALSE(keyboard->isKeyDown(false, 30));
    ASSERT_TRUE(xdotool("keyup b"));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{48, 0}}), collect(keyboard, 1));

    // 70 raw motions are more than one 4 KB read of the connection.
    std::string moves;
    for (int i = 0; i < 70; ++i) moves += " mousemove_relative 1 0";
    ASSERT_TRUE(xdotool(moves));
    input->update();
    EXPECT_EQ(64, mouse->getEventCount());
    EXPECT_EQ(70, mouse->getXDisplacement());
    input->update();
    EXPECT_EQ(0, mouse->getEventCount());
}

TEST_F(InputWindowTest, TheEmulatedCursorIsAScreenPositionConvertedForTheWindow) {
    mouse->enableEmulation();
    auto* controller = dynamic_cast<zecEmulatedMouseController*>(mouse->getEmulationController());
    ASSERT_NE(nullptr, controller);
    controller->pushRecord(0, 150);
    controller->pushRecord(1, 130);
    ASSERT_EQ(0, mouse->update());
    int x = 0, y = 0;
    ASSERT_EQ(0, mouse->getCursorPosition(0, false, x, y));
    EXPECT_EQ(150, x);
    EXPECT_EQ(130, y);
    // The window's client area starts at (40, 40).
    ASSERT_EQ(0, mouse->getCursorPosition(window, true, x, y));
    EXPECT_EQ(110, x);
    EXPECT_EQ(90, y);
}

TEST(InputPrivateServer, WindowProbesPass) {
    if (std::getenv(kProbeVariable)) GTEST_SKIP() << "inside the probe";
    if (!test::haveCommands("xvfb-run xdotool")) GTEST_SKIP() << "xvfb-run or xdotool missing";
    const std::string probe = std::string(kProbeVariable) + "=1 " + test::shellQuote(test::selfPath()) +
                              " --gtest_filter=InputWindowTest.*";
    const test::CommandResult result = test::runOnPrivateXServer(probe);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 6 tests"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ZE
