// The input classes used from Lua chunks on the player's window: the manager,
// devices and controls with their misuse texts, keys and the mouse driven by
// xdotool's XTEST events (also typed text and clicks as ordered events, on an X
// server of their own), a game controller fed through the event-device reader,
// and the sensors and touch screen this platform never has.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <lua.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Input/zeJoystick.h"
#include "moxLuaWindowTest.h"
#include "src/moxContext.h"
#include "support/zeTestXServer.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;

// The expected text is a std::string so that messages built by failure() can stand beside plain
// literals.
struct Case {
    const char* chunk;
    std::string expected;
};

class LuaInputTest : public test::LuaWindowTest {
protected:
    void SetUp() override {
        LuaWindowTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function. Without
        // this check the lines below would go on to use a world that may not be there.
        if (HasFatalFailure() || IsSkipped()) return;
        ZE::test::defineLuaFormat(L);
        input = world->context()->getInputManager();
        ASSERT_NE(nullptr, input);
    }
    void run(const std::vector<Case>& cases) {
        // EXPECT lets the remaining cases run after a mismatch, and the chunk is printed to tell
        // them apart. Globals set by one chunk stay visible to the next.
        for (const Case& c : cases) EXPECT_EQ(c.expected, ZE::test::runChunk(L, c.chunk)) << c.chunk;
    }
    // Updates the manager from Lua until the chunk answers true (at most ten seconds).
    bool updateUntil(const std::string& chunk) {
        // Each attempt makes one update and then asks the chunk in the same run, so answers that
        // hold for a single update, such as wasKeyPressed, are seen. Polling stops at the update
        // that satisfied the chunk, so a following run() still reads that update's events. The
        // chunk has to return true itself; any other result counts as not yet.
        return ZE::test::waitUntil(
            [&] { return ZE::test::runChunk(L, "getInputManager():update() " + chunk) == "true"; },
            std::chrono::seconds(10));
    }
    bool xdotool(const std::string& arguments) {
        // The arguments are pasted into a command line, so callers must quote any text that
        // contains spaces.
        return ZE::test::runCommand("xdotool " + arguments).exitCode == 0;
    }
    ZE::zecInputManager* input = nullptr;
};

