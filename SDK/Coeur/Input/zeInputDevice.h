#pragma once
// The model every input device shows: an identifier, a name, a fixed array of
// typed controls and, for the latest update, the list of its events (the value
// changes read, in reading order, at most the buffer size).

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Input/zeInputValue.h"

namespace ZE {

class zecInputDevice;
class zecEmulatedInputDeviceController;

// Device identifiers.
enum zeeInputDevice : int {
    ZE_INPUT_MOUSE = 0,
    ZE_INPUT_KEYBOARD = 1,
    ZE_INPUT_TOUCHSCREEN = 2,
    ZE_INPUT_ACCELEROMETER = 3,
    ZE_INPUT_GPS = 4,
    ZE_INPUT_COMPASS = 5,
    ZE_INPUT_JOYSTICK0 = 6,
};

// The event buffer of every device here.
constexpr int kInputBufferSize = 64;

class zecInputControl {
public:
    zecInputControl(int id, zecInputDevice* owner, std::string name, std::uint16_t kind, int reserve);

    int getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    zecInputDevice* getOwner() const { return m_owner; }
    const zesInputValue& getValue() const { return m_value; }
    std::uint16_t getKind() const { return m_value.kind; }
    int getEventCount() const { return static_cast<int>(m_slots.size()); }
    // The value of the control's event `index` of the latest update: 0; -7
    // without owner; -8 when index is not below the event count.
    int getEvent(int index, zesInputValue& value) const;
    // Whether an event of the latest update has that boolean value.
    bool hasEvent(bool value) const;

private:
    friend class zecInputDevice;
    int m_id;
    zecInputDevice* m_owner;
    std::string m_name;
    zesInputValue m_value;
    std::vector<int> m_slots;  // positions in the owner's event list
};

class zecInputDevice {
public:
    zecInputDevice(int id, std::string name, int bufferSize);
    zecInputDevice(const zecInputDevice&) = delete;
    zecInputDevice& operator=(const zecInputDevice&) = delete;
    virtual ~zecInputDevice();

    // The base handles none of these (-3), except acquire, unacquire and
    // update with emulation on: the controller's result.
    virtual int initialize();
    virtual int release();
    virtual int acquire();
    virtual int unacquire();
    virtual int update();
    // Switches emulated input on for good (the device classes make their controller).
    virtual void enableEmulation();

    int getId() const { return m_id; }
    const std::string& getName() const { return m_name; }
    int getBufferSize() const { return static_cast<int>(m_events.size()); }
    int getControlCount() const { return static_cast<int>(m_controls.size()); }
    // The control at that position of the array, or null.
    zecInputControl* getControlAt(int position) const;
    zecInputControl* findControlById(int id) const;
    zecInputControl* findControlByName(const std::string& name) const;
    int getEventCount() const { return m_eventCount; }
    // Event `index` of the latest update: 0, or -8 when index is not below the event count.
    int getEvent(int index, int& controlId, zesInputValue& value) const;
    bool isEmulated() const { return m_emulated; }
    zecEmulatedInputDeviceController* getEmulationController() const { return m_controller.get(); }

    // The update protocol: every control's events and the device's are cleared.
    void clearEvents();
    // Records the next event of the control and gives the control its value
    // (adds it, for a motion); false, with nothing recorded, when the buffer is full.
    bool recordEvent(zecInputControl& control, const zesInputValue& value, bool add = false);
    void setValue(zecInputControl& control, const zesInputValue& value) { control.m_value = value; }

protected:
    zecInputControl& addControl(int id, std::string name, std::uint16_t kind, int reserve);
    // With emulation on, the device's controller, made by `make` the first time.
    void enableEmulation(std::unique_ptr<zecEmulatedInputDeviceController> (*make)(zecInputDevice&));
    bool hasController() const { return m_emulated && m_controller != nullptr; }

private:
    int m_id;
    std::string m_name;
    std::vector<std::unique_ptr<zecInputControl>> m_controls;
    bool m_idsArePositions = true;  // every control's identifier is its position (the mouse, the keyboard)
    int m_eventCount = 0;
    std::vector<zesInputValue> m_events;
    std::vector<int> m_eventOwners;
    std::vector<zecInputControl*> m_eventControls;  // the control of each event
    bool m_emulated = false;
    std::unique_ptr<zecEmulatedInputDeviceController> m_controller;
};

}  // namespace ZE
