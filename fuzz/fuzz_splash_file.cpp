// The bytes as a splash configuration file (".ssc"), beside two small pictures it
// may name ("a.bmp", "b.jpg"); what it loads is then driven through its steps
// and painted, and every painted rectangle must stay inside the file's limits.
#include <cstdlib>
#include <string>

#include "Coeur/Image/zeBitmap.h"
#include "Coeur/Image/zeJpeg.h"
#include "Coeur/SplashScreen/zeSplashConfigReader.h"
#include "Coeur/SplashScreen/zeSplashThread.h"
#include "zeFuzzSupport.h"

namespace {

using ZE::zePlatform::zesSplashRect;

// A rectangle of the file's limits, scaled pictures included.
bool bounded(const zesSplashRect& rect) {
    // The factor 1 + scale leaves room for a picture grown by the largest scale, and 2 for its
    // position: a side of 1000 and a scale of 3 would give 8000 either way from zero.
    const long limit = 2L * ZE::ZE_SPLASH_MAX_SIDE * (1L + static_cast<long>(ZE::ZE_SPLASH_MAX_SCALE));
    return rect.left >= -limit && rect.top >= -limit && rect.right <= limit && rect.bottom <= limit;
}

// Draws nothing: it stands where a real painter would and aborts on the first argument out of
// range, which the fuzzer reports as a crash.
class CheckingPainter : public ZE::zePlatform::zecSplashPainter {
public:
    void setClip(const zesSplashRect& clip) override { check(clip); }
    void fill(const zesSplashRect& rect, std::uint32_t) override { check(rect); }
    void drawPicture(const std::uint32_t* pixels, int width, int height, const zesSplashRect& rect) override {
        check(rect);
        // Must come before the read below, where a zero side would make the index wrap round.
        if (pixels == nullptr || width <= 0 || height <= 0) std::abort();
        // Touches the last pixel, index 5 for a 3 by 2 picture, so that a buffer shorter than its
        // stated size is seen. The volatile keeps the read, and the cast makes the product size_t
        // before it can overflow an int.
        volatile std::uint32_t last = pixels[static_cast<size_t>(width) * height - 1];
        (void)last;
    }
    void drawText(const std::string&, const zesSplashRect& rect, const ZE::zePlatform::zesSplashTextStyle& style) override {
        check(rect);
        if (style.size < 1 || style.size > ZE::ZE_SPLASH_MAX_FONT_SIZE) std::abort();
    }

private:
    static void check(const zesSplashRect& rect) {
        if (!bounded(rect)) std::abort();
    }
};

// The pictures the inputs may name, written once.
void writePictures() {
    static bool written = false;
    if (written) return;
    written = true;
    ZE::zesBitmap* bitmap = ZE::createBitmap(3, 2);
    // The cast wraps at 256, so byte 7 holds 280 - 256 = 24.
    for (uint32_t i = 0; i < bitmap->info.imageSize; ++i) bitmap->pixels[i] = static_cast<uint8_t>(i * 40);
    ZE::writeBmpFile(ZE::fuzz::tempPath("a.bmp"), bitmap);
    ZE::releaseBitmap(&bitmap);
    std::string jpeg;
    if (ZE::encodeJpeg(cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 200, 30)), 80, jpeg))
        ZE::fuzz::writeInput("b.jpg", reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes before the load, because the configuration may name these pictures.
    writePictures();
    ZE::zecSplashScreen splash;
    if (ZE::loadSplashConfig(ZE::fuzz::writeInput("splash.ssc", data, size), splash) != 0) return 0;
    if (splash.width < 0 || splash.width > ZE::ZE_SPLASH_MAX_SIDE || splash.height < 0 ||
        splash.height > ZE::ZE_SPLASH_MAX_SIDE)
        std::abort();
    CheckingPainter painter;
    splash.startFirstStep(0.0);
    // Goes past both ends of a percentage on purpose, with 250 and -5.
    const double progress[] = {0.0, 40.0, 100.0, 250.0, -5.0};
    for (int turn = 0; turn < 5; ++turn) {
        splash.updateCurrentStep(turn * 1.7);
        // Time only moves forward: turn 1 updates at 1.7 and sets progress at 1.8, turn 2 at 3.4
        // and 3.5.
        splash.setProgress(progress[turn], turn * 1.7 + 0.1);
        splash.setProgressIncrement(7.5);
        splash.advanceProgress();
        // Both flags are set again each turn, so every paint starts with them on whatever the
        // steps before it left.
        splash.tick = true;
        splash.background = true;
        ZE::paintSplash(splash, painter);
    }
    return 0;
}
