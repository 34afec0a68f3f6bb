// The splash configuration file and the model that time and progress drive:
// values, inheritance between units, range checks, damaged files and pictures,
// and what one paint draws.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/SplashScreen/zeSplashConfigReader.h"
#include "Coeur/SplashScreen/zeSplashThread.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::runCommand;
using test::ScopedTempDir;
using test::shellQuote;
using test::writeWholeFile;
using zePlatform::zesSplashRect;

// Writes a solid BMP of width x height (python's own bytes, 24 bits, padded rows).
void writeBmp(const std::string& path, int width, int height, int red, int green, int blue) {
    // The row is the blue, green, red triple repeated, then zeros up to a multiple of four bytes.
    // With width 30, 90 bytes take 2 of padding, so 20 rows give 92 * 20 = 1840 bytes after the 54
    // bytes of the two headers.
    const std::string script =
        "import struct, sys\n"
        "w, h, r, g, b = map(int, sys.argv[2:7])\n"
        "row = bytes([b, g, r]) * w + b'\\0' * ((4 - 3 * w % 4) % 4)\n"
        "data = row * h\n"
        "head = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54)\n"
        "info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)\n"
        "open(sys.argv[1], 'wb').write(head + info + data)\n";
    // ASSERT_EQ returns from this helper only: a test that calls it is marked failed but goes on
    // to its next statement.
    ASSERT_EQ(0, runCommand("/usr/bin/python3 -c " + shellQuote(script) + " " + shellQuote(path) + " " +
                            std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(red) + " " +
                            std::to_string(green) + " " + std::to_string(blue))
                     .exitCode);
}

// Gives each test its own folder and its own zecSplashScreen. A test that loads several documents
// fills the same object again and again, so it has to reset what it compares between loads.
class SplashConfigTest : public test::LoggedTest {
protected:
    // Loads the text as a configuration file in the temporary folder.
    int load(const std::string& xml, const std::string& name = "splash.ssc") {
        // The default name makes a later load overwrite the earlier document, while pictures
        // written beside it stay and can be named by a bare location.
        writeWholeFile(folder.file(name), xml);
        return loadSplashConfig(folder.wfile(name), splash);
    }
    // Counts the messages of one level that contain the part, so cases can tell one message from a
    // repeated one.
    size_t logged(int level, const std::string& part) const { return log.listener.containing(level, part).size(); }

    ScopedTempDir folder;
    zecSplashScreen splash;
};

TEST(SplashValues, BooleansAndColours) {
    struct BoolCase {
        const char* text;
        zeSplashBool expected;
    };
    // Letter case does not matter, but spaces are not trimmed: " true" is Invalid. A null text, as
    // for an absent attribute, is Missing and not Invalid, so callers can tell a default from a
    // mistake.
    for (const BoolCase& c : {BoolCase{"true", zeSplashBool::True}, BoolCase{"FaLsE", zeSplashBool::False},
                              BoolCase{"yes", zeSplashBool::Invalid}, BoolCase{" true", zeSplashBool::Invalid},
                              BoolCase{nullptr, zeSplashBool::Missing}})
        EXPECT_EQ(parseSplashBool(c.text), c.expected) << (c.text ? c.text : "(null)");

    struct ColourCase {
        const char* text;
        uint32_t expected;  // 0x00BBGGRR
    };
    // The first number goes into the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E and give
    // 0x1E140A. Both 300 and -1 end as 255, an empty or absent part counts as 0, and a fourth
    // number is ignored.
    for (const ColourCase& c : {ColourCase{"{ 255, 300 , -1 }", 0xFFFFFF}, ColourCase{"10,20,30", 0x1E140A},
                                ColourCase{"{1,,2}", 0x000201}, ColourCase{"7", 0x000007}, ColourCase{"", 0},
                                ColourCase{"{1, 2, 3, 4}", 0x030201}})
        EXPECT_EQ(parseSplashColour(c.text), c.expected) << c.text;
}

