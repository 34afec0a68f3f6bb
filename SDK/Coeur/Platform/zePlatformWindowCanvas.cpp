/*
 * Lets cairo and X work on one block of pixels. create wraps the memory of a cairo image surface
 * in an XImage, grab reads a window into it and put sends it to a window. Both use the image
 * unchecked, so create must have returned true first.
 */
#include <cstring>

#include "Coeur/Platform/zePlatformX11.h"

namespace ZE {
namespace zePlatform {

zecWindowCanvas::~zecWindowCanvas() {
    if (m_image != nullptr) {
        m_image->data = nullptr;  // the surface's memory
        XDestroyImage(m_image);
    }
    // create can stop half way, so each handle is tested on its own.
    if (m_gc != nullptr) XFreeGC(m_display, m_gc);
    if (m_surface != nullptr) cairo_surface_destroy(m_surface);
}

bool zecWindowCanvas::create(Display* display, int width, int height) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    // cairo's RGB24 pixels are the X pixels of such a visual.
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
        visual->blue_mask != 0xFF)
        return false;
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) return false;
    m_display = display;
    m_image = XCreateImage(display, visual, 24, ZPixmap, 0,
                           reinterpret_cast<char*>(cairo_image_surface_get_data(m_surface)),
                           static_cast<unsigned int>(width), static_cast<unsigned int>(height), 32,
                           cairo_image_surface_get_stride(m_surface));
    if (m_image == nullptr || m_image->bits_per_pixel != 32) return false;
    // cairo stores pixels in host order, low byte first on little-endian machines; Xlib swaps them
    // if the server differs.
    m_image->byte_order = LSBFirst;
    m_gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
    return m_gc != nullptr;
}

void zecWindowCanvas::grab(Window window) {
    cairo_surface_flush(m_surface);
    XGetSubImage(m_display, window, 0, 0, static_cast<unsigned int>(m_image->width),
                 static_cast<unsigned int>(m_image->height), AllPlanes, ZPixmap, m_image, 0, 0);
    // cairo must drop what it cached, since X wrote the pixels behind its back.
    cairo_surface_mark_dirty(m_surface);
}

void zecWindowCanvas::put(Window window) {
    cairo_surface_flush(m_surface);
    XPutImage(m_display, window, m_gc, m_image, 0, 0, 0, 0, static_cast<unsigned int>(m_image->width),
              static_cast<unsigned int>(m_image->height));
}

}  // namespace zePlatform
}  // namespace ZE
