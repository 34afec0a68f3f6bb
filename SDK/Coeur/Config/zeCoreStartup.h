#pragma once
// The counted start-up and shut-down of the core: the log, the exception and
// debug-help managers, system information, the profiler, the configuration and
// the core message pool.

namespace ZE {

// Counted: only the first start and the last shut-down do the work.
int initMainModule();
int shutdownMainModule();

}  // namespace ZE
