/*
 * Reads the platform counter and derives the factors that turn counts into time.
 */
#include "Coeur/System/zePerformanceCounter.h"

#include <cerrno>

#include "Coeur/Platform/zePlatformClock.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

double g_performanceFrequency = 0.0;
double g_millisecondsPerCount = 0.0;

int initPerformanceFrequency() {
    int64_t frequency = zePlatform::performanceFrequency();
    // On failure both globals keep their values.
    if (frequency <= 0) return ZE_LOG_SYSCALL_FAILURE("clock_getres", errno);
    g_performanceFrequency = static_cast<double>(frequency);
    // At 1,000,000,000 counts per second this is 0.000001.
    g_millisecondsPerCount = 1000.0 / g_performanceFrequency;
    return 0;
}

int64_t readPerformanceCounter() { return zePlatform::performanceCounter(); }

}  // namespace ZE
