/*
 * Keeps the motion of three axes and the state of eight buttons, and finds double clicks by
 * counting updates between presses. Each update zeroes the axes and ages the counters before the
 * source is read, so motion belongs to one update only while button values last. Presses pass
 * through notePress as they are recorded. The cursor position is not built from the axes: it comes
 * from the platform, or from the emulation controller when there is one.
 */
#include "Coeur/Input/zeMickey.h"

#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Input/zeEmulatedInput.h"

namespace ZE {

namespace {
// Indexed by control identifier, 0 to kLastButton.
const char* const kControlNames[] = {"X Axis", "Y Axis", "Mouse Wheel", "Left Button", "Right Button",
                                     "Middle Button", "Button 4", "Button 5", "Button 6", "Button 7", "Button 8"};
}  // namespace

zecMickey::zecMickey(zeInputSourceOpener open)
    : zecSourcedInputDevice(ZE_INPUT_MOUSE, "System Mouse", std::move(open)) {
    for (int id = 0; id <= kLastButton; ++id) {
        const bool axis = id < kFirstButton;
        addControl(id, kControlNames[id], axis ? ZE_INPUT_INT : ZE_INPUT_BOOL, axis ? 32 : 8);
    }
    // A counter of -1 means that no first press is waiting for a second.
    for (int& counter : m_counters) counter = -1;
}

zecMickey::~zecMickey() = default;

int zecMickey::initialize() { return openSource() ? ZE_OK : ZE_FAILED; }

void zecMickey::enableEmulation() {
    zecInputDevice::enableEmulation([](zecInputDevice& device) -> std::unique_ptr<zecEmulatedInputDeviceController> {
        return std::make_unique<zecEmulatedMouseController>(static_cast<zecMickey&>(device));
    });
}

void zecMickey::startUpdate() {
    // The constructor added these controls, so the lookup finds them. Without the reset an update
    // with no motion would repeat the last one.
    for (int id = 0; id <= kWheel; ++id) setValue(*findControlById(id), zesInputValue::ofInt(0));
    // With the threshold at 30, a press sets its counter to 0 and the 30th update after it makes
    // it 30, still in time for a double click; the 31st ends the wait.
    for (int& counter : m_counters)
        if (counter >= 0 && ++counter > m_threshold) counter = -1;
    for (bool& flag : m_doubleClicks) flag = false;
}

// Takes a button control, 3 to 10, as the index is not checked. A second press clears the wait as
// it sets the flag, so a third starts a new pair instead of giving another double click. Two
// presses in one update count as a pair too.
void zecMickey::notePress(int button) {
    const int index = button - kFirstButton;
    if (m_counters[index] < 0) {
        m_counters[index] = 0;
    } else {
        m_doubleClicks[index] = true;
        m_counters[index] = -1;
    }
}

int zecMickey::update() {
    const int handled = zecInputDevice::update();
    if (handled != ZE_UNAVAILABLE) return handled;
    clearEvents();
    // Must come before the presses are noted: it clears the double-click flags they set.
    startUpdate();
    const int read = readSource();
    // The axes are already 0 here, so a failed read reports no motion.
    if (read < 0) return read;
    for (const zePlatform::zesInputItem& item : readItems()) {
        zecInputControl* control = findControlById(item.control);
        if (control == nullptr) continue;
        if (item.control <= kWheel) {
            recordEvent(*control, zesInputValue::ofInt(item.value), true);
        } else {
            recordEvent(*control, zesInputValue::ofBool(item.value != 0));
            if (item.value != 0) notePress(item.control);
        }
    }
    // Restores the values only. Presses among the lost items never reached notePress, so they
    // start or complete no double click.
    if (read == zePlatform::ZE_INPUT_READ_OVERFLOW) {
        ZE_LOG_WARNING("%s", poolText("WARN_MOUEVENTLOST"));
        std::vector<zePlatform::zesInputItem> state;
        if (!source()->readState(state)) return ZE_FAILED;
        for (const zePlatform::zesInputItem& entry : state)
            if (zecInputControl* control = findControlById(entry.control))
                setValue(*control, entry.control <= kWheel ? zesInputValue::ofInt(entry.value)
                                                           : zesInputValue::ofBool(entry.value != 0));
    }
    return 0;
}

int zecMickey::axis(int id) const { return findControlById(id)->getValue().asInt(); }
int zecMickey::getXDisplacement() const { return axis(0); }
int zecMickey::getYDisplacement() const { return axis(1); }
int zecMickey::getWheelDelta() const { return axis(kWheel); }

bool zecMickey::isButtonDown(int button) const {
    // The range test comes first, so an axis or an unknown number is never looked up.
    return button >= kFirstButton && button <= kLastButton && findControlById(button)->getValue().asBool();
}

bool zecMickey::wasButtonPressed(int button) const {
    return button >= kFirstButton && button <= kLastButton && findControlById(button)->hasEvent(true);
}

bool zecMickey::wasButtonReleased(int button) const {
    return button >= kFirstButton && button <= kLastButton && findControlById(button)->hasEvent(false);
}

bool zecMickey::wasButtonDblClicked(int button) const {
    return button >= kFirstButton && button <= kLastButton && m_doubleClicks[button - kFirstButton];
}

int zecMickey::getCursorPosition(zePlatform::zeWindowHandle window, bool clientArea, int& x, int& y) const {
    // Only the player's own windows are asked about.
    if (window != 0 && !zePlatform::isWindow(window)) return ZE_SYSCALL_FAILED;
    if (!hasController()) return zePlatform::getCursorPosition(window, clientArea, x, y) ? 0 : ZE_SYSCALL_FAILED;
    // The emulated cursor is a screen position too.
    const auto* controller = static_cast<const zecEmulatedMouseController*>(getEmulationController());
    // Screen coordinates first, which screenToWindow then converts in place. Window 0 keeps them
    // as they are.
    x = controller->getX();
    y = controller->getY();
    return window == 0 || zePlatform::screenToWindow(window, clientArea, x, y) ? 0 : ZE_SYSCALL_FAILED;
}

}  // namespace ZE
