#include "src/moxWebInterface.h"

namespace MOX {

bool moxcWebInterface::sendToPage(const std::string& name, const std::vector<std::string>& parameters) {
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
    HostCommand command{name, parameters};
    ZE::zecMutexLock lock(m_commandsLock);
    m_commands.push_back(std::move(command));
}

bool moxcWebInterface::pullWebCommand(HostCommand& out) {
    ZE::zecMutexLock lock(m_commandsLock);
    if (m_commands.empty()) return false;
    out = std::move(m_commands.front());
    m_commands.pop_front();
    return true;
}

}  // namespace MOX
