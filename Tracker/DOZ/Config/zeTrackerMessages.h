#pragma once
// The tracker's message pool: the texts of the message identifiers the tracker
// logs, read from "resources/msgPoolDOZ.xml" in the program folder. Every
// tracking context uses it; the first one creates it and the last one deletes it.

#include "Coeur/Log/zeStringPool.h"

namespace ZE {

void acquireTrackerMessagePool();
void releaseTrackerMessagePool();
// The pool while a context exists, else null.
zecStringPool* trackerMessagePool();
// The identifier's text; the identifier itself without a pool or a text.
const char* trackerText(const char* identifier);

}  // namespace ZE
