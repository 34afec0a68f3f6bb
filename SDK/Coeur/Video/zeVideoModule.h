#pragma once
// The video module: the counted start and stop of the video manager, its
// configuration binders and sections, its services and the standard sizes.

#include "Coeur/Video/zeVideoManager.h"

namespace ZE {

// Counted: the first start starts the core layer (its error code when it
// fails), creates the binders (ZE_ALLOC_FAILED), the VIDEOCAP, VIDEOMODE and
// VIDEOSEND sections, the standard sizes, and registers the services. 0.
int startVideoModule();
// Counted: the last stop releases every capture and undoes the start. 0.
int stopVideoModule();
// Users counted now (0 when stopped).
int getVideoModuleUsers();

}  // namespace ZE
