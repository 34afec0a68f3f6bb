/*
 * Keeps one process-wide, user-counted holder for the channel to the host application; scripts
 * take queued commands from it and call host functions through it. The first acquire creates the
 * holder and the last release deletes it. Whether it has a manager is decided once, at creation,
 * from the context of that moment; the free functions test for the manager before they pass the
 * work on.
 */
#include "src/moxComponentComManager.h"

#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char kCallLogModule[] = "communication_out";
const char kCallMessageId[] = "INF_COMMLUATOHIGHLEVELAPP";
const char kCallBuiltinFormat[] = "Call to the host application function %s with the arguments %s";

std::unique_ptr<moxsComponentChannel> g_holder;
int g_users = 0;

// No context counts as not authoring, so without one no manager is made and no call is logged.
bool isAuthoringContext(const moxcContext* context) { return context != nullptr && !context->isPlayerMode(); }

// The holder, with a manager only for a context outside player mode; null when
// either cannot be allocated.
std::unique_ptr<moxsComponentChannel> createComponentChannel() {
    std::unique_ptr<moxsComponentChannel> holder(new (std::nothrow) moxsComponentChannel());
    if (holder != nullptr && isAuthoringContext(getContext())) {
        holder->manager.reset(new (std::nothrow) moxcComponentComManager());
        // Returning null also deletes the holder, so a half-made channel is never kept.
        if (holder->manager == nullptr) {
            return nullptr;
        }
    }
    return holder;
}

}  // namespace

moxcComponentComManager::~moxcComponentComManager() { clearCommands(); }

bool moxcComponentComManager::executeAppFunc(const std::string& name, const std::vector<std::string>& arguments) {
    if (!isAuthoringContext(getContext()) || !ZE::isLogEnabled(ZE::ZE_LOG_INFO)) return true;
    const int module = ZE::g_logManager->addModuleName(kCallLogModule);
    const std::string quoted = quoteArguments(arguments);
    ZE_LOG_MODULE(module, ZE::ZE_LOG_INFO, moxPoolFormat(kCallMessageId, kCallBuiltinFormat), name.c_str(),
                  quoted.c_str());
    return true;
}

void moxcComponentComManager::clearCommands() { m_commands.clear(); }

int acquireComponentChannel() {
    // A failed creation leaves the count as it was, so only a successful acquire may be paired
    // with a release.
    if (g_holder == nullptr) {
        g_holder = createComponentChannel();
        if (g_holder == nullptr) {
            return ZE::ZE_ALLOC_FAILED;
        }
    }
    ++g_users;
    return ZE::ZE_OK;
}

void releaseComponentChannel() {
    if (g_users == 0) {
        return;
    }
    if (--g_users == 0) {
        g_holder.reset();
    }
}

moxsComponentChannel* getComponentChannel() { return g_holder.get(); }

bool pullCommand(moxsComponentChannel* holder, HostCommand& command) {
    if (holder == nullptr || holder->manager == nullptr) return false;
    holder->manager->takeCommand(command);
    return true;
}

bool executeAppFunc(moxsComponentChannel* holder, const std::string& name, const std::vector<std::string>& arguments) {
    if (holder == nullptr || holder->manager == nullptr) return false;
    return holder->manager->executeAppFunc(name, arguments);
}

// The arguments a and b c give "a" "b c"; an empty list gives an empty text. Even an empty
// argument adds its two quotes, so an empty text marks the first argument reliably.
std::string quoteArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += '"';
        text += argument;
        text += '"';
    }
    return text;
}

}  // namespace MOX
