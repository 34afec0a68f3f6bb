// The splash screen in a real window: started over a main window, drawn by its
// own thread, read back from a screenshot, and the one-at-a-time rules of the
// process-wide operations.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using namespace std::chrono_literals;
using test::runCommand;
using test::ScopedTempDir;
using test::shellQuote;
using test::writeWholeFile;
namespace zp = zePlatform;

// A shown main window of 800 x 600 pixels.
class MainWindow {
public:
    MainWindow() {
        zp::zesWindowDescription description;
        description.className = "SplashTest";
        description.caption = "splash test";
        description.x = 20;
        description.y = 30;
        description.background = 0x202020;
        handle = zp::createWindow(description);
        if (handle != 0) zp::showWindow(handle);
        zp::pumpMessages();
    }
    ~MainWindow() {
        if (handle != 0) zp::destroyWindow(handle);
        zp::pumpMessages();
    }
    zp::zeWindowHandle handle = 0;
};

class SplashScreenTest : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        KELVRA_SKIP_WITHOUT_DISPLAY();
        ASSERT_NE(main.handle, 0u);
    }
    void TearDown() override { stopSplashScreen(); }

    void configure(const std::string& xml) {
        writeWholeFile(folder.file("splash.ssc"), xml);
        ASSERT_EQ(0, setSplashScreenConfig(folder.wfile("splash.ssc"), nullptr));
    }

    ScopedTempDir folder;
    MainWindow main;
};

TEST_F(SplashScreenTest, PictureCentredOverTheMainWindowAndTheBarFilledToItsProgress) {
    if (runCommand("command -v import && command -v xdotool").exitCode != 0)
        GTEST_SKIP() << "needs ImageMagick's import and xdotool";
    // A solid orange picture of 300 x 200 written by python, a 200-pixel bar below it.
    ASSERT_EQ(0, runCommand("/usr/bin/python3 -c " +
                            shellQuote("import cv2, numpy, sys; i = numpy.zeros((200, 300, 3), numpy.uint8); "
                                       "i[:] = (0, 128, 255); cv2.imwrite(sys.argv[1], i)") +
                            " " + shellQuote(folder.file("picture.bmp")))
                     .exitCode);
    configure("<splash version='1'>"
              "<window width='300' height='240' show='true' show_background='true' backgroundcolor='{0,0,255}'/>"
              "<progressbar x='50' y='215' width='200' height='10' color='{0,255,0}' backgroundcolor='{80,80,80}' "
              "show='true' showbackground='true' evol_param='progress'/>"
              "<step><image_sequence><image x='0' y='0' location='picture.bmp'/></image_sequence></step>"
              "</splash>");
    ASSERT_EQ(0, startSplashScreen(main.handle));
    setSplashProgress(40.0);

    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(zp::getClientRect(main.handle, x, y, width, height));
    const int left = x + width / 2 - 150, top = y + height / 2 - 120;
    // The screenshot's check: the picture fills the splash's top 200 rows at the
    // centre of the main window, and 80 of the bar's 200 pixels are green.
    const std::string check =
        "import cv2, sys\n"
        "i = cv2.imread(sys.argv[1])\n"
        "l, t = int(sys.argv[2]), int(sys.argv[3])\n"
        "def near(p, c): return all(abs(int(a) - b) <= 2 for a, b in zip(p, c))\n"
        "pic = all(near(i[t + dy, l + dx], (0, 128, 255)) for dy in (0, 100, 199) for dx in (0, 150, 299))\n"
        "outside = not near(i[t + 100, l - 2], (0, 128, 255)) and not near(i[t - 2, l + 150], (0, 128, 255))\n"
        "row = i[t + 220, l + 50:l + 250]\n"
        "green = sum(1 for p in row if near(p, (0, 255, 0)))\n"
        "grey = sum(1 for p in row if near(p, (80, 80, 80)))\n"
        "print(pic, outside, green, grey)\n"
        "sys.exit(0 if pic and outside and green == 80 and grey == 120 else 1)\n";
    std::string seen;
    const bool drawn = test::waitUntil(
        [&] {
            // Other tests' windows may lie over it for a while.
            runCommand("xdotool windowraise " + std::to_string(main.handle));
            if (runCommand("import -window root " + shellQuote(folder.file("shot.png"))).exitCode != 0) return false;
            const test::CommandResult result =
                runCommand("/usr/bin/python3 -c " + shellQuote(check) + " " + shellQuote(folder.file("shot.png")) +
                           " " + std::to_string(left) + " " + std::to_string(top));
            seen = result.output;
            return result.exitCode == 0;
        },
        40s);
    EXPECT_TRUE(drawn) << seen;
    EXPECT_EQ(0, stopSplashScreen());
    EXPECT_TRUE(log.listener.containing(ZE_LOG_ERROR, "").empty());
}

TEST_F(SplashScreenTest, OneAtATimeAndTheResultsOfStartAndStop) {
    configure("<splash><window width='40' height='30' show='true'/></splash>");
    EXPECT_EQ(ZE_BAD_INDEX, startSplashScreen(0));
    // A refused start leaves nothing behind.
    ASSERT_EQ(0, startSplashScreen(main.handle));
    EXPECT_EQ(ZE_INVALID_STATE, startSplashScreen(main.handle));
    EXPECT_EQ(ZE_INVALID_STATE, setSplashScreenConfig(L"other.ssc", nullptr));
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "You cannot have multiple.").size(), 2u);
    setSplashProgressIncrement(10.0);
    advanceSplashProgress();
    EXPECT_EQ(0, stopSplashScreen());
    EXPECT_EQ(0, stopSplashScreen());  // none left
    // Progress without a splash does nothing.
    setSplashProgress(50.0);

    // Nothing to show: the thread ends at once and the stop reports it.
    configure("<splash><window width='40' height='30'/></splash>");
    EXPECT_EQ(0, startSplashScreen(main.handle));
    EXPECT_EQ(ZE_FAILED, stopSplashScreen());
    // A damaged file shows nothing either, and is logged.
    configure("<splash><window");
    EXPECT_EQ(0, startSplashScreen(main.handle));
    EXPECT_EQ(ZE_FAILED, stopSplashScreen());
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "[splash] : Load error : invalid XML").size(), 1u);
    // The configuration stays for the next start.
    EXPECT_EQ(getSplashScreenConfig(), folder.wfile("splash.ssc"));
}

TEST_F(SplashScreenTest, AParentDestroyedUnderTheSplashEndsItsThread) {
    configure("<splash><window width='40' height='30' show='true'/><step><text_sequence><text value='x' "
              "right='30' bottom='20'/></text_sequence></step></splash>");
    MainWindow parent;
    ASSERT_EQ(0, startSplashScreen(parent.handle));
    zp::destroyWindow(parent.handle);
    parent.handle = 0;
    // The thread saw its window go; the stop finds it ended.
    EXPECT_EQ(0, stopSplashScreen());
}

}  // namespace
}  // namespace ZE