TEST_F(SplashConfigTest, WindowAndBarsTakeTheirDefaultsAndFailures) {
    struct Case {
        const char* xml;
        // The lambdas return void, as ASSERT_EQ needs. A failed ASSERT leaves only the lambda, so
        // the log check after it still runs.
        std::function<void(const zecSplashScreen&)> check;
        const char* loggedText;  // empty: nothing at error or warning level
        // How many error and warning messages together contain loggedText; messages with other
        // text are not counted.
        size_t count;
    };
    const Case cases[] = {
        {"<splash><window width='300' height='200' show='TRUE' show_background='true' backgroundcolor='{0,0,255}'/>"
         "</splash>",
         [](const zecSplashScreen& s) {
             EXPECT_EQ(s.width, 300);
             EXPECT_EQ(s.height, 200);
             EXPECT_TRUE(s.show && s.showBackground && !s.transparency);
             // Blue is the third number and lands in the high byte, hence 0xFF0000 for {0,0,255}.
             EXPECT_EQ(s.backgroundColour, 0xFF0000u);
         },
         "", 0},
        {"<splash><window width='0' height='200' show='true'/></splash>",
         [](const zecSplashScreen& s) { EXPECT_FALSE(s.show); },
         "have been set to zero", 1},
        // Beyond the limits is no size at all.
        {"<splash><window width='99999' height='200' show='true'/></splash>",
         [](const zecSplashScreen& s) {
             // 99999 is replaced by 0 and not cut to a limit, so the window is refused in the same
             // way as with width='0'.
             EXPECT_EQ(s.width, 0);
             EXPECT_FALSE(s.show);
         },
         "have been set to zero", 1},
        {"<splash><window width='10' height='10' transparency='maybe' show='true'/></splash>",
         [](const zecSplashScreen& s) { EXPECT_FALSE(s.show); },
         "cannot unserstand: maybe value for transparency attribute", 1},
        // A top-level bar without duration loops over 5 s; a step's own one does not.
        {"<splash><progressbar x='5' y='6' width='200' height='10' color='{0,255,0}' show='true'/>"
         "<step><progressbar evol_param='Progress'/><text_sequence><text value='a'/></text_sequence></step></splash>",
         [](const zecSplashScreen& s) {
             ASSERT_EQ(s.steps.size(), 1u);
             const zesSplashProgressBar& bar = *s.steps[0].bar;
             // The step's bar sets evol_param only and takes the rest from the top-level bar:
             // right is 5 + 200 = 205 and bottom is 6 + 10 = 16. Neither of the two bars has a
             // duration, which matches the two messages expected.
             EXPECT_EQ(bar.right, 205.0);
             EXPECT_EQ(bar.bottom, 16.0);
             EXPECT_EQ(bar.colour, 0x00FF00u);
             EXPECT_TRUE(bar.show);
             EXPECT_EQ(bar.evolution, zeSplashEvolution::Progress);
             EXPECT_FALSE(bar.loop);
             EXPECT_EQ(bar.duration, 0.0);
         },
         "progress duration haven't been precised", 2},
        {"<splash><progressbar show='on' evol_param='sideways' loop='x' duration='2'/>"
         "<step><image_sequence><image/></image_sequence></step></splash>",
         [](const zecSplashScreen& s) {
             // The step has no progressbar of its own and still gets a bar. The invalid show and
             // loop values become false, the unknown evol_param falls back to Time, and the valid
             // duration is kept beside them.
             ASSERT_EQ(s.steps.size(), 1u);
             EXPECT_FALSE(s.steps[0].bar->show);
             EXPECT_EQ(s.steps[0].bar->evolution, zeSplashEvolution::Time);
             EXPECT_FALSE(s.steps[0].bar->loop);
             EXPECT_EQ(s.steps[0].bar->duration, 2.0);
         },
         "isn't a valid attribute value for evol_param", 1},
        // Numbers that would size anything are checked; NaN and infinity are no numbers.
        {"<splash><progressbar width='1e9' duration='nan'/><step><text_sequence duration='inf'>"
         "<text size='100000' left='-1e12'/></text_sequence></step></splash>",
         [](const zecSplashScreen& s) {
             // Five values are refused, one message each: the bar's width and duration, the
             // sequence's duration, the text's size and its left. Each falls back to its default,
             // such as 5 seconds for the top-level bar and size 12 for the font.
             ASSERT_EQ(s.steps.size(), 1u);
             EXPECT_EQ(s.steps[0].bar->right, 0.0);
             EXPECT_EQ(s.steps[0].bar->duration, 5.0);
             EXPECT_EQ(s.steps[0].texts[0].duration, 0.0);
             EXPECT_EQ(s.steps[0].texts[0].units[0].font->size, 12);
             EXPECT_EQ(s.steps[0].texts[0].units[0].left, 0.0);
         },
         "out of range", 5},
        // Steps without a kept sequence are dropped; unknown children are logged.
        {"<splash><step><image_sequence/><other/></step><step><text_sequence><image/></text_sequence></step>"
         "</splash>",
         [](const zecSplashScreen& s) { EXPECT_TRUE(s.steps.empty()); },
         "isn't a valid sub-section of", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // The cases share the fixture's splash. Without this reset, a value left by one case could
        // make the next one pass or fail for the wrong reason.
        splash.steps.clear();
        splash.width = splash.height = 0;
        splash.show = splash.showBackground = splash.transparency = false;
        log.listener.clear();
        EXPECT_EQ(load(c.xml), 0);
        c.check(splash);
        // An empty loggedText starts with the terminating zero and selects the other branch, where
        // the listener must hold no message.
        if (*c.loggedText)
            EXPECT_EQ(logged(ZE_LOG_ERROR, c.loggedText) + logged(ZE_LOG_WARNING, c.loggedText), c.count);
        else
            EXPECT_TRUE(log.listener.messages().empty());
    }
}

// Each sequence carries its last unit's values over to the next unit, and an attribute that is
// given replaces just its own value. Writing b.BMP in capitals also checks that the ending is
// recognised in either case.
TEST_F(SplashConfigTest, UnitsInheritFromThePreviousUnitOfTheirSequenceOnly) {
    writeBmp(folder.file("a.bmp"), 30, 20, 255, 0, 0);
    writeBmp(folder.file("b.BMP"), 12, 8, 0, 255, 0);
    ASSERT_EQ(load("<splash><step>"
                   "<image_sequence><image x='4' y='5' scalex='2' scaley='0.5' show='false' evolutionstep='1.5' "
                   "location='a.bmp'/><image location='b.BMP'/><image x='9'/></image_sequence>"
                   "<image_sequence><image/></image_sequence>"
                   "<text_sequence><text value='one' size='20' bold='true' color='{1,2,3}'/><text value='two'/>"
                   "<text italic='nonsense'/><text size='21'/></text_sequence>"
                   "</step></splash>"),
              0);
    ASSERT_EQ(splash.steps.size(), 1u);
    const auto& images = splash.steps[0].images[0].units;
    ASSERT_EQ(images.size(), 3u);
    // Width and height are the picture's own and are not scaled: scalex='2' leaves 30 here. The
    // scale is applied when painting.
    EXPECT_EQ(images[0].width, 30);
    EXPECT_EQ(images[0].height, 20);
    // Picture pixels hold red in bits 16 to 23, the reverse of configured colours: a red file
    // gives 0xFF0000, while color='{1,2,3}' below is stored as 0x030201.
    EXPECT_EQ(images[0].picture->pixels[0], 0xFF0000u);
    // Placed like the first, with its own picture and size.
    EXPECT_EQ(images[1].x, 4);
    EXPECT_EQ(images[1].y, 5);
    EXPECT_EQ(images[1].scaleX, 2.0);
    EXPECT_EQ(images[1].scaleY, 0.5);
    EXPECT_FALSE(images[1].show);
    EXPECT_EQ(images[1].evolutionStep, 1.5);
    EXPECT_EQ(images[1].width, 12);
    EXPECT_EQ(images[1].height, 8);
    EXPECT_EQ(images[1].picture->pixels.back(), 0x00FF00u);
    // Without a location it shares the previous picture.
    EXPECT_EQ(images[2].picture, images[1].picture);
    EXPECT_EQ(images[2].x, 9);
    // The second sequence starts from the defaults.
    const zesSplashImage& fresh = splash.steps[0].images[1].units[0];
    EXPECT_EQ(fresh.x, 0);
    EXPECT_EQ(fresh.scaleX, 1.0);
    EXPECT_TRUE(fresh.show);
    // A unit without a location and without a previous unit has no picture, yet it is kept and so
    // is its sequence.
    EXPECT_FALSE(fresh.picture);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the id given to a sequence that names none.
    EXPECT_EQ(splash.steps[0].images[0].id.rfind("zeautogenid", 0), 0u);

    const auto& texts = splash.steps[0].texts[0].units;
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].text, "two");
    EXPECT_EQ(texts[1].colour, 0x030201u);
    EXPECT_EQ(texts[1].font, texts[0].font);  // same font properties: the same font
    EXPECT_TRUE(texts[2].font->bold);
    EXPECT_FALSE(texts[2].font->italic);      // an invalid style keeps the previous one
    EXPECT_EQ(texts[2].font, texts[0].font);
    // A changed size needs a font of its own, while units with equal font properties share one
    // object.
    EXPECT_NE(texts[3].font, texts[0].font);
    EXPECT_EQ(texts[3].font->size, 21);
    EXPECT_EQ(texts[0].font->face, "Arial");
}

