#pragma once

// Counted start and stop of the physics module.

namespace MOX {

// One more user; 0.
int startPhysicsModule();
// One user less; 0 (also when there was none).
int stopPhysicsModule();
// The number of users (for tests).
int physicsModuleUsers();

}  // namespace MOX
