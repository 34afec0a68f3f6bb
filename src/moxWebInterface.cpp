/*
 * Page commands and host notifications go straight to the installed callback on the caller's
 * thread, while host commands wait in the queue.
 */
#include "src/moxWebInterface.h"

namespace MOX {

bool moxcWebInterface::sendToPage(const std::string& name, const std::vector<std::string>& parameters) {
    // Loaded from the atomic once, so the pointer tested is the pointer called even if the host
    // replaces it meanwhile.
    moxPageExecCallback pageExec = m_pageExec;
    if (!pageExec) return false;
    pageExec(name, parameters);
    return true;
}

bool moxcWebInterface::notifyHost(int code) {
    moxHostNotifyCallback notify = m_notify;
    if (!notify) return false;
    notify(code);
    return true;
}

void moxcWebInterface::pushWebCommand(const std::string& name, const std::vector<std::string>& parameters) {
    m_commands.push(HostCommand{name, parameters});
}

bool moxcWebInterface::pullWebCommand(HostCommand& out) { return m_commands.take(out); }

}  // namespace MOX
