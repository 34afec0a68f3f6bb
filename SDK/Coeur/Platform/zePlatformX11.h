#pragma once
// Inside the platform layer only: what its X clients share.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo/cairo.h>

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

// A picture of a window's size that cairo paints in memory and that is then put
// into the window as it is (cairo's own X surfaces leak a record at each
// picture they upload).
class zecWindowCanvas {
public:
    zecWindowCanvas() = default;
    ~zecWindowCanvas();
    zecWindowCanvas(const zecWindowCanvas&) = delete;
    zecWindowCanvas& operator=(const zecWindowCanvas&) = delete;

    // False when the screen's visual is not 24-bit true colour, or the memory is missing.
    bool create(Display* display, int width, int height);
    cairo_surface_t* surface() const { return m_surface; }
    // Fills the canvas with what the window shows now.
    void grab(Window window);
    // Puts the canvas into the window's top left corner.
    void put(Window window);

private:
    Display* m_display = nullptr;
    cairo_surface_t* m_surface = nullptr;
    XImage* m_image = nullptr;
    GC m_gc = nullptr;
};

}  // namespace zePlatform
}  // namespace ZE
