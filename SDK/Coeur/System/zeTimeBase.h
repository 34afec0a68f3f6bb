#pragma once
// The process-wide time base: ticks and frames of fixed periods (in seconds) and a
// clock of seconds since a start point. The first initTimeBase fixes the periods
// until resetTimeBase. Before initialisation every conversion gives 0.

#include <cstdint>

#include "Coeur/System/zePerformanceCounter.h"  // the counter the clock reads

namespace ZE {

bool isTimeBaseInitialized();
// Ignored when the time base is already initialised.
void initTimeBase(double tickPeriod, double framePeriod);
void resetTimeBase();
// Clock start = now, last frame = 0 (also before initialisation). Returns 0.
int restartClock();

double secondsSinceStart();
double secondsSinceInit();
// Seconds per performance-counter count, queried anew.
double counterPeriod();
double tickPeriod();
double framePeriod();

// Conversions to ticks and frames add 0.5 and take the floor, except
// secondsToTicks, which adds 0.5 and truncates toward zero.
double ticksToSeconds(int64_t ticks);
int64_t secondsToTicks(double seconds);
int64_t currentTick();
int64_t framesToTicks(int64_t frames);
int64_t ticksToFrames(int64_t ticks);

// Stores the current frame number as the last frame; with unique set, a number
// equal to the last one becomes the next one.
void updateFrame(bool unique);
int64_t lastFrame();

}  // namespace ZE
