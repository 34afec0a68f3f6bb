#pragma once

// Counted start and stop of the physics module, with the host through which
// physics reaches the player's scenes, objects and script runtime.

namespace MOX {

// One more user; the first installs the host and starts physics (with the
// script module "Physics" on the Lua manager's state). The module's result.
int startPhysicsModule();
// One user less; the last stops physics (every world goes) and removes the host; 0.
int stopPhysicsModule();
// The number of users (for tests).
int physicsModuleUsers();

}  // namespace MOX
