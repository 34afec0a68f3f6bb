/*
 * Shows a splash window inside a given X11 window and runs its event loop on a display connection
 * of its own. The handler paints through CairoPainter into an off-screen canvas, which run then
 * copies to the window. create must succeed first, then the window is placed, shown and run.
 * invalidate only sets flags that the loop looks at on its next turn, while wake writes to a pipe
 * that ends the loop's wait. close may be called more than once.
 */
#include "Coeur/Platform/zePlatformSplashWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <cairo/cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformX11.h"

namespace ZE {
namespace zePlatform {

namespace {

// The colour is 0xRRGGBB, and higher bits are ignored: 0xFF8000 gives 1.0, about 0.502 and 0.
void setColour(cairo_t* cairo, std::uint32_t colour) {
    cairo_set_source_rgb(cairo, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                         (colour & 0xFF) / 255.0);
}

void addRect(cairo_t* cairo, const zesSplashRect& rect) {
    cairo_rectangle(cairo, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Bytes of the UTF-8 character that starts at text[at].
size_t characterLength(const std::string& text, size_t at) {
    // Starts at 1 so that a caller's loop advances even on malformed text. For the bytes C3 A9,
    // the second has the top bits 10 of a continuation byte, so the length is 2.
    size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
    return length;
}

// Draws on a borrowed cairo context that must outlive the painter. The region of setClip holds
// until the next setClip; drawPicture and drawText narrow it further, but only between their save
// and restore.
class CairoPainter : public zecSplashPainter {
public:
    explicit CairoPainter(cairo_t* cairo) : m_cairo(cairo) {}

    void setClip(const zesSplashRect& clip) override {
        // cairo_clip can only shrink the current region, so the old one is dropped first.
        cairo_reset_clip(m_cairo);
        addRect(m_cairo, clip);
        cairo_clip(m_cairo);
    }

    void fill(const zesSplashRect& rect, std::uint32_t colour) override {
        if (rect.empty()) return;
        setColour(m_cairo, colour);
        addRect(m_cairo, rect);
        cairo_fill(m_cairo);
    }

    void drawPicture(const std::uint32_t* pixels, int width, int height, const zesSplashRect& rect) override {
        if (rect.empty() || width <= 0 || height <= 0) return;
        // cairo only reads a source surface.
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height,
            width * 4);
        cairo_save(m_cairo);
        addRect(m_cairo, rect);
        cairo_clip(m_cairo);
        // The offset comes before the scale so that it stays in canvas pixels. A picture 200 wide
        // in a rectangle 100 wide is then scaled by 0.5.
        cairo_translate(m_cairo, rect.left, rect.top);
        cairo_scale(m_cairo, static_cast<double>(rect.right - rect.left) / width,
                    static_cast<double>(rect.bottom - rect.top) / height);
        cairo_set_source_surface(m_cairo, picture, 0, 0);
        // The filter belongs to the source pattern, so it can be set only once the picture is the
        // source.
        cairo_pattern_set_filter(cairo_get_source(m_cairo), CAIRO_FILTER_GOOD);
        cairo_paint(m_cairo);
        cairo_restore(m_cairo);
        // The restore has dropped the context's own hold on the surface, so nothing keeps pointing
        // at the caller's pixels after this.
        cairo_surface_destroy(picture);
    }

    void drawText(const std::string& text, const zesSplashRect& rect, const zesSplashTextStyle& style) override {
        if (rect.empty() || text.empty()) return;
        cairo_save(m_cairo);
        addRect(m_cairo, rect);
        cairo_clip(m_cairo);
        cairo_select_font_face(m_cairo, style.face.c_str(),
                               style.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_font_extents_t font;
        cairo_set_font_size(m_cairo, style.size);
        cairo_font_extents(m_cairo, &font);
        // The font's height is the cell's height, as a Windows font's is.
        if (font.ascent + font.descent > 0) {
            // The extents were measured at style.size. If size 20 measures 25 high, 20 * 20 / 25 =
            // 16 gives a cell about 20 high.
            cairo_set_font_size(m_cairo, style.size * style.size / (font.ascent + font.descent));
            cairo_font_extents(m_cairo, &font);
        }
        // Must follow the final font size, because fitted measures with the font currently set.
        const std::string shown = fitted(text, rect.right - rect.left);
        cairo_text_extents_t extents;
        cairo_text_extents(m_cairo, shown.c_str(), &extents);
        // Centres the font's cell in the rectangle: top 10, bottom 50, ascent 15 and descent 5
        // give 10 + (40 - 20) / 2 + 15 = 35.
        const double baseline = rect.top + (rect.bottom - rect.top - font.ascent - font.descent) / 2 + font.ascent;
        setColour(m_cairo, style.colour);
        cairo_move_to(m_cairo, rect.left, baseline);
        cairo_show_text(m_cairo, shown.c_str());
        // A fourteenth of the text size, but at least one pixel: size 28 gives 2.
        const double thickness = style.size / 14.0 > 1.0 ? style.size / 14.0 : 1.0;
        cairo_set_line_width(m_cairo, thickness);
        if (style.underlined) line(rect.left, baseline + thickness * 1.5, extents.x_advance);
        if (style.strikeout) line(rect.left, baseline - font.ascent * 0.3, extents.x_advance);
        cairo_restore(m_cairo);
    }

private:
    void line(double x, double y, double length) {
        cairo_move_to(m_cairo, x, y);
        cairo_line_to(m_cairo, x + length, y);
        cairo_stroke(m_cairo);
    }

    // The advance includes blanks at the ends of the text, which the width of the ink leaves out.
    double advance(const std::string& text) {
        cairo_text_extents_t extents;
        cairo_text_extents(m_cairo, text.c_str(), &extents);
        return extents.x_advance;
    }

    // The text, or as much of it as fits before "...".
    std::string fitted(const std::string& text, int width) {
        if (advance(text) <= width) return text;
        std::vector<size_t> ends;
        // Collects the offset where each character starts, so that a cut never splits a UTF-8
        // character.
        for (size_t at = 0; at < text.size(); at += characterLength(text, at)) ends.push_back(at);
        // Goes from the longest cut to the shortest: "abcd" is tried as "abc...", "ab...", "a..."
        // and "...".
        for (size_t count = ends.size(); count-- > 0;) {
            const std::string cut = text.substr(0, ends[count]) + "...";
            if (advance(cut) <= width) return cut;
        }
        // Even the dots are too wide here; the clip set by drawText cuts them.
        return "...";
    }

    cairo_t* m_cairo;
};

}  // namespace

// display is null while closed, and window is 0 before creation and once the window is gone, so
// the methods test these before calling Xlib. The pipe lasts from the constructor to the
// destructor and so outlives close.
struct zecSplashWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    Window parent = 0;
    std::unique_ptr<zecWindowCanvas> canvas;
    bool grabbed = true;  // a transparent window's canvas starts from what the window shows
    // The read end, then the write end. Both are -1 when there is no pipe; run then waits for X
    // events and its timer alone.
    int wake[2] = {-1, -1};
    bool paint = false;
    // Set when at least one request since the last paint asked for erasing.
    bool erase = false;
};

zecSplashWindow::zecSplashWindow() : m_impl(std::make_unique<Impl>()) {
    // Non-blocking at both ends: draining must stop at an empty pipe, and wake must not wait on a
    // full one.
    if (pipe2(m_impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) m_impl->wake[0] = m_impl->wake[1] = -1;
}

zecSplashWindow::~zecSplashWindow() {
    close();
    for (int fd : m_impl->wake)
        if (fd >= 0) ::close(fd);
}

int zecSplashWindow::create(zeWindowHandle parent, const std::string& className, const std::string& title, int x,
                            int y, int width, int height, bool transparent, std::uint32_t background) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return ZE_NOT_INITIALIZED;
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return ZE_NOT_INITIALIZED;
    watchXErrors(display);
    m_impl->display = display;
    m_impl->parent = parent;

    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes = {};
    unsigned long mask = CWEventMask | CWCursor;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    attributes.cursor = XCreateFontCursor(display, XC_watch);
    // A transparent window gets no background pixel, so the server does not fill it and what was
    // on the screen there stays for the canvas to grab.
    if (!transparent) {
        XColor colour = {};
        // Multiplying by 257 spreads 8 bits over the 16 that X uses: 0xFF becomes 0xFFFF and 0x80
        // becomes 0x8080.
        colour.red = static_cast<unsigned short>(((background >> 16) & 0xFF) * 257);
        colour.green = static_cast<unsigned short>(((background >> 8) & 0xFF) * 257);
        colour.blue = static_cast<unsigned short>((background & 0xFF) * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        attributes.background_pixel =
            XAllocColor(display, DefaultColormap(display, screen), &colour) ? colour.pixel : BlackPixel(display, screen);
        mask |= CWBackPixel;
    }
    // X reports errors late. This sync brings in those of earlier requests before the count is
    // taken, and the one after XCreateWindow waits for its own, so a changed count means that the
    // creation failed.
    XSync(display, False);
    const unsigned long errorsBefore = xErrorCount(display);
    const Window window = XCreateWindow(display, parent, x, y, static_cast<unsigned int>(width),
                                        static_cast<unsigned int>(height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, mask, &attributes);
    XSync(display, False);
    if (window == 0 || xErrorCount(display) != errorsBefore) {
        ZE_LOG_ERROR("Cannot create the splash window.");
        close();
        return ZE_FAILED;
    }
    m_impl->window = window;
    // XClassHint wants writable, zero-terminated text, so the name is copied; the copy needs to
    // last only until XSetClassHint returns.
    std::vector<char> classText(className.begin(), className.end());
    classText.push_back('\0');
    XClassHint hint;
    hint.res_name = classText.data();
    hint.res_class = classText.data();
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, title.c_str());
    m_impl->canvas = std::make_unique<zecWindowCanvas>();
    if (!m_impl->canvas->create(display, width, height)) {
        ZE_LOG_ERROR("Cannot create the splash window.");
        close();
        return ZE_FAILED;
    }
    cairo_t* cairo = cairo_create(m_impl->canvas->surface());
    setColour(cairo, background);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    // An opaque window's canvas is complete with the background just painted; a transparent one
    // must still be grabbed before the first paint.
    m_impl->grabbed = !transparent;
    return ZE_OK;
}

// Asks the server at each call, so a parent resized since create gives its new size. On false the
// arguments are left untouched.
bool zecSplashWindow::parentClientSize(int& width, int& height) const {
    XWindowAttributes attributes;
    if (m_impl->display == nullptr || !XGetWindowAttributes(m_impl->display, m_impl->parent, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool zecSplashWindow::isParentVisible() const {
    XWindowAttributes attributes;
    // IsViewable also requires the parent's own ancestors to be mapped, so a parent inside a
    // hidden window is not visible.
    return m_impl->display != nullptr && XGetWindowAttributes(m_impl->display, m_impl->parent, &attributes) &&
           attributes.map_state == IsViewable;
}

void zecSplashWindow::move(int x, int y) {
    if (m_impl->window == 0) return;
    XMoveWindow(m_impl->display, m_impl->window, x, y);
    XRaiseWindow(m_impl->display, m_impl->window);
}

void zecSplashWindow::show() {
    if (m_impl->window == 0) return;
    XMapRaised(m_impl->display, m_impl->window);
    // Without the flush the request could stay in Xlib's buffer until a later call sends it.
    XFlush(m_impl->display);
}

void zecSplashWindow::invalidate(bool erase) {
    m_impl->paint = true;
    // A request to erase sticks until the next paint: invalidate(true) followed by
    // invalidate(false) still erases.
    m_impl->erase = m_impl->erase || erase;
}

// Each turn handles the waiting events, then the timer, then painting, and then sleeps until the
// next deadline, an X event or a wake. stop is tested again between steps so that a handler that
// sets it ends the loop without another wait.
int zecSplashWindow::run(zecSplashWindowHandler& handler, int periodMilliseconds, const std::atomic<bool>& stop) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMilliseconds);
    Impl& impl = *m_impl;
    if (impl.window == 0) return ZE_NOT_INITIALIZED;
    auto next = Clock::now() + period;
    while (!stop) {
        while (XPending(impl.display) > 0) {
            XEvent event;
            XNextEvent(impl.display, &event);
            // Exposed areas come as a series of events, and a count of 0 marks the last, so one
            // repaint serves the series.
            if (event.type == Expose && event.xexpose.count == 0) invalidate(true);
            if (event.type == DestroyNotify && event.xdestroywindow.window == impl.window) {
                // The window no longer exists, and the zero keeps close from destroying it again.
                impl.window = 0;
                handler.onClose();
                return ZE_OK;
            }
        }
        if (stop) break;
        const auto now = Clock::now();
        if (now >= next) {
            // The splash stays above the windows its parent gets later (the renderer's).
            XRaiseWindow(impl.display, impl.window);
            handler.onTimer();
            // Counted from now and not from the missed deadline, so a slow turn is not followed by
            // a burst of timer calls.
            next = now + period;
        }
        if (impl.paint) {
            if (impl.erase) handler.onErase();
            // Cleared before onPaint, so an invalidate made while painting is kept for the next
            // turn; one made in onErase is covered by this paint.
            impl.paint = impl.erase = false;
            // Done once only, as a later grab would pick up the splash's own picture.
            if (!impl.grabbed) impl.canvas->grab(impl.window);
            impl.grabbed = true;
            cairo_t* cairo = cairo_create(impl.canvas->surface());
            CairoPainter painter(cairo);
            handler.onPaint(painter);
            cairo_destroy(cairo);
            impl.canvas->put(impl.window);
        }
        // poll knows nothing of Xlib's buffer, so the requests must be sent before the wait.
        XFlush(impl.display);
        if (stop) break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd waits[2] = {{ConnectionNumber(impl.display), POLLIN, 0}, {impl.wake[0], POLLIN, 0}};
        // A deadline already passed gives 0, since a negative time-out would make poll wait
        // without limit. An interrupted wait just starts another turn.
        if (poll(waits, impl.wake[0] >= 0 ? 2 : 1, wait > 0 ? static_cast<int>(wait) : 0) < 0 && errno != EINTR) {
            ZE_LOG_ERROR("Error on GetMessageLoop : %d", errno);
            return ZE_SYSCALL_FAILED;
        }
        char drained[64];
        // Empties the pipe, so several wakes cost one turn; a byte left behind would end the next
        // wait at once.
        while (impl.wake[0] >= 0 && read(impl.wake[0], drained, sizeof drained) > 0) {
        }
    }
    return ZE_OK;
}

void zecSplashWindow::close() {
    Impl& impl = *m_impl;
    // The canvas was created on this display, so it goes before the connection closes.
    impl.canvas.reset();
    if (impl.display == nullptr) return;
    if (impl.window != 0) XDestroyWindow(impl.display, impl.window);
    impl.window = 0;
    // Brings in errors from the destruction, such as a window already gone with its parent, while
    // they are still being watched.
    XSync(impl.display, False);
    unwatchXErrors(impl.display);
    XCloseDisplay(impl.display);
    impl.display = nullptr;
}

void zecSplashWindow::wake() {
    if (m_impl->wake[1] < 0) return;
    // The value means nothing; a byte in the pipe is what ends the wait.
    const char byte = 1;
    // A full pipe already wakes the loop.
    if (write(m_impl->wake[1], &byte, 1) < 0) return;
}

}  // namespace zePlatform
}  // namespace ZE
