/*
 * Keeps one host pointer without owning it; setHost replaces it.
 */
#include "src/Physics/moxPhysicsHost.h"

namespace moxcPhysics {

namespace {
Host* g_host = nullptr;
}

Host* host() { return g_host; }
void setHost(Host* installed) { g_host = installed; }

}  // namespace moxcPhysics
