#pragma once
// Reads a splash configuration file (XML, root "splash") into a splash screen:
// its window, progress bars, and steps of image and text sequences. Errors and
// warnings are logged; what could be read stays, and nothing here stops a start.

#include <string>

#include "Coeur/SplashScreen/zeSplashModel.h"

namespace ZE {

// Limits on what a file may ask for; a value beyond them is logged and ignored.
constexpr int ZE_SPLASH_MAX_SIDE = 16384;         // window size, coordinates, unit sizes
constexpr double ZE_SPLASH_MAX_SCALE = 64.0;
constexpr int ZE_SPLASH_MAX_FONT_SIZE = 1024;
constexpr double ZE_SPLASH_MAX_SECONDS = 1.0e6;   // durations and evolution steps
constexpr long ZE_SPLASH_MAX_FILE_BYTES = 1 << 20;
constexpr long long ZE_SPLASH_MAX_PICTURE_BYTES = 64ll << 20;
constexpr long long ZE_SPLASH_MAX_PICTURE_PIXELS = 4096ll * 4096;
constexpr long long ZE_SPLASH_MAX_TOTAL_PIXELS = 4 * ZE_SPLASH_MAX_PICTURE_PIXELS;

// 0 when the file was read (even with warnings), ZE_FAILED when it could not be
// opened or parsed, or has no "splash" root.
int loadSplashConfig(const std::wstring& path, zecSplashScreen& splash);

// The value syntax, exposed for the tests: "TRUE"/"FALSE" in any case; colours
// as "{r, g, b}" to 0x00BBGGRR, each part limited to 255.
enum class zeSplashBool { Missing, False, True, Invalid };
zeSplashBool parseSplashBool(const char* text);
uint32_t parseSplashColour(const std::string& text);

}  // namespace ZE
