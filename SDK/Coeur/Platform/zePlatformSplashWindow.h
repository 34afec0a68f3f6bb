#pragma once
// The splash screen's window: a child of the player's window made on an X
// connection of its own, so that the splash thread runs its loop and paints
// (with cairo) while the main thread keeps working. Everything but wake runs on
// the thread that created the window; the object itself may outlive the window
// (wake stays safe until it is destroyed).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {
namespace zePlatform {

struct zesSplashRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

struct zesSplashTextStyle {
    std::string face;
    int size = 12;  // pixels, as a font height
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    bool strikeout = false;
    std::uint32_t colour = 0;  // 0xRRGGBB
};

// Drawing inside one paint; every call draws only inside the clip rectangle.
class zecSplashPainter {
public:
    virtual ~zecSplashPainter() = default;
    virtual void setClip(const zesSplashRect& clip) = 0;
    virtual void fill(const zesSplashRect& rect, std::uint32_t colour) = 0;  // 0xRRGGBB
    // Pixels 0x00RRGGBB, rows from the top, stretched smoothly into the rectangle.
    virtual void drawPicture(const std::uint32_t* pixels, int width, int height, const zesSplashRect& rect) = 0;
    // One line (UTF-8), from the left, centred vertically; cut with "..." when too long.
    virtual void drawText(const std::string& text, const zesSplashRect& rect, const zesSplashTextStyle& style) = 0;
};

// What the window's loop calls.
class zecSplashWindowHandler {
public:
    virtual ~zecSplashWindowHandler() = default;
    virtual void onTimer() = 0;
    // Before a paint that was asked with erase (and when the window was exposed).
    virtual void onErase() = 0;
    virtual void onPaint(zecSplashPainter& painter) = 0;
    // The window was destroyed under the loop (its parent went); the loop ends.
    virtual void onClose() = 0;
};

class zecSplashWindow {
public:
    zecSplashWindow();
    ~zecSplashWindow();
    zecSplashWindow(const zecSplashWindow&) = delete;
    zecSplashWindow& operator=(const zecSplashWindow&) = delete;

    // Opens the connection and makes the child window (class, title, size, place;
    // without background with transparent). 0, ZE_NOT_INITIALIZED without display,
    // ZE_FAILED when the window cannot be made (logged).
    int create(zeWindowHandle parent, const std::string& className, const std::string& title, int x, int y,
               int width, int height, bool transparent, std::uint32_t background);
    bool parentClientSize(int& width, int& height) const;
    bool isParentVisible() const;
    // Moves the window (kept above its siblings) without repainting it.
    void move(int x, int y);
    void show();
    // Asks for a paint at the next turn of the loop, with onErase first when erase is set.
    void invalidate(bool erase);
    // Runs the loop: onTimer every period, the paints, until stop is set (by the
    // thread itself, or by wake from another). 0, or ZE_SYSCALL_FAILED when waiting failed (logged).
    int run(zecSplashWindowHandler& handler, int periodMilliseconds, const std::atomic<bool>& stop);
    // Destroys the window and closes the connection (also done by the destructor).
    void close();
    // Any thread: the loop looks at its stop flag now.
    void wake();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zePlatform
}  // namespace ZE
