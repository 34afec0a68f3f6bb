#pragma once
// The global constants of scenario scripts: result codes, device, key and axis
// codes, class identifiers and the enumerations the bound classes take. They
// are plain globals: a script may overwrite them.

namespace MOX {

class moxcLuaManager;

// Sets every constant in the manager's globals.
void registerLuaConstants(moxcLuaManager& manager);

}  // namespace MOX
