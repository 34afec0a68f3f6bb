#pragma once
// Inside the platform layer only: what its X clients share.

#include <X11/Xlib.h>

namespace ZE {
namespace zePlatform {

// X errors on a watched connection (a window another client destroyed) are
// counted instead of ending the process; other connections keep their handler.
void watchXErrors(Display* display);
void unwatchXErrors(Display* display);
// The errors counted on a watched connection so far.
unsigned long xErrorCount(Display* display);
// The window system's own connection, or null before its first window.
Display* windowSystemDisplay();

}  // namespace zePlatform
}  // namespace ZE
