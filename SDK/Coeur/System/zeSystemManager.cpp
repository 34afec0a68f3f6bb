#include "Coeur/System/zeSystemManager.h"

#include <atomic>

namespace ZE {

namespace {
std::atomic<zecWindowsSystemManager*> g_manager{nullptr};
}

zecWindowsSystemManager* zecWindowsSystemManager::acquire() {
    if (zecWindowsSystemManager* manager = g_manager.load()) return manager;
    // Kept until the process ends: scripts may read it after the player closed.
    static zecWindowsSystemManager* const created = new zecWindowsSystemManager();
    g_manager.store(created);
    return created;
}

zecWindowsSystemManager* zecWindowsSystemManager::instance() { return g_manager.load(); }

}  // namespace ZE
