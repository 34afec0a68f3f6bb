#pragma once
// Emulated input: a device switched to emulation reads a queue of injected
// records instead of its hardware, into the same controls and events. The
// producer (a host, a test harness) appends records on the main thread between
// updates.

#include <vector>

namespace ZE {

class zecInputDevice;
class zecKeyboard;
class zecMickey;
class zecJoystick;

class zecEmulatedInputDeviceController {
public:
    explicit zecEmulatedInputDeviceController(zecInputDevice& device) : m_device(device) {}
    zecEmulatedInputDeviceController(const zecEmulatedInputDeviceController&) = delete;
    zecEmulatedInputDeviceController& operator=(const zecEmulatedInputDeviceController&) = delete;
    virtual ~zecEmulatedInputDeviceController();

    // 0, or -1 when acquiring is refused.
    virtual int acquire();
    virtual int unacquire();
    // The queued records become the device's events (at most its buffer size;
    // the rest are dropped) and the queue is emptied: 0. The base answers -3.
    virtual int update();

    bool isAcquired() const { return m_acquired; }
    // While refused, acquire and unacquire answer -1.
    void setRefused(bool refused) { m_refused = refused; }

protected:
    zecInputDevice& m_device;

private:
    bool m_acquired = false;
    bool m_refused = false;
};

class zecEmulatedKeyboardController : public zecEmulatedInputDeviceController {
public:
    explicit zecEmulatedKeyboardController(zecKeyboard& keyboard);
    void pushKey(int control, int keyCode, bool pressed) { m_records.push_back({control, keyCode, pressed}); }
    int update() override;

private:
    struct Record {
        int control;
        int keyCode;
        bool pressed;
    };
    zecKeyboard& m_keyboard;
    std::vector<Record> m_records;
};

class zecEmulatedMouseController : public zecEmulatedInputDeviceController {
public:
    explicit zecEmulatedMouseController(zecMickey& mouse);
    // Control 0 to 2 with a motion, 3 to 10 with a button state (0 up).
    void pushRecord(int control, int value) { m_records.push_back({control, value}); }
    int update() override;
    int getX() const { return m_x; }
    int getY() const { return m_y; }

private:
    struct Record {
        int control;
        int value;
    };
    zecMickey& m_mouse;
    std::vector<Record> m_records;
    int m_x = 0;
    int m_y = 0;
};

class zecEmulatedJoystickController : public zecEmulatedInputDeviceController {
public:
    explicit zecEmulatedJoystickController(zecJoystick& joystick);
    void pushRecord(int control, int value) { m_records.push_back({control, value}); }
    int update() override;

private:
    struct Record {
        int control;
        int value;
    };
    std::vector<Record> m_records;
};

}  // namespace ZE
