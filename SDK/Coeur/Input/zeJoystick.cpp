#include "Coeur/Input/zeJoystick.h"

#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeEmulatedInput.h"

namespace ZE {

namespace {

const char* const kAxisNames[] = {"X Axis",   "Y Axis",   "Z Axis", "Rx Axis", "Ry Axis", "Rz Axis",
                                  "Slider 0", "Slider 1", "PoV 0",  "PoV 1",   "PoV 2",   "PoV 3"};

zesInputValue valueOf(int control, int value) {
    return control >= zecJoystick::kFirstButton ? zesInputValue::ofBool(value != 0) : zesInputValue::ofInt(value);
}

}  // namespace

zecJoystick::zecJoystick(int id, std::string name, std::unique_ptr<zePlatform::zecInputSource> source,
                         const zePlatform::zesJoystickLayout& layout)
    : zecInputDevice(id, std::move(name), kInputBufferSize), m_source(std::move(source)), m_layout(layout) {}

zecJoystick::~zecJoystick() = default;

int zecJoystick::initialize() {
    if (m_source == nullptr) return ZE_FAILED;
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
    if (m_source == nullptr || !m_source->readState(state)) return;
    for (const zePlatform::zesInputItem& entry : state)
        if (zecInputControl* control = findControlById(entry.control))
            setValue(*control, valueOf(entry.control, entry.value));
}

int zecJoystick::release() {
    if (m_source == nullptr) return ZE_NOT_INITIALIZED;
    m_source->unacquire();
    m_source.reset();
    return 0;
}

int zecJoystick::acquire() {
    const int handled = zecInputDevice::acquire();
    if (handled != ZE_UNAVAILABLE) return handled;
    return m_source != nullptr && m_source->acquire() ? 0 : ZE_FAILED;
}

int zecJoystick::unacquire() {
    const int handled = zecInputDevice::unacquire();
    if (handled != ZE_UNAVAILABLE) return handled;
    return m_source != nullptr && m_source->unacquire() ? 0 : ZE_FAILED;
}

void zecJoystick::enableEmulation() {
    zecInputDevice::enableEmulation([](zecInputDevice& device) -> std::unique_ptr<zecEmulatedInputDeviceController> {
        return std::make_unique<zecEmulatedJoystickController>(static_cast<zecJoystick&>(device));
    });
}

int zecJoystick::update() {
    const int handled = zecInputDevice::update();
    if (handled != ZE_UNAVAILABLE) return handled;
    clearEvents();
    if (m_source == nullptr) return ZE_NOT_INITIALIZED;
    std::vector<zePlatform::zesInputItem> items;
    const int read = m_source->read(items, static_cast<std::size_t>(getBufferSize()));
    if (read == zePlatform::ZE_INPUT_READ_LOST) {
        m_source->acquire();
        return ZE_FAILED;
    }
    // Items of controls this controller does not have are neither recorded nor counted.
    for (const zePlatform::zesInputItem& item : items)
        if (zecInputControl* control = findControlById(item.control))
            recordEvent(*control, valueOf(item.control, item.value));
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
