#include "Coeur/Platform/zePlatformClock.h"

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

}  // namespace zePlatform
}  // namespace ZE