// Needs no input from outside: it uses only the devices that exist anyway and bindings that are
// empty. Device 0 is the mouse and device 1 the keyboard. Wrapping a device in the wrong class,
// such as Keyboard around the mouse, gives a null binding and no error, whereas an argument that
// is not a device at all raises one.
TEST_F(LuaInputTest, ClassesAnswerAndNameTheirMisuse) {
    // A control is found by name, by index or by a numeric string, so 'Left Button', 3 and '3' all
    // lead to the same one, and an unknown control is a null binding. Valid event indices end at
    // the count minus one, so asking for the count itself gives -8 and nils. The null caller is
    // checked before the arguments, as Compass():getHeading(1) shows. The extra parentheses around
    // one getCursorPosition call keep only its first result, the status 0; the unknown id 12345
    // gives -2 with zero coordinates.
    run({
        {"return getInputManager():getDevice(ZEINPUT_MOUSEDEVICE):getName()", "System Mouse"},
        {"return getInputManager():getDevice(ZEINPUT_KEYBOARDDEVICE):getControlsNumber()", "256"},
        {"return getInputManager():getDevice(ZEINPUT_GPSDEVICE):isNull()", "true"},
        {"return getInputManager():getDeviceCount() >= 2", "true"},
        {"return getInputManager():update()", "0"},
        {"return InputDevice():isNull()", "true"},
        {"InputDevice():getName()", failure("Null caller in InputDevice:getName")},
        {"InputManager()", failure("Call to InputManager:InputManager (constructor), use getInputManager instead")},
        {"getInputManager(1)", failure("Invalid parameter number in getInputManager")},
        {"getInputManager():getDevice()", failure("Invalid parameter number in InputManager:getDevice")},
        {"InputDevice(1)", failure("Invalid parameter type in InputDevice:InputDevice (constructor)")},
        {"InputDevice(1, 2)", failure("Invalid parameter number in InputDevice:InputDevice (constructor)")},
        {"InputDevice(getInputManager())", failure("Invalid binder type in InputDevice:InputDevice (constructor)")},
        {"return InputDevice(Mouse(getInputManager():getDevice(0))):getId()", "0"},
        {"local m = getInputManager():getDevice(0) return m:getControl('Left Button'):getId() == m:getControl(3):getId()",
         "true"},
        {"return getInputManager():getDevice(0):getControl('3'):getName()", "Left Button"},
        {"return getInputManager():getDevice(0):getControl('Nothing'):isNull()", "true"},
        {"return getInputManager():getDevice(0):getControl(99):isNull()", "true"},
        {"getInputManager():getDevice(0):getControl({})", failure("Invalid parameter type in InputDevice:getControl")},
        {"return type(getInputManager():getDevice(0):getControl(0):getValue())", "number"},
        {"return type(getInputManager():getDevice(0):getControl(3):getValue())", "boolean"},
        {"return getInputManager():getDevice(0):getControl(3):getType()", "0"},
        {"return getInputManager():getDevice(0):getControl(3):getOwner():getName()", "System Mouse"},
        {"local d = getInputManager():getDevice(0) local a, b, c = d:getEvent(d:getEventsNumber()) "
         "return tostring(a) .. ' ' .. tostring(b) .. ' ' .. tostring(c)",
         "-8 nil nil"},
        {"local c = getInputManager():getDevice(0):getControl(3) local a, b = c:getEvent(c:getEventsCount()) "
         "return tostring(a) .. ' ' .. tostring(b)",
         "-8 nil"},
        {"InputControl():isNull(1)", failure("Invalid parameter number in InputDevice:isNull")},
        {"InputControl():getOwner()", failure("Null caller in InputControl:getOwner")},
        {"InputControl(getInputManager():getDevice(0))",
         failure("Invalid binder type in InputControl:InputControl (constructor)")},
        {"return Mouse(getInputManager():getDevice(0)):isButtonDown(ZEMOUSE_XAXIS)", "false"},
        {"return Keyboard(getInputManager():getDevice(0)):isNull()", "true"},
        {"Keyboard(getInputManager():getDevice(1)):isKeyDown(30, 1)",
         failure("Invalid parameter type in Keyboard:isKeyDown")},
        {"Keyboard(getInputManager():getDevice(1)):isKeyDown()",
         failure("Invalid parameter number in Keyboard:isKeyDown")},
        {"return Keyboard(getInputManager():getDevice(1)):convertKeyCodeToVirtualKey(210)", "0"},
        {"return Keyboard(getInputManager():getDevice(1)):convertKeyCodeToVirtualKey(ZEKEYBOARD_A)", "30"},
        {"Keyboard():getName()", failure("Null caller in InputDevice:getName")},
        {"Keyboard(1)", failure("Invalid parameter type in Keyboard:Keyboard (constructor)")},
        {"Mouse():getCursorPosition()", failure("Null caller in Mouse:getCursorPosition")},
        {"Mouse(getInputManager():getDevice(0)):getCursorPosition(1, true, 3)",
         failure("Invalid parameter number in Mouse:getCursorPosition")},
        {"Mouse(getInputManager():getDevice(0)):getCursorPosition('x')",
         failure("Invalid parameter type in Mouse:getCursorPosition")},
        {"return (Mouse(getInputManager():getDevice(0)):getCursorPosition())", "0"},
        {"return fmt(Mouse(getInputManager():getDevice(0)):getCursorPosition(12345, true))", "-2 0 0"},
        {"Mouse():setDblClickThreshold(3)", failure("Null caller in Mouse:setDblClickThreshold")},
        {"return Joystick(getInputManager():getDevice(0)):isNull()", "true"},
        {"Joystick():getZAxis()", failure("Null caller in Joystick:getZAxis")},
        {"return TouchScreen(getInputManager():getDevice(ZEINPUT_TOUCHSCREENDEVICE)):isNull()", "true"},
        {"return TouchScreen(getInputManager():getDevice(ZEINPUT_MOUSEDEVICE)):isNull()", "true"},
        {"TouchScreen():getTouches()", failure("Null caller in TouchScreen:getTouches")},
        {"return Gps(getInputManager():getDevice(ZEINPUT_GPSDEVICE)):isNull()", "true"},
        {"Gps():getLatitude()", failure("Null caller in Gps:getLatitude")},
        {"Gps():acquire()", failure("Null caller in GPS:acquire")},
        {"Gps():unacquire()", failure("Null caller in GPS:unacquire")},
        {"Gps(1, 2)", failure("Invalid parameter number in Gps:Gps (constructor)")},
        {"Compass():getHeading(1)", failure("Null caller in Compass:getHeading")},
        {"Compass(true)", failure("Invalid parameter type in Compass:Compass (constructor)")},
        {"Accelerometer(1)", failure("Invalid parameter type in Accelerometer (constructor)")},
        {"Accelerometer(getInputManager())", failure("Invalid binder type in Accelerometer (constructor)")},
        {"Accelerometer():getSensorAccelerationX()", failure("Null caller in Accelerometer:getSensorAccelerationX")},
        {"return Accelerometer(getInputManager():getDevice(ZEINPUT_ACCELEROMETERDEVICE)):isNull()", "true"},
        {"return isGPSDeviceAvailable() or isCompassDeviceAvailable() or isAccelerometerDeviceAvailable() or "
         "isTouchScreenDeviceAvailable()",
         "false"},
    });
}

