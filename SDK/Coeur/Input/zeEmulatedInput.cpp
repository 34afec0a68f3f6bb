/*
 * Plays queued records into an input device as if they had been read from hardware. Each
 * device-specific update clears the previous events, records the queue in order and empties it. A
 * record for an unknown control is skipped, while a full event buffer ends the loop, so the order
 * of what was recorded has no gaps from later records.
 */
#include "Coeur/Input/zeEmulatedInput.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Input/zeJoystick.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Input/zeMickey.h"

namespace ZE {

zecEmulatedInputDeviceController::~zecEmulatedInputDeviceController() = default;

// A refused acquire also clears the flag left by an earlier successful one.
int zecEmulatedInputDeviceController::acquire() {
    m_acquired = !m_refused;
    return m_refused ? ZE_FAILED : 0;
}

// The flag drops even while refused; only the answer differs.
int zecEmulatedInputDeviceController::unacquire() {
    m_acquired = false;
    return m_refused ? ZE_FAILED : 0;
}

int zecEmulatedInputDeviceController::update() { return ZE_UNAVAILABLE; }

zecEmulatedKeyboardController::zecEmulatedKeyboardController(zecKeyboard& keyboard)
    : zecEmulatedInputDeviceController(keyboard), m_keyboard(keyboard) {}

int zecEmulatedKeyboardController::update() {
    m_device.clearEvents();
    m_keyboard.m_emulatedKeys.clear();
    for (const Record& record : m_records) {
        zecInputControl* control = m_device.findControlById(record.control);
        if (control == nullptr) continue;
        if (!m_device.recordEvent(*control, zesInputValue::ofBool(record.pressed))) break;
        // Releases are entered as well as presses, and a key code repeated within one update keeps
        // the control of its last record.
        m_keyboard.m_emulatedKeys[record.keyCode] = record.control;
    }
    m_records.clear();
    return 0;
}

zecEmulatedMouseController::zecEmulatedMouseController(zecMickey& mouse)
    : zecEmulatedInputDeviceController(mouse), m_mouse(mouse) {}

int zecEmulatedMouseController::update() {
    m_device.clearEvents();
    m_mouse.startUpdate();
    int motion[2] = {0, 0};
    for (const Record& record : m_records) {
        zecInputControl* control = m_device.findControlById(record.control);
        if (control == nullptr) continue;
        // Controls up to kWheel carry motions, which add up. Records of 5 and -2 on control 0
        // leave two events, 5 and -2, and add 3 to both the control's value and m_x.
        if (record.control <= zecMickey::kWheel) {
            if (!m_device.recordEvent(*control, zesInputValue::ofInt(record.value), true)) break;
            if (record.control < zecMickey::kWheel) motion[record.control] += record.value;
        } else {
            // Only the low byte counts: 0x80 is pressed, 0x100 is not.
            const bool pressed = (record.value & 0xff) != 0;
            if (!m_device.recordEvent(*control, zesInputValue::ofBool(pressed))) break;
            if (pressed) m_mouse.notePress(record.control);
        }
    }
    m_records.clear();
    // The position runs on from update to update without limits, and includes only motions that
    // found room in the event buffer.
    m_x += motion[0];
    m_y += motion[1];
    return 0;
}

zecEmulatedJoystickController::zecEmulatedJoystickController(zecJoystick& joystick)
    : zecEmulatedInputDeviceController(joystick) {}

int zecEmulatedJoystickController::update() {
    m_device.clearEvents();
    for (const Record& record : m_records) {
        zecInputControl* control = m_device.findControlById(record.control);
        if (control == nullptr) continue;
        // Below kFirstButton the value replaces the control's previous one instead of being added
        // as mouse motions are.
        const zesInputValue value = record.control >= zecJoystick::kFirstButton
                                        ? zesInputValue::ofBool((record.value & 0xff) != 0)
                                        : zesInputValue::ofInt(record.value);
        if (!m_device.recordEvent(*control, value)) break;
    }
    m_records.clear();
    return 0;
}

}  // namespace ZE
