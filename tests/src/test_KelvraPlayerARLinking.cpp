// The libraries the dynamic loader brings in with the player, as ldd lists them:
// what it calls is there (the tracker's pose solvers included, which tracking
// instances run), the heavy libraries it never calls at start stay out
// (image codecs with their geodata, medical-imaging and HDF5 readers, SDL2 with
// its sound and Wayland libraries, which the message boxes load with the first box).

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>

#include "support/zeTestSupport.h"

namespace ZE {
namespace {

const std::string& playerLibraries() {
    static const test::CommandResult result =
        test::runCommand("ldd " + test::shellQuote(::ZE::test::binDir() + "/KelvraPlayerAR"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

TEST(PlayerLinking, LoadsWhatItCalls) {
    for (const char* library : {"libOgreMain.so", "libOgreOverlay.so", "liblua5.1.so", "libopencv_core.so",
                                "libopencv_imgproc.so", "libopencv_calib3d.so", "libjpeg.so", "libpng16.so", "libX11.so", "libzip.so"})
        EXPECT_NE(playerLibraries().find(library), std::string::npos) << library << " missing:\n" << playerLibraries();
}

TEST(PlayerLinking, LoadsNoLibraryItNeverCalls) {
    for (const char* library : {"libopencv_imgcodecs.so", "libgdal.so", "libgdcm", "libhdf5",
                                "libSDL2", "libpulse.so", "libwayland-client.so"})
        EXPECT_EQ(playerLibraries().find(library), std::string::npos) << library << " loaded:\n" << playerLibraries();
}

}  // namespace
}  // namespace ZE