TEST_F(LuaInputTest, KeysAndTheMouseReachScripts) {
    if (ZE::test::runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
    // kb and ms are left as globals because the chunks that follow use them.
    run({{"kb = Keyboard(getInputManager():getDevice(ZEINPUT_KEYBOARDDEVICE)) "
          "ms = Mouse(getInputManager():getDevice(ZEINPUT_MOUSEDEVICE)) return kb:isNull() or ms:isNull()",
          "false"}});
    ASSERT_TRUE(updateUntil("return true"));  // acquired
    // Press and release are sent separately so that the key is still held while isKeyDown is
    // asked.
    ASSERT_TRUE(xdotool("keydown space"));
    ASSERT_TRUE(updateUntil("return kb:wasKeyPressed(ZEKEYBOARD_SPACE)"));
    // These read the update that reported the press: event 0 has status 0, the id 57 of the space
    // key and the value true for down.
    run({{"return kb:isKeyDown(ZEKEYBOARD_SPACE) and kb:isKeyDown(ZEKEYBOARD_SPACE, true)", "true"},
         {"local a, b, c = kb:getEvent(0) return fmt(a, b) .. ' ' .. tostring(c)", "0 57 true"}});
    ASSERT_TRUE(xdotool("keyup space"));
    ASSERT_TRUE(updateUntil("return kb:wasKeyReleased(ZEKEYBOARD_SPACE)"));
    run({{"return kb:isKeyDown(ZEKEYBOARD_SPACE)", "false"}});

    ASSERT_TRUE(xdotool("mousemove_relative 9 4"));
    ASSERT_TRUE(updateUntil("return ms:getXDisplacement() ~= 0"));
    // Both axes are read from the update that ended the wait, so the nine steps across and four
    // down have to arrive together.
    run({{"return fmt(ms:getXDisplacement(), ms:getYDisplacement())", "9 4"}});
    // In X11 the wheel is reported as buttons, with 4 for a step up, and that step reaches the
    // script as a delta of 120.
    ASSERT_TRUE(xdotool("click 4"));
    ASSERT_TRUE(updateUntil("return ms:getWheelDelta() ~= 0"));
    run({{"return ms:getWheelDelta()", "120"}});
    // The clicks come one millisecond apart so that they count as a double click. The wait asks
    // after every update because the answer may hold for only one.
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 1 1"));
    ASSERT_TRUE(updateUntil("return ms:wasButtonDblClicked(ZEMOUSE_LEFTBUTTON)"));
}

// The keyboard and the mouse read the whole display's raw events: the probes
// that expect exact event lists run on an X server of their own.
const char* kProbeVariable = "KELVRA_LUA_INPUT_PROBE";

// These tests run only when the environment variable is set, which LuaInputPrivateServer does when
// it starts this program again.
class LuaInputProbeTest : public LuaInputTest {
protected:
    void SetUp() override {
        // Both skips come before the base SetUp, so a normal run does not create a window for this
        // fixture.
        if (!std::getenv(kProbeVariable)) GTEST_SKIP() << "run by LuaInputPrivateServer on its own X server";
        if (ZE::test::runCommand("command -v xdotool").exitCode != 0) GTEST_SKIP() << "needs xdotool";
        LuaInputTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        const std::string window = std::to_string(world->window());
        // The window is mapped and given the focus first, with --sync waiting for each, and then
        // the pointer is put at 100, 100 in the window's own coordinates.
        ASSERT_TRUE(xdotool("windowmap --sync " + window + " windowfocus --sync " + window + " mousemove --window " +
                            window + " 100 100"));
        // Every update appends the events of the device as "control=value" and
        // ors the probe's answer into `flag`.
        run({{"kb = Keyboard(getInputManager():getDevice(ZEINPUT_KEYBOARDDEVICE)) "
              "ms = Mouse(getInputManager():getDevice(ZEINPUT_MOUSEDEVICE)) "
              "function collect(device, count, probe) "
              "  getInputManager():update() "
              "  for i = 0, device:getEventsNumber() - 1 do "
              "    local code, id, value = device:getEvent(i) "
              "    seen[#seen + 1] = id .. '=' .. tostring(value) "
              "  end "
              "  flag = flag or (probe ~= nil and probe()) "
              "  return #seen >= count "
              "end "
              "function quiet() "
              "  getInputManager():update() "
              "  return kb:getEventsNumber() + ms:getEventsNumber() == 0 "
              "end "
              "return kb:isNull() or ms:isNull()",
              "false"}});
        // Acquired, and what the window's mapping and the pointer's move gave is read.
        ASSERT_TRUE(updateUntil("return quiet()"));
    }
};

TEST_F(LuaInputProbeTest, TypedTextAndClicksReachScriptsAsOrderedEvents) {
    // The expected events are ordered pairs of control id and value. Typing 'a 1' gives a press
    // and a release each for 30, 57 and 2. For the capital, shift (42) goes down first and comes
    // up last around z (44). A wheel step is one event with plus or minus 120, with no release.
    // The single click follows the double click and must not be paired with it, hence the flag
    // false. In the move, the bare -- keeps xdotool from reading -6 as an option.
    const struct {
        const char* name;
        const char* xdotool;
        const char* device;
        const char* probe;  // asked after every update; its answers are or-ed
        std::string events;
        bool flag;
    } cases[] = {
        {"typed text", "type --delay 40 'a 1'", "kb", "function() return kb:wasKeyReleased(ZEKEYBOARD_A) end",
         "30=true 30=false 57=true 57=false 2=true 2=false", true},
        {"a capital", "keydown shift+z keyup z keyup shift", "kb",
         "function() return kb:wasKeyPressed(ZEKEYBOARD_LSHIFT) end", "42=true 44=true 44=false 42=false", true},
        {"double click", "click --repeat 2 --delay 1 1", "ms",
         "function() return ms:wasButtonDblClicked(ZEMOUSE_LEFTBUTTON) end", "3=true 3=false 3=true 3=false", true},
        {"single click", "click 1", "ms", "function() return ms:wasButtonDblClicked(ZEMOUSE_LEFTBUTTON) end",
         "3=true 3=false", false},
        {"right and middle clicks", "click 3 click 2", "ms",
         "function() return ms:wasButtonPressed(ZEMOUSE_RIGHTBUTTON) end", "4=true 4=false 5=true 5=false", true},
        {"wheel down", "click 5", "ms", "function() return ms:getWheelDelta() == -120 end", "2=-120", true},
        {"wheel up", "click 4", "ms", "function() return ms:getWheelDelta() == 120 end", "2=120", true},
        {"a move", "mousemove_relative --sync -- -6 5", "ms", "function() return ms:getXDisplacement() == -6 end",
         "0=-6 1=5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case afresh: events from the one before would spoil the list, and a flag left
        // true would hide a probe that never answers true. An assignment returns nothing, hence
        // "nil".
        ASSERT_EQ("nil", ZE::test::runChunk(L, std::string("seen = {} flag = false probe = ") + c.probe));
        ASSERT_TRUE(xdotool(c.xdotool));
        // Each event holds one equals sign, so counting them gives the number to wait for: "3=true
        // 3=false" gives 2.
        const std::size_t count = std::count(c.events.begin(), c.events.end(), '=');
        const std::string collect = std::string("return collect(") + c.device + ", " + std::to_string(count) + ", probe)";
        // waitUntil is used directly because collect already updates. updateUntil would make an
        // update of its own before it, and the events of that one would never reach seen.
        EXPECT_TRUE(ZE::test::waitUntil([&] { return ZE::test::runChunk(L, collect) == "true"; },
                                        std::chrono::seconds(10)));
        // The joined list is compared whole, so a missing, extra or misplaced event fails the
        // case.
        run({{"return table.concat(seen, ' ')", c.events}, {"return tostring(flag)", c.flag ? "true" : "false"}});
        // Drains late events so that they do not count towards the next case. quiet updates once
        // more after the update made by updateUntil, and its answer is about that second one.
        ASSERT_TRUE(updateUntil("return quiet()"));
    }
    // After all cases nothing may be left held down: both the shift key and the left button were
    // released.
    run({{"return tostring(kb:isKeyDown(ZEKEYBOARD_LSHIFT)) .. tostring(ms:isButtonDown(ZEMOUSE_LEFTBUTTON))",
          "falsefalse"}});
}

TEST(LuaInputPrivateServer, ProbesPass) {
    // The variable marks the inner run; skipping there keeps the program from starting itself over
    // and over.
    if (std::getenv(kProbeVariable)) GTEST_SKIP() << "inside the probe";
    if (!ZE::test::haveCommands("xvfb-run xdotool")) GTEST_SKIP() << "xvfb-run or xdotool missing";
    // The variable is set in front of the command, for that process alone, and the filter limits
    // the inner run to the probe fixture. The program's own path is quoted in case it contains
    // spaces.
    const std::string probe = std::string(kProbeVariable) + "=1 " + ZE::test::shellQuote(ZE::test::selfPath()) +
                              " --gtest_filter=LuaInputProbeTest.*";
    const ZE::test::CommandResult result = ZE::test::runOnPrivateXServer(probe);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // A skipped test still ends with exit code 0, so the output is searched as well.
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
    // The expected number is that of the LuaInputProbeTest tests and has to change when one is
    // added.
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

std::string event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    // The first 16 bytes, the time stamp, stay zero. The type goes to offset 16, the code to 18
    // and the value to 20, which fills the 24 bytes.
    char record[24] = {};  // struct input_event on x86-64: time stamp, type, code, value
    std::memcpy(record + 16, &type, 2);
    std::memcpy(record + 18, &code, 2);
    std::memcpy(record + 20, &value, 4);
    // The length is passed explicitly because the record begins with zero bytes; as a C string it
    // would come out empty.
    return std::string(record, sizeof record);
}

TEST_F(LuaInputTest, AGameControllerGivesAxesButtonsAndPointOfView) {
    int fds[2];
    // The pipe stands in for the device file. Non-blocking mode lets a read of the empty pipe
    // return at once, so that an update does not hang, and close-on-exec keeps both ends out of
    // child processes.
    ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
    ZE::zePlatform::zesJoystickLayout layout;
    // Both axes range from -100 to 100. Two axes, one hat and four buttons make the seven controls
    // that the script counts below.
    layout.axes = {{0, 0, -100, 100}, {1, 1, -100, 100}};
    layout.hats = {0};
    layout.buttons = {0x130, 0x131, 0x133, 0x134};
    const int id = ZE::ZE_INPUT_JOYSTICK0 + 7;
    // The read end goes to the stream, so the test itself closes only the write end.
    auto owned = std::make_unique<ZE::zecJoystick>(id, "Joystick 7", ZE::zePlatform::openJoystickStream(fds[0], layout),
                                                   layout);
    // The plain pointer is taken before ownership moves to the input manager; it is needed again
    // to remove the device.
    ZE::zecJoystick* joystick = owned.get();
    ASSERT_EQ(0, joystick->initialize());
    input->addDevice(std::move(owned));
    // At rest the point of view reads -1, not 0, and the Z axis, which the layout lacks, reads 0.
    run({{"js = Joystick(getInputManager():getDevice(ZEINPUT_JOYSTICK0 + 7)) return js:getName()", "Joystick 7"},
         {"return js:getControlsNumber()", "7"},
         {"return fmt(js:getControl('PoV 0'):getValue(), js:getZAxis())", "-1 0"}});
    ASSERT_TRUE(updateUntil("return true"));  // acquired
    // One report with both axes, the hat and a button. The last record is the synchronisation mark
    // that ends a report in the Linux event protocol.
    const std::string bytes = event(3, 0, 50) + event(3, 1, -100) + event(3, 0x10, 1) + event(1, 0x133, 1) +
                              event(0, 0, 0);
    // Five records of 24 bytes make 120, small enough for a pipe to take in one piece, so the
    // reader cannot meet half a report.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fds[1], bytes.data(), bytes.size()));
    ASSERT_TRUE(updateUntil("return js:getEventsNumber() > 0"));
    // Axis values are scaled to plus or minus 1000: 50 of 100 becomes 500 and -100 becomes -1000.
    // The hat pushed to one side reads 9000 through control 8. Code 0x133 is the third entry of
    // the layout's buttons, hence button 2, while index 4 lies past the last of the four and reads
    // false. Event 3 is the fourth record, the button press, reported with control id 14.
    run({{"return fmt(js:getXAxis(), js:getYAxis(), js:getControl(8):getValue())", "500 -1000 9000"},
         {"return tostring(js:isButtonDown(2)) .. tostring(js:wasButtonPressed(2)) .. tostring(js:isButtonDown(4))",
          "truetruefalse"},
         {"local a, b, c = js:getEvent(3) return fmt(a, b) .. ' ' .. tostring(c)", "0 14 true"}});
    // The device is taken out of the manager before the write end closes, so no update reads from
    // a pipe without a writer. The pointer is not used after this.
    input->removeDevice(joystick);
    close(fds[1]);
}

}  // namespace
}  // namespace MOX
