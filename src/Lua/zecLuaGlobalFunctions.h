#pragma once
// The plain global functions of scenario scripts: the player's singletons
// (scenes, the running script, the managers, the component channel), the log,
// rotations, the window, cursor and splash screen, facts about the machine
// (system, language, network address, folders, registry, screen) and the
// sensor devices. They keep no state; each reads the context of the moment.

namespace MOX {

class moxcLuaManager;

// Publishes every function as a global of the manager's state.
void registerLuaGlobalFunctions(moxcLuaManager& manager);

}  // namespace MOX
