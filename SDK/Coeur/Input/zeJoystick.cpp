/*
 * Turns what a game controller's source delivers into control values and events, and answers axis
 * and button questions from those controls. The controls are created once from the layout, then
 * given their present state. Each update lets the base device answer first, clears the old events,
 * and records the items read. After an overflow the whole state is read again, so the values are
 * right even though some events are gone.
 */
#include "Coeur/Input/zeJoystick.h"

#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeEmulatedInput.h"

namespace ZE {

namespace {

// Indexed by control identifier, so the order must stay that of controls 0 to 11; kFirstButton,
// 12, is the first identifier without a name here.
const char* const kAxisNames[] = {"X Axis",   "Y Axis",   "Z Axis", "Rx Axis", "Ry Axis", "Rz Axis",
                                  "Slider 0", "Slider 1", "PoV 0",  "PoV 1",   "PoV 2",   "PoV 3"};

// Must agree with the types given to addControl: bool from kFirstButton up, int below. Control 12
// with value 128 becomes true, control 8 with value -1 stays the int -1.
zesInputValue valueOf(int control, int value) {
    return control >= zecJoystick::kFirstButton ? zesInputValue::ofBool(value != 0) : zesInputValue::ofInt(value);
}

}  // namespace

zecJoystick::zecJoystick(int id, std::string name, std::unique_ptr<zePlatform::zecInputSource> source,
                         const zePlatform::zesJoystickLayout& layout)
    : zecSourcedInputDevice(id, std::move(name), std::move(source)), m_layout(layout) {}

zecJoystick::~zecJoystick() = default;

int zecJoystick::initialize() {
    if (source() == nullptr) return ZE_FAILED;
    // A repeated initialize keeps the controls it already has and only takes their state again.
    if (getControlCount() == 0) {
        for (int control : m_layout.controls()) {
            if (control < kFirstButton) {
                addControl(control, kAxisNames[control], ZE_INPUT_INT, 32);
            } else {
                std::string name;
                formatString(name, "Button%d", control - kFirstButton);
                addControl(control, name, ZE_INPUT_BOOL, 8);
            }
        }
    }
    takeState();
    return 0;
}

void zecJoystick::takeState() {
    std::vector<zePlatform::zesInputItem> state;
    // A failed read leaves the values as they were.
    if (source() == nullptr || !source()->readState(state)) return;
    for (const zePlatform::zesInputItem& entry : state)
        if (zecInputControl* control = findControlById(entry.control))
            setValue(*control, valueOf(entry.control, entry.value));
}

void zecJoystick::enableEmulation() {
    zecInputDevice::enableEmulation([](zecInputDevice& device) -> std::unique_ptr<zecEmulatedInputDeviceController> {
        return std::make_unique<zecEmulatedJoystickController>(static_cast<zecJoystick&>(device));
    });
}

int zecJoystick::update() {
    const int handled = zecInputDevice::update();
    // Any result other than ZE_UNAVAILABLE means the base device dealt with the update, and the
    // source is not read.
    if (handled != ZE_UNAVAILABLE) return handled;
    clearEvents();
    const int read = readSource();
    if (read < 0) return read;
    // Items of controls this controller does not have are neither recorded nor counted.
    for (const zePlatform::zesInputItem& item : readItems())
        if (zecInputControl* control = findControlById(item.control))
            recordEvent(*control, valueOf(item.control, item.value));
    // The items read are recorded first and the state is taken last, so the newer values win.
    if (read == zePlatform::ZE_INPUT_READ_OVERFLOW) {
        ZE_LOG_WARNING("%s", poolText("WARN_JOYEVENTLOST"));
        takeState();
    }
    return 0;
}

int zecJoystick::axis(int id) const {
    const zecInputControl* control = findControlById(id);
    return control != nullptr ? control->getValue().asInt() : 0;
}

const zecInputControl* zecJoystick::button(int n) const {
    // Button 0 is control 12 and button 127 is control 139; other numbers never reach the lookup.
    return n >= 0 && n < 128 ? findControlById(kFirstButton + n) : nullptr;
}

bool zecJoystick::isButtonDown(int n) const {
    const zecInputControl* control = button(n);
    return control != nullptr && control->getValue().asBool();
}

bool zecJoystick::wasButtonPressed(int n) const {
    const zecInputControl* control = button(n);
    return control != nullptr && control->hasEvent(true);
}

bool zecJoystick::wasButtonReleased(int n) const {
    const zecInputControl* control = button(n);
    return control != nullptr && control->hasEvent(false);
}

}  // namespace ZE
