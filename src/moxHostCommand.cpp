/*
 * Passes host commands between threads in arrival order, each operation holding the queue's lock
 * for its whole body.
 */
#include "src/moxHostCommand.h"

#include <utility>

namespace MOX {

void moxcHostCommandQueue::push(HostCommand command) {
    ZE::zecMutexLock lock(m_lock);
    m_commands.push_back(std::move(command));
}

bool moxcHostCommandQueue::take(HostCommand& out) {
    ZE::zecMutexLock lock(m_lock);
    // Tested under the same lock as the pop, so another taker cannot empty the queue in between.
    if (m_commands.empty()) return false;
    out = std::move(m_commands.front());
    m_commands.pop_front();
    return true;
}

void moxcHostCommandQueue::clear() {
    ZE::zecMutexLock lock(m_lock);
    m_commands.clear();
}

}  // namespace MOX
