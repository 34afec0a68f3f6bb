/*
 * Keeps a device's controls and the events of its latest update in step. Events sit in parallel
 * arrays of fixed size in the device, and each control holds slot numbers into them, so a control
 * reads its events back through its owner. An update calls clearEvents first and then recordEvent
 * for each change. Once emulation has a controller, the base acquire, unacquire and update pass to
 * it.
 */
#include "Coeur/Input/zeInputDevice.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Input/zeEmulatedInput.h"

namespace ZE {

zecInputControl::zecInputControl(int id, zecInputDevice* owner, std::string name, std::uint16_t kind, int reserve)
    : m_id(id), m_owner(owner), m_name(std::move(name)) {
    m_value.kind = kind;
    // Only spares regrowth, as more slots can still be added. It must not be negative: the cast
    // would give a huge size and reserve would throw.
    m_slots.reserve(static_cast<std::size_t>(reserve));
}

int zecInputControl::getEvent(int index, zesInputValue& value) const {
    if (m_owner == nullptr) return ZE_NOT_INITIALIZED;
    if (index < 0 || index >= getEventCount()) return ZE_BAD_INDEX;
    int controlId = 0;
    // Translates the control's own index into a device slot: with slots 2 and 5, index 1 reads
    // device event 5.
    return m_owner->getEvent(m_slots[static_cast<std::size_t>(index)], controlId, value);
}

bool zecInputControl::hasEvent(bool value) const {
    zesInputValue event;
    for (int index = 0; index < getEventCount(); ++index) {
        if (getEvent(index, event) != 0) return false;
        if (event.asBool() == value) return true;
    }
    return false;
}

// A negative size counts as 0, and then recordEvent refuses every event. The two later arrays take
// their length from m_events, which therefore has to stay declared before them.
zecInputDevice::zecInputDevice(int id, std::string name, int bufferSize)
    : m_id(id),
      m_name(std::move(name)),
      m_events(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 0)),
      m_eventOwners(m_events.size(), 0),
      m_eventControls(m_events.size(), nullptr) {}

// Defined here because destroying the controller needs its full type, which the header only
// declares.
zecInputDevice::~zecInputDevice() = default;

int zecInputDevice::initialize() { return ZE_UNAVAILABLE; }
int zecInputDevice::release() { return ZE_UNAVAILABLE; }
int zecInputDevice::acquire() { return hasController() ? m_controller->acquire() : ZE_UNAVAILABLE; }
int zecInputDevice::unacquire() { return hasController() ? m_controller->unacquire() : ZE_UNAVAILABLE; }
int zecInputDevice::update() { return hasController() ? m_controller->update() : ZE_UNAVAILABLE; }
void zecInputDevice::enableEmulation() { m_emulated = true; }

void zecInputDevice::enableEmulation(std::unique_ptr<zecEmulatedInputDeviceController> (*make)(zecInputDevice&)) {
    // The qualified name bypasses virtual dispatch, so an override may call this overload without
    // being called back.
    zecInputDevice::enableEmulation();
    // A repeated call keeps the existing controller along with its queued records.
    if (m_controller == nullptr) m_controller = make(*this);
}

zecInputControl* zecInputDevice::getControlAt(int position) const {
    return position >= 0 && position < getControlCount() ? m_controls[static_cast<std::size_t>(position)].get()
                                                         : nullptr;
}

zecInputControl* zecInputDevice::findControlById(int id) const {
    if (m_idsArePositions) return getControlAt(id);
    for (const auto& control : m_controls)
        if (control->getId() == id) return control.get();
    return nullptr;
}

zecInputControl* zecInputDevice::findControlByName(const std::string& name) const {
    for (const auto& control : m_controls)
        if (control->getName() == name) return control.get();
    return nullptr;
}

int zecInputDevice::getEvent(int index, int& controlId, zesInputValue& value) const {
    // Slots from m_eventCount on may still hold values of earlier updates, so the bound is the
    // count and not the buffer size.
    if (index < 0 || index >= m_eventCount) return ZE_BAD_INDEX;
    controlId = m_eventOwners[static_cast<std::size_t>(index)];
    value = m_events[static_cast<std::size_t>(index)];
    return 0;
}

void zecInputDevice::clearEvents() {
    // Only the controls of the latest events have slots: the others are not walked.
    for (int slot = 0; slot < m_eventCount; ++slot) m_eventControls[static_cast<std::size_t>(slot)]->m_slots.clear();
    // Reset after the loop, which needs the old count to find the slots in use.
    m_eventCount = 0;
}

bool zecInputDevice::recordEvent(zecInputControl& control, const zesInputValue& value, bool add) {
    if (m_eventCount >= getBufferSize()) return false;
    const auto slot = static_cast<std::size_t>(m_eventCount++);
    m_events[slot] = value;
    m_eventOwners[slot] = control.getId();
    m_eventControls[slot] = &control;
    control.m_slots.push_back(static_cast<int>(slot));
    // The event keeps the single motion while the control keeps the sum: at 10, a motion of 5
    // records 5 and leaves the control at 15.
    if (add)
        control.m_value = zesInputValue::ofInt(control.m_value.asInt() + value.asInt());
    else
        control.m_value = value;
    return true;
}

zecInputControl& zecInputDevice::addControl(int id, std::string name, std::uint16_t kind, int reserve) {
    // Compared before the push, while the count is still the new control's position. Identifiers
    // 0, 1, 2 keep the direct lookup; 0, 1, 5 switch it off for good at the third.
    m_idsArePositions = m_idsArePositions && id == getControlCount();
    // Held by pointer, so the returned reference and the pointers in m_eventControls survive
    // growth of the list.
    m_controls.push_back(std::make_unique<zecInputControl>(id, this, std::move(name), kind, reserve));
    return *m_controls.back();
}

}  // namespace ZE