// A file that cannot be used makes the load return ZE_FAILED. A picture that cannot be used costs
// one message and its unit's picture, and the load still returns 0.
TEST_F(SplashConfigTest, DamagedFilesAndPicturesAreLoggedFailures) {
    struct Case {
        std::string xml;  // written as splash.ssc unless empty (no file)
        int result;
        int level;
        const char* loggedText;
    };
    writeWholeFile(folder.file("broken.bmp"), "BM not really a bitmap");
    // The explicit length is the four marker bytes plus the ten characters of the text, without
    // the terminating zero.
    writeWholeFile(folder.file("broken.jpg"), std::string("\xFF\xD8\xFF\xE0 cut short", 14));
    writeWholeFile(folder.file("picture.png"), "png");
    // A header that claims 20000 x 20000 pixels over a few bytes.
    ASSERT_EQ(0, runCommand("/usr/bin/python3 -c " +
                            shellQuote("import struct,sys; open(sys.argv[1],'wb').write(b'BM' + struct.pack('<IHHI', "
                                       "70, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, 20000, 20000, 1, 24, 0, "
                                       "16, 0, 0, 0, 0) + bytes(16))") +
                            " " + shellQuote(folder.file("huge.bmp")))
                     .exitCode);
    // Each picture case appends its file name and the closing tags to this common start.
    const std::string image = "<splash><step><image_sequence><image location='";
    // The huge.bmp header claims 20000 * 20000 * 3 = 1.2 billion bytes of pixels with 16 present,
    // so the loader has to refuse it without trusting the header's size.
    const Case cases[] = {
        {"", ZE_FAILED, ZE_LOG_ERROR, "[splash] : Load error : invalid XML"},
        {"<splash><window width='1'", ZE_FAILED, ZE_LOG_ERROR, "[splash] : Load error : invalid XML"},
        {std::string(ZE_SPLASH_MAX_FILE_BYTES + 1, ' '), ZE_FAILED, ZE_LOG_ERROR, "larger than 1 MiB"},
        {"<kelvra/>", ZE_FAILED, ZE_LOG_WARNING, "[splash] : Load warning : no kelvra data in file"},
        {image + "missing.bmp'/></image_sequence></step></splash>", 0, ZE_LOG_WARNING, "it doesn't exist."},
        {image + "picture.png'/></image_sequence></step></splash>", 0, ZE_LOG_ERROR, "[splash] Cannot load image: "},
        {image + "broken.bmp'/></image_sequence></step></splash>", 0, ZE_LOG_WARNING, "[splash] : Cannot load image"},
        {image + "broken.jpg'/></image_sequence></step></splash>", 0, ZE_LOG_WARNING, "[splash] : Cannot load image"},
        {image + "huge.bmp'/></image_sequence></step></splash>", 0, ZE_LOG_WARNING, "[splash] : Cannot load image"},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters, because one case is more than a megabyte of spaces and would flood
        // a failure report.
        SCOPED_TRACE(c.xml.substr(0, 80));
        log.listener.clear();
        splash.steps.clear();
        int result = 0;
        // load() would create the file, so the case without a file calls the loader directly with
        // a name that was not written.
        if (c.xml.empty())
            result = loadSplashConfig(folder.wfile("none.ssc"), splash);
        else
            result = load(c.xml);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(logged(c.level, c.loggedText), 1u);
        // A unit whose picture failed stays, without picture.
        if (c.result == 0) {
            ASSERT_EQ(splash.steps.size(), 1u);
            EXPECT_FALSE(splash.steps[0].images[0].units[0].picture);
        }
    }
}

