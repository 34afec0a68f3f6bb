// Devices switched to emulated input: queued records become their events in
// the hardware form, at most a buffer's worth per update, and the hardware is
// no longer read.

#include <gtest/gtest.h>

#include <functional>

#include "Coeur/Input/zeEmulatedInput.h"
#include "Coeur/Input/zeJoystick.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Input/zeMickey.h"
#include "zeFakeInputSource.h"

namespace ZE {
namespace {

// The fake hardware queue and the emulated queue are both filled before the same update, so the
// answers afterwards show which one was read. A control keeps the value of its last record, while
// the pressed and released questions look at the events of that one update.
TEST(EmulatedKeyboard, RecordsReplaceTheHardwareAndFillTheKeyMap) {
    test::FakeSourceData data;
    zecKeyboard keyboard{test::fakeOpener(data)};
    ASSERT_EQ(0, keyboard.initialize());
    // The qualified call bypasses the override, so the base version itself runs and answers -3.
    EXPECT_EQ(-3, static_cast<zecInputDevice&>(keyboard).zecInputDevice::update());  // the base handles nothing
    keyboard.enableEmulation();
    auto* controller = dynamic_cast<zecEmulatedKeyboardController*>(keyboard.getEmulationController());
    ASSERT_NE(nullptr, controller);
    keyboard.enableEmulation();
    EXPECT_EQ(controller, keyboard.getEmulationController());  // made once

    EXPECT_EQ(0, keyboard.acquire());
    EXPECT_TRUE(controller->isAcquired());
    data.acquired = true;
    data.queued = {{57, 1}};  // the hardware is not read
    // Control 30 receives the events; 16 is the number that finds the same records when the key is
    // asked for with true. A press and a release in one update make two events and leave the key
    // up.
    controller->pushKey(30, 16, true);
    controller->pushKey(30, 16, false);
    ASSERT_EQ(0, keyboard.update());
    EXPECT_EQ(2, keyboard.getEventCount());
    EXPECT_EQ(2, keyboard.findControlById(30)->getEventCount());
    EXPECT_FALSE(keyboard.isKeyDown(false, 30));
    EXPECT_TRUE(keyboard.wasKeyPressed(true, 16));  // through the emulated key map
    EXPECT_TRUE(keyboard.wasKeyReleased(true, 16));
    // Key 57 was queued in the fake source alone, so finding it down would mean the hardware had
    // still been read.
    EXPECT_FALSE(keyboard.isKeyDown(false, 57));
    ASSERT_EQ(0, keyboard.update());
    EXPECT_FALSE(keyboard.wasKeyPressed(true, 16));  // no record this update: not in the map

    // Refusal does more than fail the call: the controller acquired above no longer counts as
    // acquired, and unacquire fails too.
    controller->setRefused(true);
    EXPECT_EQ(-1, keyboard.acquire());
    EXPECT_FALSE(controller->isAcquired());
    EXPECT_EQ(-1, keyboard.unacquire());
}

TEST(EmulatedMouse, RecordsMoveTheAccumulatedCursorAndStopAtTheBuffer) {
    // There is no opener and no call to initialize, so the updates below succeed on the emulation
    // controller alone.
    zecMickey mouse{nullptr};
    mouse.enableEmulation();
    auto* controller = dynamic_cast<zecEmulatedMouseController*>(mouse.getEmulationController());
    ASSERT_NE(nullptr, controller);
    controller->pushRecord(0, 5);
    controller->pushRecord(0, -2);
    controller->pushRecord(1, 3);
    ASSERT_EQ(0, mouse.update());
    EXPECT_EQ(3, mouse.getXDisplacement());
    EXPECT_EQ(3, mouse.getYDisplacement());
    // The cursor starts at (0, 0) and adds the axis records: 5 - 2 = 3 across and 3 down.
    int x = 0, y = 0;
    ASSERT_EQ(0, mouse.getCursorPosition(0, false, x, y));
    EXPECT_EQ(3, x);
    EXPECT_EQ(3, y);

    // Even turns press and odd turns release. The 64th record has i = 63, a release, so the button
    // ends up although the update held 32 presses.
    for (int i = 0; i < 70; ++i) controller->pushRecord(3, i % 2 == 0 ? 0x101 : 0);
    ASSERT_EQ(0, mouse.update());
    EXPECT_EQ(64, mouse.getEventCount());
    EXPECT_FALSE(mouse.isButtonDown(3));  // 0x101: the low byte is 1, pressed
    EXPECT_TRUE(mouse.wasButtonPressed(3));
    EXPECT_TRUE(mouse.wasButtonDblClicked(3));
    ASSERT_EQ(0, mouse.update());  // the six left over went with the queue
    EXPECT_EQ(0, mouse.getEventCount());
    EXPECT_EQ(0, mouse.getXDisplacement());
}

TEST(EmulatedJoystick, RecordsOfControlsItHasBecomeTypedEvents) {
    zePlatform::zesJoystickLayout layout;
    // The axes run from -1 to 1 here, yet the record of -500 below is read back as -500: emulated
    // records carry values already in the device's scale and are not scaled by the layout.
    layout.axes = {{0, 0, -1, 1}, {1, 1, -1, 1}};
    layout.buttons = {0x130, 0x131};
    test::FakeSourceData data;
    zecJoystick joystick(6, "Joystick 0", std::make_unique<test::FakeInputSource>(data), layout);
    ASSERT_EQ(0, joystick.initialize());
    joystick.enableEmulation();
    auto* controller = dynamic_cast<zecEmulatedJoystickController*>(joystick.getEmulationController());
    ASSERT_NE(nullptr, controller);
    controller->pushRecord(0, -500);
    controller->pushRecord(2, 900);  // no Z axis: no event
    // Button 1 was never down, but its release still counts as an event. With the X axis and the
    // press of control 12 that makes three; the Z record adds none.
    controller->pushRecord(13, 0x100);  // low byte 0: released
    controller->pushRecord(12, 1);
    ASSERT_EQ(0, joystick.update());
    EXPECT_EQ(3, joystick.getEventCount());
    EXPECT_EQ(-500, joystick.getXAxis());
    EXPECT_EQ(0, joystick.getZAxis());
    // Button questions count from 0 while controls are numbered from 12, so button 0 is control 12
    // and button 1 is control 13.
    EXPECT_TRUE(joystick.isButtonDown(0));
    EXPECT_TRUE(joystick.wasButtonReleased(1));
    EXPECT_EQ(ZE_INPUT_BOOL, joystick.findControlById(12)->getKind());
}

TEST(EmulatedDevices, RecordsBeyondTheBufferAreDroppedWithTheQueue) {
    test::FakeSourceData keyData, joystickData;
    zecKeyboard keyboard{test::fakeOpener(keyData)};
    ASSERT_EQ(0, keyboard.initialize());
    zecMickey mouse{nullptr};
    zePlatform::zesJoystickLayout layout;
    layout.buttons = {0x130};
    zecJoystick joystick(6, "Joystick 0", std::make_unique<test::FakeInputSource>(joystickData), layout);
    ASSERT_EQ(0, joystick.initialize());
    keyboard.enableEmulation();
    mouse.enableEmulation();
    joystick.enableEmulation();
    auto* keys = dynamic_cast<zecEmulatedKeyboardController*>(keyboard.getEmulationController());
    auto* pointer = dynamic_cast<zecEmulatedMouseController*>(mouse.getEmulationController());
    auto* stick = dynamic_cast<zecEmulatedJoystickController*>(joystick.getEmulationController());
    ASSERT_TRUE(keys && pointer && stick);
    // One table drives three devices with different push calls; each entry names the control whose
    // events and value are checked, and its lambda hides the record form. The lambdas capture by
    // reference, so the controllers must outlive the table.
    const struct {
        const char* name;
        zecInputDevice& device;
        int control;
        std::function<void(bool)> push;
    } cases[] = {
        {"keyboard", keyboard, 30, [&](bool pressed) { keys->pushKey(30, 30, pressed); }},
        {"mouse", mouse, 3, [&](bool pressed) { pointer->pushRecord(3, pressed ? 1 : 0); }},
        {"joystick", joystick, 12, [&](bool pressed) { stick->pushRecord(12, pressed ? 1 : 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 alternating records end on a release; the six dropped ones are presses.
        for (int i = 0; i < 70; ++i) c.push(i >= 64 || i % 2 == 0);
        ASSERT_EQ(0, c.device.update());
        EXPECT_EQ(64, c.device.getEventCount());
        // The value must come from the 64th record, a release. Had one of the six later presses
        // been applied, the control would read true.
        const zecInputControl* control = c.device.findControlById(c.control);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(64, control->getEventCount());
        EXPECT_FALSE(control->getValue().asBool());
        // A second update without new records tells dropping from postponing: leftovers kept in
        // the queue would appear here as six events and a pressed control.
        ASSERT_EQ(0, c.device.update());
        EXPECT_EQ(0, c.device.getEventCount());
        EXPECT_FALSE(control->getValue().asBool());
    }
}

}  // namespace
}  // namespace ZE
