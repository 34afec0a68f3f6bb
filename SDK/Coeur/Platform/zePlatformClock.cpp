/*
 * Expresses CLOCK_MONOTONIC as one 64-bit count of nanoseconds, from which the millisecond ticks
 * are derived. Sleeping uses the same clock, so performanceCounter plus a delay is a valid
 * deadline for sleepUntilCounter.
 */
#include "Coeur/Platform/zePlatformClock.h"

#include <errno.h>
#include <time.h>

namespace ZE {
namespace zePlatform {

namespace {
const int64_t kNanosecondsPerSecond = 1000000000;
}

int64_t performanceCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

int64_t performanceFrequency() {
    timespec resolution;
    return clock_getres(CLOCK_MONOTONIC, &resolution) == 0 ? kNanosecondsPerSecond : 0;
}

uint32_t tickCountMilliseconds() { return static_cast<uint32_t>(performanceCounter() / 1000000); }

void sleepUntilCounter(int64_t counter) {
    if (counter < 0) return;
    timespec until{static_cast<time_t>(counter / kNanosecondsPerSecond), static_cast<long>(counter % kNanosecondsPerSecond)};
    // The deadline is absolute, so starting again after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace zePlatform
}  // namespace ZE
