#include "src/moxScriptModule.h"

#include "src/Plugins/moxPluginManager.h"
#include "src/moxContext.h"

namespace MOX {

int startScriptModule(moxcContext* context) {
    moxcPluginManager* plugins = context ? context->getPluginManager() : nullptr;
    if (plugins) plugins->registerScriptPlugin();
    return 0;
}

int stopScriptModule() { return 0; }

}  // namespace MOX
