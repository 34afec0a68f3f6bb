/*
 * Binds the barcode plug-in to the shared module frame: a constant record supplies the close and
 * registration hooks, and start and stop both go through one module object.
 */
#include "src/ScriptPlugins/moxBarCodePlugin.h"

#include "src/Lua/moxLuaManager.h"
#include "src/ScriptPlugins/zecLuaBindingBarCodePluginManager.h"

namespace MOX {

namespace {

int onContextClosed() { return stopBarCodePlugin(); }

void registerScripting(moxcLuaManager& manager) { registerBarCodeScripting(manager.state()); }

const moxsScriptPluginKind kKind = {nullptr, "BARCODE", &onContextClosed, &registerScripting};

}  // namespace

moxcBarCodeModule& barCodeModule() {
    // Built on the first call and shared afterwards, so starts and stops are counted together.
    static moxcBarCodeModule module(kKind);
    return module;
}

int startBarCodePlugin() { return barCodeModule().start(); }

int stopBarCodePlugin() { return barCodeModule().stop(); }

}  // namespace MOX
