#pragma once
// The splash screen shown over the main window while the player starts and
// loads a scenario: one at a time, configured with a file, started over a parent
// window, advanced in percent, stopped again. Its own thread draws it (see
// zeSplashThread.h); every operation here runs under one process-wide lock.

#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {

// Stores the configuration file and module handle for the next start; 0, or
// ZE_INVALID_STATE while a splash exists.
int setSplashScreenConfig(const std::wstring& configurationFile, void* moduleHandle);
// The configuration file last stored (empty at start).
std::wstring getSplashScreenConfig();
// Loads the stored file and starts the splash thread over the parent: the thread's
// start result (0), ZE_INVALID_STATE while a splash exists, ZE_BAD_INDEX for a null
// parent. A file that cannot be read or shows nothing still starts the thread.
int startSplashScreen(zePlatform::zeWindowHandle parent);
// Stops and deletes the splash: 0 when there is none or its thread ended cleanly;
// ZE_FAILED when it had no window or its thread did not end within 5 s (it is then
// left running, detached, with everything it uses).
int stopSplashScreen();
// Progress of the running splash in percent; each does nothing without one.
void setSplashProgress(double percent);
void setSplashProgressIncrement(double percent);
void advanceSplashProgress();

}  // namespace ZE
