/*
 * Runs the splash window on its own thread, from its creation in the middle of the parent to its
 * closing. Each timer tick updates the current step, sets the tick flag and invalidates the
 * window; the paint that follows draws what is marked changed and clears the flag. An erase marks
 * everything changed and asks for the background again. Steps are read and painted under the
 * screen's lock, because the main thread changes progress at the same time.
 */
#include "Coeur/SplashScreen/zeSplashThread.h"

#include <algorithm>
#include <mutex>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zeTimeBase.h"

namespace ZE {

namespace {

using zePlatform::zecSplashPainter;
using zePlatform::zesSplashRect;

const char* const kWindowClass = "KELVRA ORV SPLASH";
const char* const kWindowTitle = "Splash";

// 0x00BBGGRR to the painter's 0xRRGGBB.
uint32_t painterColour(uint32_t colour) {
    // The outer bytes swap and green stays: 0x00112233 becomes 0x332211.
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Rectangles that do not meet give an inverted result, with right below left or bottom below top;
// nothing here corrects it.
zesSplashRect intersection(const zesSplashRect& a, const zesSplashRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Centres the splash in its parent's client area (the position is kept).
void centre(zecSplashScreen& splash) {
    int width = 0, height = 0;
    // When the parent's size cannot be had, the last position stays in force.
    if (!splash.window.parentClientSize(width, height)) return;
    // A splash wider than its parent gets a negative position, so it overhangs evenly: 400 in a
    // parent of 300 gives 150 - 200 = -50.
    splash.x = width / 2 - splash.width / 2;
    splash.y = height / 2 - splash.height / 2;
}

int createSplashWindow(zecSplashScreen& splash) {
    // A side of 0 is what a screen has when no window size was loaded; the thread then ends with 1
    // and shows nothing.
    if (splash.width == 0 || splash.height == 0) return ZE_NOT_INITIALIZED;
    centre(splash);
    const int created = splash.window.create(splash.parent, kWindowClass, kWindowTitle, splash.x, splash.y,
                                             splash.width, splash.height, splash.transparency,
                                             painterColour(splash.backgroundColour));
    return created == ZE_OK ? ZE_OK : ZE_FAILED;
}

// Guards drawImage, which uses the picture without a check of its own.
bool drawable(const zesSplashImage* image) { return image != nullptr && image->show && image->picture; }

void drawImage(const zesSplashImage& image, zecSplashPainter& painter) {
    // Scaling applies to the size and not to the position, and fractions are cut off: a width of
    // 101 at 0.5 gives 50.
    const zesSplashRect rect{image.x, image.y, image.x + static_cast<int>(image.width * image.scaleX),
                             image.y + static_cast<int>(image.height * image.scaleY)};
    painter.drawPicture(image.picture->pixels.data(), image.picture->width, image.picture->height, rect);
}

void drawText(const zesSplashText& text, zecSplashPainter& painter) {
    zePlatform::zesSplashTextStyle style;
    style.face = text.font->face;
    style.size = text.font->size;
    style.bold = text.font->bold;
    style.italic = text.font->italic;
    style.underlined = text.font->underlined;
    style.strikeout = text.font->strikeout;
    style.colour = painterColour(text.colour);
    const zesSplashRect rect{static_cast<int>(text.left), static_cast<int>(text.top), static_cast<int>(text.right),
                             static_cast<int>(text.bottom)};
    painter.drawText(text.text, rect, style);
}

void drawBar(const zesSplashProgressBar& bar, zecSplashPainter& painter) {
    const zesSplashRect whole{static_cast<int>(bar.x), static_cast<int>(bar.y), static_cast<int>(bar.right),
                              static_cast<int>(bar.bottom)};
    if (bar.backgroundBrush) {
        painter.setClip(whole);
        painter.fill(whole, painterColour(bar.backgroundColour));
    }
    if (!bar.barBrush) return;
    // Percent may run past its range, so 150 percent, a fraction of 1.5, still fills just the
    // whole bar.
    const double fraction = std::clamp(bar.fraction(), 0.0, 1.0);
    zesSplashRect filled = whole;
    // A bar from 20 to 220 at 0.25 is filled up to 20 + 50 = 70.
    filled.right = whole.left + static_cast<int>(fraction * (whole.right - whole.left));
    filled = intersection(filled, whole);
    painter.setClip(filled);
    painter.fill(filled, painterColour(bar.colour));
}

// The window procedure's part: timer, erase, paint and close.
class SplashHandler : public zePlatform::zecSplashWindowHandler {
public:
    explicit SplashHandler(zecSplashScreen& splash) : m_splash(splash) {}

    void onTimer() override {
        if (m_splash.closing) return;
        m_splash.updateCurrentStep(secondsSinceInit());
        // Set before the window is invalidated, since a paint without the tick draws no unit and
        // no bar.
        m_splash.tick = true;
        // firstErase starts false, so the first tick takes the other branch; later ones take it
        // only while the parent is not visible.
        if (m_splash.window.isParentVisible() && m_splash.firstErase) {
            m_splash.window.invalidate(false);
        } else {
            m_splash.window.invalidate(true);
            m_splash.firstErase = true;
        }
    }

    void onErase() override {
        if (m_splash.closing) return;
        // Centring again on each erase lets the splash follow a parent whose size has changed.
        centre(m_splash);
        m_splash.window.move(m_splash.x, m_splash.y);
        {
            std::lock_guard<std::recursive_mutex> guard(m_splash.lock);
            // Units already painted have their flag cleared, so without this mark they would not
            // be drawn again after the erase.
            if (zesSplashStep* step = m_splash.current()) step->markChanged();
        }
        m_splash.background = true;
    }

    void onPaint(zecSplashPainter& painter) override {
        if (m_splash.closing) return;
        paintSplash(m_splash, painter);
    }

    void onClose() override {
        // Set before the steps go, so that later timer, erase and paint calls return at once.
        m_splash.closing = true;
        m_splash.releaseSteps();
    }

private:
    zecSplashScreen& m_splash;
};

}  // namespace

void paintSplash(zecSplashScreen& splash, zecSplashPainter& painter) {
    // Held for the whole paint, so that the step and its units cannot be released or moved on
    // while they are drawn.
    std::lock_guard<std::recursive_mutex> guard(splash.lock);
    const bool tick = splash.tick;
    // Without a tick the background flag stays set, so the fill waits for the next ticked paint
    // and is not lost.
    if (splash.background && tick && splash.showBackground) {
        const zesSplashRect whole{0, 0, splash.width, splash.height};
        painter.setClip(whole);
        painter.fill(whole, painterColour(splash.backgroundColour));
        splash.background = false;
    }
    zesSplashStep* step = splash.current();
    if (step == nullptr) {
        if (!splash.noStepLogged) ZE_LOG_ERROR("Cannot acces to a step, they have been released...");
        splash.noStepLogged = true;
        splash.tick = false;
        return;
    }
    for (zesSplashImageSequence& sequence : step->images) {
        const zesSplashImage* image = sequence.currentUnit();
        // A sequence skipped here keeps its changed flag and is tried again at the next paint.
        if (!sequence.changed || !tick || !drawable(image)) continue;
        painter.setClip({image->x, image->y, image->x + static_cast<int>(image->width * image->scaleX),
                         image->y + static_cast<int>(image->height * image->scaleY)});
        drawImage(*image, painter);
        sequence.changed = false;
    }
    for (zesSplashTextSequence& sequence : step->texts) {
        const zesSplashText* text = sequence.currentUnit();
        if (!sequence.changed || !tick || text == nullptr || !text->show || !text->font) continue;
        // The clip also bounds the pictures redrawn below, so they restore the text's rectangle
        // without covering what lies around it.
        painter.setClip({static_cast<int>(text->left), static_cast<int>(text->top), static_cast<int>(text->right),
                         static_cast<int>(text->bottom)});
        // The pictures beneath come back first, so that no old character stays on them.
        for (const zesSplashImageSequence& images : step->images)
            if (drawable(images.currentUnit())) drawImage(*images.currentUnit(), painter);
        drawText(*text, painter);
        sequence.changed = false;
    }
    const zesSplashProgressBar& bar = *step->bar;
    // The bar has no changed flag and is drawn on every ticked paint. At 0 percent neither it nor
    // its background appears, even when time drives its fraction.
    if (bar.show && tick && bar.progress > 0.0) drawBar(bar, painter);
    splash.tick = false;
}

int runSplashThread(const std::shared_ptr<zecSplashScreen>& splash) {
    if (!splash->show || createSplashWindow(*splash) != ZE_OK) {
        // The starting thread waits for this event without a time limit, so the failing way out
        // must signal it too.
        splash->ready.signal();
        return 1;
    }
    // The step starts before the window shows and the loop runs, so the first tick finds start
    // times and brushes in place.
    splash->startFirstStep(secondsSinceInit());
    splash->closing = false;
    splash->window.show();
    splash->background = true;
    // Signalled before the loop, which keeps this thread until the splash ends; the starter can go
    // on meanwhile.
    splash->ready.signal();
    SplashHandler handler(*splash);
    splash->window.run(handler, ZE_SPLASH_TICK_MILLISECONDS, splash->stopRequest);
    // The window lives as long as the thread: it belongs to the thread's connection.
    splash->window.close();
    return 0;
}

}  // namespace ZE
