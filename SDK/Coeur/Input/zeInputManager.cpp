/*
 * Owns the process's input devices and takes them through opening, updating and release. Counted
 * starts and shutdowns share one instance. The window has to be set before initialize, which opens
 * the input system on it and fills the device list; updates then take effect only while the
 * manager is active. The mouse and keyboard openers hold a plain pointer to the input system, so
 * it is created before the devices and goes after them.
 */
#include "Coeur/Input/zeInputManager.h"

#include <new>
#include <string>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeJoystick.h"
#include "Coeur/Input/zeKeyboard.h"
#include "Coeur/Input/zeMickey.h"

namespace ZE {

namespace {
std::unique_ptr<zecInputManager> g_instance;
// Above 0 exactly while g_instance is set; a failed start leaves both as they were.
int g_users = 0;

// A controller that is never used.
constexpr int kRejectedVendor = 0x057E;
constexpr int kRejectedProduct = 0x0306;
}  // namespace

int zecInputManager::start() {
    if (g_instance == nullptr) {
        g_instance.reset(new (std::nothrow) zecInputManager());
        if (g_instance == nullptr) return ZE_ALLOC_FAILED;
    }
    ++g_users;
    return 0;
}

int zecInputManager::shutdown() {
    if (g_users == 0) return ZE_NOT_INITIALIZED;
    if (--g_users == 0) {
        // Called explicitly because the destructor only clears the list, without calling release
        // on the devices.
        g_instance->release();
        g_instance.reset();
    }
    return 0;
}

zecInputManager* zecInputManager::instance() { return g_instance.get(); }

zecInputManager::~zecInputManager() { m_devices.clear(); }

void zecInputManager::setParameters(void* instance, zePlatform::zeWindowHandle window) {
    m_instance = instance;
    m_window = window;
}

int zecInputManager::initialize() {
    m_system = zePlatform::zecInputSystem::create(m_window);
    if (m_system == nullptr) {
        ZE_LOG_ERROR("%s", poolText("ERR_INPUTMANAGERINITFAILED"));
        return ZE_FAILED;
    }
    // Captured as a plain pointer by both openers, so m_system must outlive the devices.
    zePlatform::zecInputSystem* system = m_system.get();
    addDevice(std::make_unique<zecMickey>([system] { return system->openMouse(); }));
    addDevice(std::make_unique<zecKeyboard>([system] { return system->openKeyboard(); }));
    addJoysticks();
    // Collected first and removed after the loop, since erasing from m_devices would invalidate
    // the iteration over it.
    std::vector<zecInputDevice*> failed;
    for (const auto& device : m_devices) {
        if (device->initialize() == 0) {
            ZE_LOG_DEBUG("%s", device->getName().c_str());
        } else {
            ZE_LOG_ERROR("%s : %s", poolText("ERR_INPUTDEVICEINITFAILED"), device->getName().c_str());
            failed.push_back(device.get());
        }
    }
    // The returned owner is discarded, which destroys the device. The result stays 0 even if no
    // device is left.
    for (zecInputDevice* device : failed) removeDevice(device);
    return 0;
}

void zecInputManager::addJoysticks() {
    // Counts only the controllers that opened: if the first of two cannot be opened, the second
    // becomes "Joystick 0" with identifier 6.
    int added = 0;
    for (const zePlatform::zesJoystickInfo& info : zePlatform::enumerateJoysticks()) {
        // Vendor and product must both match; other products of that vendor are kept.
        if (info.vendor == kRejectedVendor && info.product == kRejectedProduct) continue;
        zePlatform::zesJoystickLayout layout;
        auto source = zePlatform::openJoystick(info.path, layout);
        if (source == nullptr) continue;
        std::string name;
        formatString(name, "Joystick %d", added);
        addDevice(std::make_unique<zecJoystick>(ZE_INPUT_JOYSTICK0 + added, name, std::move(source), layout));
        ++added;
    }
}

int zecInputManager::update() {
    // While inactive the devices are not touched, so the events of their last update stay
    // readable.
    if (!m_active) return 0;
    // Results are ignored, so one failing device does not keep the rest from updating.
    for (const auto& device : m_devices) device->update();
    return 0;
}

zecInputDevice* zecInputManager::getDevice(int id) const {
    for (const auto& device : m_devices)
        if (device->getId() == id) return device.get();
    return nullptr;
}

int zecInputManager::release() {
    for (const auto& device : m_devices)
        if (device->release() != 0)
            ZE_LOG_ERROR("%s : %s", poolText("ERR_INPUTDEVICEFAILEDTORELEASE"), device->getName().c_str());
    // A device whose release failed is destroyed all the same, and before the input system it may
    // have been opened from.
    m_devices.clear();
    m_system.reset();
    return 0;
}

void zecInputManager::addDevice(std::unique_ptr<zecInputDevice> device) {
    if (device != nullptr) m_devices.push_back(std::move(device));
}

// Gives ownership to the caller, or null when the device is not in the list.
std::unique_ptr<zecInputDevice> zecInputManager::removeDevice(zecInputDevice* device) {
    for (auto entry = m_devices.begin(); entry != m_devices.end(); ++entry) {
        if (entry->get() != device) continue;
        // Moved out before the erase, which would otherwise destroy the device.
        std::unique_ptr<zecInputDevice> removed = std::move(*entry);
        m_devices.erase(entry);
        return removed;
    }
    return nullptr;
}

}  // namespace ZE
