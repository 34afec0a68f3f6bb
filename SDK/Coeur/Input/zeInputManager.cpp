#include "Coeur/Input/zeInputManager.h"

#include <new>

#include "Coeur/Base/zeResult.h"

namespace ZE {

namespace {
std::unique_ptr<zecInputManager> g_instance;
int g_users = 0;
}  // namespace

int zecInputManager::start() {
    if (g_instance == nullptr) {
        g_instance.reset(new (std::nothrow) zecInputManager());
        if (g_instance == nullptr) {
            return ZE_ALLOC_FAILED;
        }
    }
    ++g_users;
    return 0;
}

int zecInputManager::shutdown() {
    if (g_users == 0) {
        return ZE_NOT_INITIALIZED;
    }
    if (--g_users == 0) {
        g_instance.reset();
    }
    return 0;
}

zecInputManager* zecInputManager::instance() { return g_instance.get(); }

zecInputManager::~zecInputManager() = default;

void zecInputManager::configure(const zesInputConfiguration& configuration) { m_configuration = configuration; }

int zecInputManager::initialize() {
    // Keyboard, mouse and joysticks have no back-end yet: there is nothing to create.
    return 0;
}

void zecInputManager::activate() { m_active = true; }

void zecInputManager::update() {
    if (!m_active) {
        return;
    }
    for (auto& device : m_devices) {
        device.second->update();
    }
}

zecInputDevice* zecInputManager::getDevice(int id) const {
    auto found = m_devices.find(id);
    return found == m_devices.end() ? nullptr : found->second.get();
}

// No device back-end reads window messages yet.
bool isWindowKeyboardInUse() { return false; }

int postWindowKey(const zePlatform::zesWindowEvent& event) {
    if (event.kind != zePlatform::zeWindowEventKind::KeyDown && event.kind != zePlatform::zeWindowEventKind::KeyUp)
        return ZE_FAILED;
    return ZE_NOT_INITIALIZED;
}

}  // namespace ZE
