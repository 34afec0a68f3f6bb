#pragma once

// Start and stop of the script runtime: the start registers the script plug-in
// with the context's plug-in manager and starts the Lua manager.

namespace MOX {

class moxcContext;

// Registers the script plug-in (a refused registration is logged by the plug-in
// manager) and acquires the Lua manager; 0.
int startScriptModule(moxcContext* context);
// Releases the Lua manager; 0.
int stopScriptModule();

}  // namespace MOX