// A sequence's current unit is the last one whose evolutionStep has been reached, measured in
// seconds or in percent depending on its evolution.
TEST(SplashSequences, TimeAndProgressChooseTheCurrentUnit) {
    zesSplashImageSequence timed;
    timed.loop = true;
    timed.duration = 3.0;
    for (double step : {0.0, 1.0, 2.0}) {
        timed.units.emplace_back();
        timed.units.back().evolutionStep = step;
    }
    // Sets the start time that later updates are measured from, so it comes before the first
    // update.
    timed.reset(10.0);
    // Elapsed time wraps at the duration of 3: 13.1 is 3.1 seconds after the start, wraps to 0.1
    // and selects unit 0, and 14.2 wraps to 1.2 and selects unit 1.
    const std::pair<double, int> timeline[] = {{10.5, 0}, {11.0, 1}, {11.9, 1}, {12.1, 2}, {12.9, 2}, {13.1, 0}, {14.2, 1}};
    for (const auto& [time, current] : timeline) {
        timed.update(time, 0.0);
        EXPECT_EQ(timed.current, current) << time;
    }

    zesSplashStep step;
    // update() passes the progress on to the step's bar, which is read back at the end of this
    // part.
    step.bar = std::make_shared<zesSplashProgressBar>();
    step.texts.emplace_back();
    step.texts[0].evolution = zeSplashEvolution::Progress;
    for (double threshold : {0.0, 50.0, 90.0}) {
        step.texts[0].units.emplace_back();
        step.texts[0].units.back().evolutionStep = threshold;
    }
    step.start(0.0);
    EXPECT_EQ(step.texts[0].current, 0);
    // A step's update takes progress first and time second, the reverse of the sequence's update
    // above. 60 has passed the threshold 50 but not 90, so unit 1 is current.
    step.update(60.0, 1.0);
    EXPECT_EQ(step.texts[0].current, 1);
    step.update(95.0, 2.0);
    EXPECT_EQ(step.texts[0].current, 2);
    EXPECT_EQ(step.bar->progress, 95.0);

    // A bar in time mode fills over its duration; without loop it stays full afterwards.
    zesSplashProgressBar bar;
    bar.duration = 4.0;
    bar.startTime = 1.0;
    bar.currentTime = 2.0;
    // One second of four has passed: (2 - 1) / 4 = 0.25.
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
    // Now 8 seconds have passed, twice the duration. Without loop the fraction is held at 1; with
    // loop, 8 is exactly two rounds and the bar starts again at 0.
    bar.currentTime = 9.0;
    EXPECT_DOUBLE_EQ(bar.fraction(), 1.0);
    bar.loop = true;
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.0);
    // In progress mode the times set above no longer count: 40 percent gives 0.4.
    bar.evolution = zeSplashEvolution::Progress;
    bar.progress = 40.0;
    EXPECT_DOUBLE_EQ(bar.fraction(), 0.4);
}

