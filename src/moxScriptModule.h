#pragma once

// Start and stop of the script runtime: the start registers the script plug-in
// with the context's plug-in manager.

namespace MOX {

class moxcContext;

// Registers the script plug-in; 0 (a refused registration is logged by the plug-in manager).
int startScriptModule(moxcContext* context);
// 0.
int stopScriptModule();

}  // namespace MOX
