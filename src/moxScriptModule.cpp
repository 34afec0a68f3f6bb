#include "src/moxScriptModule.h"

#include "src/Lua/moxLuaManager.h"

namespace MOX {

// The player's script module is the Lua runtime: a manager that cannot be
// made leaves the player without scripts.
int startScriptModule(moxcContext* context) { return startLuaModule(context); }

int stopScriptModule() { return stopLuaModule(); }

}  // namespace MOX
