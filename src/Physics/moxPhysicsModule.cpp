/*
 * Counts users in an atomic; a stop at zero changes nothing.
 */
#include "src/Physics/moxPhysicsModule.h"

#include <atomic>

namespace MOX {

namespace {
std::atomic<int> g_physicsUsers{0};
}

int startPhysicsModule() {
    ++g_physicsUsers;
    return 0;
}

int stopPhysicsModule() {
    int users = g_physicsUsers.load();
    // A failed exchange reloads users, so of two stops racing at 1 the loser sees 0.
    while (users > 0 && !g_physicsUsers.compare_exchange_weak(users, users - 1)) {
    }
    return 0;
}

int physicsModuleUsers() { return g_physicsUsers; }

}  // namespace MOX
