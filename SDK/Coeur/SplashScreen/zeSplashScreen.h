#pragma once
// The splash screen shown over the main window while the player starts and
// loads a scenario: one at a time, configured with a file, shown over an owner
// window, advanced in percent, hidden again. There is no splash window on this
// system yet: showing one reports that nothing was shown.

#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {

// showSplashScreen's result while no splash window can be made.
const int ZE_SPLASH_NOT_SHOWN = ZE_UNAVAILABLE;

// Stores the configuration file and module handle for the next show; 0 (ZE_INVALID_STATE while a splash is shown).
int setSplashConfig(const std::wstring& configurationFile, void* moduleHandle);
// The configuration file last stored (empty at start).
std::wstring getSplashConfig();
// Shows the splash over the owner window: 0 when shown, ZE_INVALID_STATE while one is shown,
// ZE_BAD_INDEX for a null owner, ZE_SPLASH_NOT_SHOWN when no splash window can be made.
int showSplashScreen(zePlatform::zeWindowHandle owner);
// 0 when none is shown or when it closed cleanly, else non-zero.
int hideSplashScreen();
// Progress of the shown splash in percent; each does nothing when none is shown.
void setSplashProgress(double step);
void setSplashProgressIncrement(double increment);
void advanceSplashProgress();

}  // namespace ZE
