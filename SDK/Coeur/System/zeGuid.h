#pragma once
// New GUIDs from the system's random source.

#include "Coeur/Base/zeClassId.h"

namespace ZE {

// A random (version 4) GUID. Returns 0, or ZE_SYSCALL_FAILED when no random bytes could be had (logged).
int createGuid(zesGuid& out);

}  // namespace ZE
