#pragma once
// The splash thread: it makes the splash window in the middle of its parent,
// drives the current step on a 100 ms timer and paints what changed, until
// its stop request is set.

#include <memory>

#include "Coeur/SplashScreen/zeSplashModel.h"

namespace ZE {

// Milliseconds between two timer ticks.
constexpr int ZE_SPLASH_TICK_MILLISECONDS = 100;

// The thread's routine: 1 when nothing was shown (no show flag, no window), else
// 0 once the loop ended. The splash's ready event is signalled in both cases.
int runSplashThread(const std::shared_ptr<zecSplashScreen>& splash);

// One paint of the current step (the splash thread's, exposed for the tests).
void paintSplash(zecSplashScreen& splash, zePlatform::zecSplashPainter& painter);

}  // namespace ZE
