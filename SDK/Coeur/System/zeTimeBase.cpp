/*
 * Turns performance-counter readings into seconds, ticks and frames for the whole process.
 * initTimeBase stores the periods and their ratios once and raises the initialised flag last; the
 * readers test that flag before they use a stored period or start point. The current tick and
 * frame come from the seconds since clockStart divided by a period, while conversions between
 * ticks and frames use the stored ratios. Results pass through toInteger, which absorbs the
 * infinities and NaNs that a zero period produces.
 */
#include "Coeur/System/zeTimeBase.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "Coeur/Platform/zePlatformClock.h"
#include "Coeur/System/zePerformanceCounter.h"

namespace ZE {

namespace {

// Read by every thread without a lock: each field is atomic, and the initialised
// flag publishes the periods stored before it. The splash screen thread and the
// main thread may both initialise: the writers of the periods take a lock.
struct TimeBase {
    std::atomic<bool> initialised{false};
    std::atomic<double> tickPeriod{0.0};
    std::atomic<double> framePeriod{0.0};
    std::atomic<double> framesPerTick{0.0};
    std::atomic<double> ticksPerFrame{0.0};
    std::atomic<double> counterPeriod{0.0};
    std::atomic<int64_t> clockStart{0};
    std::atomic<int64_t> initStart{0};
    std::atomic<int64_t> lastFrame{0};
};

TimeBase g_timeBase;
std::mutex g_initMutex;

bool initialised() { return g_timeBase.initialised.load(std::memory_order_acquire); }

// A value outside the 64-bit range (or not a number: a zero period) counts as 0.
int64_t toInteger(double value) {
    // The limit lies just under 2^63, about 9.22e18, because casting a double outside the 64-bit
    // range is undefined behaviour.
    const double limit = 9.2e18;
    return value > -limit && value < limit ? static_cast<int64_t>(value) : 0;
}

// Halves go upwards on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int64_t roundHalfUp(double value) { return toInteger(std::floor(value + 0.5)); }

double secondsSince(const std::atomic<int64_t>& start) {
    if (!initialised()) return 0.0;
    return static_cast<double>(readPerformanceCounter() - start.load(std::memory_order_relaxed)) *
           g_timeBase.counterPeriod.load(std::memory_order_relaxed);
}

}  // namespace

bool isTimeBaseInitialized() { return initialised(); }

void initTimeBase(double tickPeriod, double framePeriod) {
    std::lock_guard<std::mutex> guard(g_initMutex);
    // Tested under the lock, so of two threads that initialise together the second finds the flag
    // set and leaves the first one's periods alone.
    if (initialised()) return;
    g_timeBase.counterPeriod.store(counterPeriod(), std::memory_order_relaxed);
    int64_t now = readPerformanceCounter();
    g_timeBase.clockStart.store(now, std::memory_order_relaxed);
    g_timeBase.initStart.store(now, std::memory_order_relaxed);
    g_timeBase.lastFrame.store(0, std::memory_order_relaxed);
    g_timeBase.tickPeriod.store(tickPeriod, std::memory_order_relaxed);
    g_timeBase.framePeriod.store(framePeriod, std::memory_order_relaxed);
    // With a tick of 0.01 s and a frame of 0.04 s this is 0.25, its inverse is 4, and 100 ticks
    // convert to 25 frames.
    double framesPerTick = tickPeriod / framePeriod;
    g_timeBase.framesPerTick.store(framesPerTick, std::memory_order_relaxed);
    g_timeBase.ticksPerFrame.store(1.0 / framesPerTick, std::memory_order_relaxed);
    g_timeBase.initialised.store(true, std::memory_order_release);
}

void resetTimeBase() {
    std::lock_guard<std::mutex> guard(g_initMutex);
    // Only the flag is cleared. The old values stay in their fields, but the readers give 0 until
    // the next initTimeBase overwrites them.
    g_timeBase.initialised.store(false, std::memory_order_release);
}

int restartClock() {
    // initStart is left alone, so secondsSinceInit runs on across a restart.
    g_timeBase.clockStart.store(readPerformanceCounter(), std::memory_order_relaxed);
    g_timeBase.lastFrame.store(0, std::memory_order_relaxed);
    return 0;
}

double secondsSinceStart() { return secondsSince(g_timeBase.clockStart); }
double secondsSinceInit() { return secondsSince(g_timeBase.initStart); }

double counterPeriod() {
    int64_t frequency = zePlatform::performanceFrequency();
    // A frequency of zero or less gives a period of 0, which makes the clock read 0 seconds.
    return frequency > 0 ? 1.0 / static_cast<double>(frequency) : 0.0;
}

double tickPeriod() { return initialised() ? g_timeBase.tickPeriod.load(std::memory_order_relaxed) : 0.0; }
double framePeriod() { return initialised() ? g_timeBase.framePeriod.load(std::memory_order_relaxed) : 0.0; }

double ticksToSeconds(int64_t ticks) { return static_cast<double>(ticks) * tickPeriod(); }

int64_t secondsToTicks(double seconds) {
    double period = tickPeriod();
    // The cast truncates, so negative times differ from roundHalfUp: -1.7 periods become -1.2 and
    // then -1, where a floor would give -2.
    return period != 0.0 ? toInteger(seconds / period + 0.5) : 0;
}

int64_t currentTick() {
    double period = tickPeriod();
    return period != 0.0 ? roundHalfUp(secondsSinceStart() / period) : 0;
}

int64_t framesToTicks(int64_t frames) {
    if (!initialised()) return 0;
    return roundHalfUp(static_cast<double>(frames) * g_timeBase.ticksPerFrame.load(std::memory_order_relaxed));
}

int64_t ticksToFrames(int64_t ticks) {
    if (!initialised()) return 0;
    return roundHalfUp(static_cast<double>(ticks) * g_timeBase.framesPerTick.load(std::memory_order_relaxed));
}

void updateFrame(bool unique) {
    if (!initialised()) return;
    int64_t frame = roundHalfUp(secondsSinceStart() / g_timeBase.framePeriod.load(std::memory_order_relaxed));
    if (unique && frame == g_timeBase.lastFrame.load(std::memory_order_relaxed)) ++frame;
    g_timeBase.lastFrame.store(frame, std::memory_order_relaxed);
}

int64_t lastFrame() { return initialised() ? g_timeBase.lastFrame.load(std::memory_order_relaxed) : 0; }

}  // namespace ZE