// What one paint asks of the painter.
class RecordingPainter : public zePlatform::zecSplashPainter {
public:
    // The clip is kept until the next setClip and is written into each fill and picture entry, so
    // the recorded calls show which area could really be touched.
    void setClip(const zesSplashRect& clip) override { m_clip = clip; }
    void fill(const zesSplashRect& rect, std::uint32_t colour) override {
        calls.push_back("fill " + text(rect) + " " + std::to_string(colour) + " clip " + text(m_clip));
    }
    void drawPicture(const std::uint32_t*, int width, int height, const zesSplashRect& rect) override {
        calls.push_back("picture " + std::to_string(width) + "x" + std::to_string(height) + " " + text(rect) +
                        " clip " + text(m_clip));
    }
    // The clip and the style are left out, so the text entries check only the string and its
    // rectangle.
    void drawText(const std::string& shown, const zesSplashRect& rect, const zePlatform::zesSplashTextStyle&) override {
        calls.push_back("text " + shown + " " + text(rect));
    }
    // Entries in call order; the order matters because later drawing covers earlier drawing.
    std::vector<std::string> calls;

private:
    static std::string text(const zesSplashRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
    zesSplashRect m_clip;
};

TEST_F(SplashConfigTest, APaintDrawsWhatChangedAndTheBarsFilledPart) {
    writeBmp(folder.file("p.bmp"), 40, 30, 10, 20, 30);
    ASSERT_EQ(load("<splash><window width='300' height='100' show='true'/>"
                   "<progressbar x='10' y='50' width='200' height='8' color='{0,0,255}' backgroundcolor='{9,9,9}' "
                   "show='true' showbackground='true' evol_param='progress'/>"
                   "<step><image_sequence><image x='1' y='2' scalex='2' location='p.bmp'/></image_sequence>"
                   "<text_sequence><text value='loading' left='0' top='0' right='100' bottom='20'/></text_sequence>"
                   "</step></splash>"),
              0);
    // Makes the first step current, which the paints below draw from.
    splash.startFirstStep(0.0);
    RecordingPainter painter;
    // Progress 0: pictures and texts, no bar.
    splash.tick = true;
    // The picture ends at 1 + 40 * 2 = 81 and 2 + 30 = 32. It is drawn a second time, clipped to
    // the text's rectangle, so that the text lands on a fresh background.
    paintSplash(splash, painter);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"picture 40x30 1,2,81,32 clip 1,2,81,32",
                                                       "picture 40x30 1,2,81,32 clip 0,0,100,20",
                                                       "text loading 0,0,100,20"}));
    // 40 percent of 200 pixels: the first 80 filled, over the bar's background; nothing else changed.
    painter.calls.clear();
    // The painter takes red in the high byte, so blue '{0,0,255}' arrives as 255, and {9,9,9} is
    // 0x090909 = 592137. The filled part ends at 10 + 200 * 0.4 = 90.
    splash.setProgress(40.0, 1.0);
    splash.tick = true;
    paintSplash(splash, painter);
    EXPECT_EQ(painter.calls, (std::vector<std::string>{"fill 10,50,210,58 592137 clip 10,50,210,58",
                                                       "fill 10,50,90,58 255 clip 10,50,90,58"}));
    // Without a tick nothing is drawn; past 100 percent the bar stays inside its rectangle.
    painter.calls.clear();
    // The previous paint used up the tick and setProgress does not set it again, so the new
    // progress stays undrawn until the test sets the tick.
    splash.setProgress(250.0, 2.0);
    paintSplash(splash, painter);
    EXPECT_TRUE(painter.calls.empty());
    splash.tick = true;
    paintSplash(splash, painter);
    EXPECT_EQ(painter.calls.back(), "fill 10,50,210,58 255 clip 10,50,210,58");
}

}  // namespace
}  // namespace ZE
