#pragma once
// The monotonic clock as a performance counter, and a millisecond tick count.

#include <cstdint>

namespace ZE {
namespace zePlatform {

// Nanoseconds of the monotonic clock.
int64_t performanceCounter();

// Counts per second of performanceCounter (1e9), or 0 with errno set when the
// monotonic clock is not available.
int64_t performanceFrequency();

// Milliseconds of the monotonic clock, wrapping around after 2^32.
uint32_t tickCountMilliseconds();

// Sleeps the calling thread until performanceCounter reaches the value (at once
// when it has), resuming after signals.
void sleepUntilCounter(int64_t counter);

}  // namespace zePlatform
}  // namespace ZE
