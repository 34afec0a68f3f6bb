#pragma once
// The process-wide input manager: the devices of the player's window (keyboard
// first), configured with that window, created by initialize and updated once
// per frame while active. No device back-end exists yet: initialize creates no
// device and getDevice answers null.

#include <map>
#include <memory>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {

// Device identifiers of getDevice.
enum zeeInputDevice : int {
    ZE_INPUT_MOUSE = 0,
    ZE_INPUT_KEYBOARD = 1,
};

// What the devices are created for.
struct zesInputConfiguration {
    int flags = 0;
    void* moduleHandle = nullptr;
    zePlatform::zeWindowHandle window = 0;
};

class zecInputDevice {
public:
    zecInputDevice() = default;
    zecInputDevice(const zecInputDevice&) = delete;
    zecInputDevice& operator=(const zecInputDevice&) = delete;
    virtual ~zecInputDevice() = default;
    // Reads the device's state and buffered events.
    virtual void update() = 0;
};

class zecKeyboard : public zecInputDevice {
public:
    // The key is a virtual-key code, or a scan code in scan-code mode.
    virtual bool isKeyDown(int key, bool scanCode) const = 0;
    // A press among the buffered events of the last update.
    virtual bool wasKeyPressed(int key, bool scanCode) const = 0;
};

// The system mouse.
class zecMickey : public zecInputDevice {
public:
    // The cursor relative to the window's client area (or its whole rectangle):
    // 0, ZE_FAILED when the device is disabled, ZE_SYSCALL_FAILED when a system call fails.
    virtual int getCursorPosition(zePlatform::zeWindowHandle window, bool clientArea, int& x, int& y) const = 0;
};

class zecInputManager {
public:
    // Counted start of the process-wide manager: 0, or ZE_ALLOC_FAILED when it cannot be made.
    static int start();
    // Counted: the last user deletes the manager (and its devices). 0, ZE_NOT_INITIALIZED without a start.
    static int shutdown();
    // The manager, null before the first start.
    static zecInputManager* instance();

    zecInputManager(const zecInputManager&) = delete;
    zecInputManager& operator=(const zecInputManager&) = delete;

    void configure(const zesInputConfiguration& configuration);
    const zesInputConfiguration& getConfiguration() const { return m_configuration; }
    // Creates the devices: 0, ZE_FAILED when one fails (logged). There is no back-end yet,
    // so no device is created.
    int initialize();
    void activate();
    bool isActive() const { return m_active; }
    // While active, updates every device.
    void update();
    // The device of that identifier, or null.
    zecInputDevice* getDevice(int id) const;

private:
    friend struct std::default_delete<zecInputManager>;
    zecInputManager() = default;
    ~zecInputManager();

    zesInputConfiguration m_configuration;
    std::map<int, std::unique_ptr<zecInputDevice>> m_devices;
    bool m_active = false;
};

// The keyboard device fed by the main window's key events: whether one is in
// use, and handing it a key press or release (0; ZE_FAILED for another event;
// ZE_NOT_INITIALIZED when there is no such device).
bool isWindowKeyboardInUse();
int postWindowKey(const zePlatform::zesWindowEvent& event);

}  // namespace ZE
