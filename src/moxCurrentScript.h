#pragma once

// The process-wide record of the script whose turn is running, counted by its
// users (the context takes one with its managers).

#include "src/Objects/moxScript.h"

namespace MOX {

// One user more; the first creates the record (both fields null). Null when it
// cannot be allocated.
moxsCurrentScript* acquireCurrentScript();
// One user less; the last deletes the record.
void releaseCurrentScript();
// The record, null while nobody holds it.
moxsCurrentScript* getCurrentScriptRecord();

}  // namespace MOX
