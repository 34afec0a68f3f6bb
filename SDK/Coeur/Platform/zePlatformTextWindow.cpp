/*
 * Shows centred lines of text in a fixed-size window that a left click or a close request
 * destroys. showTextWindow creates the window, stores a copy of its description under the handle
 * and then shows it. textWindowProc looks that copy up for each message, and paint redraws
 * everything from it on each erase. The entry goes at ZE_WM_DESTROY. The map has no lock, so
 * creating windows and handling their messages must stay on one thread.
 */
#include "Coeur/Platform/zePlatformTextWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo/cairo.h>

#include <map>
#include <mutex>
#include <vector>

#include "Coeur/Platform/zePlatformX11.h"

namespace ZE {
namespace zePlatform {

namespace {

const char* const kClassName = "Kelvra2About";
const char* const kFontFace = "DejaVu Sans";
const unsigned int kBackground = 0xF0F0F0;

// The text of each open window (the pump's thread only).
std::map<zeWindowHandle, zesTextWindowDescription>& openWindows() {
    static std::map<zeWindowHandle, zesTextWindowDescription> windows;
    return windows;
}

// Splits at LF, CR or CR LF. The CR of a pair is skipped and its LF makes the break, so "a\r\nb"
// gives two lines, not three. Empty text gives one empty line, and a final break adds one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        if (text[at] == '\n' || text[at] == '\r')
            out.emplace_back();
        else
            out.back() += text[at];
    }
    return out;
}

void paint(zeWindowHandle window, const zesTextWindowDescription& description) {
    Display* display = windowSystemDisplay();
    if (display == nullptr) return;
    zecWindowCanvas canvas;
    if (!canvas.create(display, description.width, description.height)) return;
    cairo_t* cairo = cairo_create(canvas.surface());
    cairo_set_source_rgb(cairo, ((kBackground >> 16) & 0xFF) / 255.0, ((kBackground >> 8) & 0xFF) / 255.0,
                         (kBackground & 0xFF) / 255.0);
    cairo_paint(cairo);
    cairo_rectangle(cairo, 0, description.textTop, description.width, description.textHeight);
    // Set after the background is painted, so the colour fills the window while text stays inside
    // its band.
    cairo_clip(cairo);
    cairo_select_font_face(cairo, kFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, description.fontSize);
    cairo_font_extents_t font;
    cairo_font_extents(cairo, &font);
    cairo_set_source_rgb(cairo, 0, 0, 0);
    // cairo places text by its baseline; adding the ascent puts the top of the first line at
    // textTop.
    double baseline = description.textTop + font.ascent;
    for (const std::string& line : lines(description.text)) {
        cairo_text_extents_t extents;
        cairo_text_extents(cairo, line.c_str(), &extents);
        // With a width of 300 and an advance of 100 the line starts at 100. A line wider than the
        // window starts left of 0 and is cut on both sides.
        cairo_move_to(cairo, (description.width - extents.x_advance) / 2, baseline);
        cairo_show_text(cairo, line.c_str());
        baseline += font.height;
    }
    cairo_destroy(cairo);
    canvas.put(window);
    XFlush(display);
}

std::intptr_t textWindowProc(zeWindowHandle window, unsigned int message, std::uintptr_t wParam,
                             std::intptr_t lParam) {
    // There is no entry while createWindow is still running, hence the tests against end() below.
    auto found = openWindows().find(window);
    switch (message) {
        case ZE_WM_ERASEBKGND:
            if (found != openWindows().end()) paint(window, found->second);
            return 1;
        case ZE_WM_LBUTTONDOWN:
        case ZE_WM_CLOSE:
            destroyWindow(window);
            return 0;
        case ZE_WM_DESTROY:
            if (found != openWindows().end()) openWindows().erase(found);
            return 0;
        default: return defaultWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace

zeWindowHandle showTextWindow(const zesTextWindowDescription& description) {
    zesWindowDescription window;
    window.className = kClassName;
    window.caption = description.title;
    window.x = description.x;
    window.y = description.y;
    window.width = description.width;
    window.height = description.height;
    window.background = kBackground;
    window.procedure = textWindowProc;
    window.doubleClicks = false;
    const zeWindowHandle handle = createWindow(window);
    if (handle == 0) return 0;
    // Stored before the window is shown, so that the first erase finds its text.
    openWindows()[handle] = description;
    if (Display* display = windowSystemDisplay()) {
        if (description.owner != 0) XSetTransientForHint(display, handle, description.owner);
        XSizeHints* hints = XAllocSizeHints();
        if (hints != nullptr) {
            // A fixed size, where it was put.
            hints->flags = USPosition | PPosition | PMinSize | PMaxSize | PWinGravity;
            // Static gravity makes x and y the place of the window's own area, not of the frame a
            // window manager adds.
            hints->win_gravity = StaticGravity;
            hints->x = description.x;
            hints->y = description.y;
            // Equal minimum and maximum sizes tell the window manager that the window cannot be
            // resized.
            hints->min_width = hints->max_width = description.width;
            hints->min_height = hints->max_height = description.height;
            // Set before showWindow, because window managers read these hints when the window is
            // mapped.
            XSetWMNormalHints(display, handle, hints);
            XFree(hints);
        }
    }
    showWindow(handle);
    return handle;
}

}  // namespace zePlatform
}  // namespace ZE
