#pragma once
// The high-resolution performance counter and its process-wide frequency.

#include <cstdint>

namespace ZE {

// Counts per second and milliseconds per count of the performance counter; 0 until
// initPerformanceFrequency, which runs once before other threads start.
extern double g_performanceFrequency;
extern double g_millisecondsPerCount;

// Sets the two values above. Returns 0, or ZE_SYSCALL_FAILED when there is no performance counter (logged).
int initPerformanceFrequency();

int64_t readPerformanceCounter();

}  // namespace ZE
