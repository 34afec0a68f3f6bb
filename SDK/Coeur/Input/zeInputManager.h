#pragma once
// The process-wide input manager: opens the system mouse, the system keyboard
// and the attached game controllers on the player's window, keeps them in one
// list, brings every device up to date once per frame while active and hands
// devices out by identifier.

#include <memory>
#include <vector>

#include "Coeur/Input/zeInputDevice.h"
#include "Coeur/Platform/zePlatformInput.h"

namespace ZE {

class zecInputManager {
public:
    // Counted start of the process-wide manager: 0, or ZE_ALLOC_FAILED when it cannot be made.
    static int start();
    // Counted: the last user releases and deletes the manager. 0, ZE_NOT_INITIALIZED without a start.
    static int shutdown();
    // The manager, null before the first start.
    static zecInputManager* instance();

    zecInputManager(const zecInputManager&) = delete;
    zecInputManager& operator=(const zecInputManager&) = delete;

    void setParameters(void* instance, zePlatform::zeWindowHandle window);
    zePlatform::zeWindowHandle getWindow() const { return m_window; }
    // Opens the devices: 0, or -1 (logged) when the window's input cannot be
    // opened, with no device. A device that fails to open is logged and left out.
    int initialize();
    void activate() { m_active = true; }
    void deactivate() { m_active = false; }
    bool isActive() const { return m_active; }
    // While active, updates every device in list order: 0.
    int update();
    // The first device with that identifier, or null.
    zecInputDevice* getDevice(int id) const;
    int getDeviceCount() const { return static_cast<int>(m_devices.size()); }
    // Releases and destroys every device: 0.
    int release();
    // Appends a device (null is ignored); takes it out of the list again.
    void addDevice(std::unique_ptr<zecInputDevice> device);
    std::unique_ptr<zecInputDevice> removeDevice(zecInputDevice* device);

private:
    friend struct std::default_delete<zecInputManager>;
    zecInputManager() = default;
    ~zecInputManager();
    void addJoysticks();

    void* m_instance = nullptr;
    zePlatform::zeWindowHandle m_window = 0;
    std::unique_ptr<zePlatform::zecInputSystem> m_system;
    std::vector<std::unique_ptr<zecInputDevice>> m_devices;
    bool m_active = false;
};

}  // namespace ZE
