#include "src/ScriptPlugins/moxScriptPluginFrame.h"

#include <string>

#include "Coeur/Base/zeLogSink.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Managers/moxEventManager.h"
#include "src/ScriptPlugins/moxOpenCVCall.h"
#include "src/moxContext.h"

namespace MOX {

int initScriptPlugin(const moxsScriptPluginKind& kind) {
    // Process-wide, and kept also when the start fails below.
    routeOpenCVErrorsToLog();
    moxcLuaManager* const manager = moxcLuaManager::instance();
    if (manager == nullptr) {
        if (kind.missingRuntimeId != nullptr) {
            // The pool's text when it takes the name; else the identifier and the name.
            const std::string builtin = std::string(kind.missingRuntimeId) + " %s";
            ZE_LOG_ERROR(moxPoolFormat(kind.missingRuntimeId, builtin.c_str()), kind.name);
        }
        return ZE::ZE_FAILED;
    }
    moxcContext* const context = manager->context();
    if (context != nullptr && context->getEventManager() != nullptr) {
        context->getEventManager()->addOnceFunction(MOX_CONTEXT_CLOSED, kind.onClosed);
    }
    kind.registerScripting(*manager);
    return 0;
}

}  // namespace MOX
