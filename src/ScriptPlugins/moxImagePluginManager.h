#pragma once
// The image plug-in: the script class Image, the six analysis classes derived
// from it, and the global image functions mergeImage, initDebugWindow,
// displayImage and swapImagePointers, registered by the start that makes the
// plug-in (moxScriptPluginFrame.h).

namespace MOX {

// Counted start: 0; -1 without a script runtime (logged); -6 without memory.
int startImagePlugin();
// Counted stop, also the shutdown hook on the context's CLOSED; 0.
int stopImagePlugin();
// The starts not yet matched by a stop.
int imagePluginStarts();

}  // namespace MOX
