// The VIDEOCAP, VIDEOSEND and VIDEOMODE sections: defaults, XML round trips
// checked by python, corrections on load, the text lines, and damaged files.

#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"
#include "Coeur/Video/zeVideoSenderConfig.h"
#include "zeVideoTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Print callback for the text-line tests: `user` must point to a std::string, and each call
// formats one piece and appends it. Nothing is ever cleared here, so a caller that prints twice
// into the same string has to empty it in between.
void collect(void* user, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string piece;
    formatStringV(piece, format, args);
    va_end(args);
    *static_cast<std::string*>(user) += piece;
}

// Fixture for the section tests. It adds the configuration manager and the XML parser to what
// VideoTest sets up, and gives each test a temporary folder for its files.
class VideoConfigTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        createConfigManager();
        createXMLParser();
    }
    // Undoes SetUp in reverse order, the parser before the manager and the base fixture last, so
    // neither is destroyed after the base has been torn down.
    void TearDown() override {
        destroyXMLParser();
        destroyConfigManager();
        VideoTest::TearDown();
    }
    // Reads a saved file with Python's own XML parser, so a round trip is not judged only by the
    // code that wrote it. The script finds the document's root element in `root`, and what it
    // prints is returned with print's closing newline, which expected strings must include. A
    // failing script fails the test with its output but does not stop it.
    std::string python(const std::string& path, const std::string& script) const {
        const CommandResult result = runCommand(
            "/usr/bin/python3 -c " +
            shellQuote("import sys, xml.etree.ElementTree as E\nroot = E.parse(sys.argv[1]).getroot()\n" + script) +
            " " + shellQuote(path));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    // `file` gives the narrow path of a name in this folder and `wfile` the wide one, so a file
    // written through one can be loaded through the other.
    ScopedTempDir dir;
};

TEST_F(VideoConfigTest, AFileWithoutValuesGivesTheDefaults) {
    writeWholeFile(dir.file("cap.xml"), "<VIDEOCAP><VIDEOCAP></VIDEOCAP></VIDEOCAP>");
    zecVideoCaptureConfig c;
    // Moved off the default first, so that reading 640 below proves that loading resets a key the
    // file leaves out instead of keeping the old value.
    c.width = 1;
    ASSERT_TRUE(c.loadFromFile(dir.wfile("cap.xml")));
    EXPECT_EQ(0, c.deviceNumber);
    EXPECT_EQ(640, c.width);
    EXPECT_EQ(480, c.height);
    EXPECT_EQ("RGB24", c.getPixelFormatName());
    EXPECT_EQ(4, c.frameBuffers);
    EXPECT_EQ(1, c.delay);
    EXPECT_EQ(30.0f, c.rate);
    EXPECT_EQ(0, c.interlaced);
    EXPECT_EQ(1, c.inverted);
    EXPECT_EQ(3, c.priority);
    EXPECT_EQ(1, c.filter);
    EXPECT_EQ(1, c.pause);
    EXPECT_EQ(1, c.deinterlace);
    EXPECT_EQ(5002, c.localPort);
    EXPECT_EQ(5004, c.remotePort);
    EXPECT_EQ(1, c.computeTime);
    EXPECT_EQ(30500, c.maxPayloadSize);
    EXPECT_EQ(-2, c.channel);
    EXPECT_EQ(1200.0f, c.resynchroPeriod);
    EXPECT_EQ(0.33f, c.steadyStateMargin);
    EXPECT_EQ(0.5f, c.timecodeReinitPeriod);
    EXPECT_TRUE(c.baseFolder.empty());
}

// The channel and the top offset are set to non-default values, yet must be absent from the XML
// and come back as -2 and 0. The fractional values 12.5 and 0.25 are exact in binary, so they can
// be compared for equality after passing through text.
TEST_F(VideoConfigTest, ValuesSurviveAnXmlRoundTripWithoutTheUnsavedKeys) {
    zecVideoCaptureConfig c;
    c.file = L"clips/été.avi";
    c.width = 320;
    c.height = 240;
    c.setPixelFormatByName("YUY2");
    c.rate = 12.5f;
    c.delay = 3;
    c.friendlyName = "USB Camera";
    c.frameNumbered = true;
    c.steadyStateMargin = 0.25f;
    c.channel = 4;
    c.top = 9;
    // The qualified call picks the base class's XML writer. The section's own saveToFile writes
    // the text lines instead, which loadFromFile is not given here.
    ASSERT_TRUE(c.zecConfigSection::saveToFile(dir.wfile("cap.xml")));
    // Python prints None for an element that does not exist, so the three None show keys that were
    // left out, not keys written empty.
    EXPECT_EQ("clips/été.avi 320 YUY2 12.5 None None None\n",
              python(dir.file("cap.xml"),
                     "s = root.find('VIDEOCAP')\n"
                     "print(s.findtext('VIDEO_CAPTURE_FILE'), s.findtext('VIDEO_CAPTURE_WIDTH'),"
                     " s.findtext('VIDEO_CAPTURE_PIXEL_FORMAT'), float(s.findtext('VIDEO_CAPTURE_RATE')),"
                     " s.find('VIDEO_CAPTURE_CHANNEL'), s.find('VIDEO_CAPTURE_TOP'), s.find('VIDEO_CAPTURE_TX'))"));
    zecVideoCaptureConfig back;
    ASSERT_TRUE(back.loadFromFile(dir.wfile("cap.xml")));
    EXPECT_EQ(L"clips/été.avi", back.file);
    EXPECT_EQ(320, back.width);
    EXPECT_EQ(c.pixelFormat, back.pixelFormat);
    EXPECT_EQ(12.5f, back.rate);
    EXPECT_EQ(3, back.delay);
    EXPECT_EQ("USB Camera", back.friendlyName);
    EXPECT_TRUE(back.frameNumbered == false);  // HASBEEN is read, never written
    EXPECT_EQ(0.25f, back.steadyStateMargin);
    EXPECT_EQ(-2, back.channel);
    EXPECT_EQ(0, back.top);
    // A file named: the folder of the configuration becomes the base folder.
    const std::string base = wideToUtf8(back.baseFolder);
    EXPECT_TRUE(base == dir.path() || base == dir.path() + "/") << base;
    // The counterpart: with no capture file named in the XML, the base folder stays empty even
    // though the configuration was loaded from a folder.
    writeWholeFile(dir.file("device.xml"), "<VIDEOCAP><VIDEOCAP></VIDEOCAP></VIDEOCAP>");
    zecVideoCaptureConfig device;
    ASSERT_TRUE(device.loadFromFile(dir.wfile("device.xml")));
    EXPECT_TRUE(device.baseFolder.empty());
}

// One load: the values put in the file, the values expected afterwards, and how many warnings the
// corrections log in total.
struct CorrectionCase {
    int interlacedRead;
    int interlacedKept;
    int channelRead;
    int channelKept;
    int warnings;
};

class CaptureCorrectionTest : public VideoConfigTest, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(CaptureCorrectionTest, LoadingCorrectsInterlacingAndReservedChannels) {
    const CorrectionCase& k = GetParam();
    writeWholeFile(dir.file("cap.xml"),
                   "<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_INTERLACED>" + std::to_string(k.interlacedRead) +
                       "</VIDEO_CAPTURE_INTERLACED><VIDEO_CAPTURE_CHANNEL>" + std::to_string(k.channelRead) +
                       "</VIDEO_CAPTURE_CHANNEL></VIDEOCAP></VIDEOCAP>");
    zecVideoCaptureConfig c;
    ASSERT_TRUE(c.loadFromFile(dir.wfile("cap.xml")));
    EXPECT_EQ(k.interlacedKept, c.interlaced);
    EXPECT_EQ(k.channelKept, c.channel);
    EXPECT_EQ(static_cast<size_t>(k.warnings), log.listener.containing(ZE_LOG_WARNING, "").size());
}

// Interlacing is brought into 0 to 2, so 5 becomes 2 and -1 becomes 0. Channel 0 is replaced by
// -2, while -2 and 3 are kept. Each correction logs its own warning: 7 with channel 0 gives 2 and
// -2 with two warnings, and 1 with channel 3 gives none.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureCorrectionTest,
                         ::testing::Values(CorrectionCase{5, 2, -2, -2, 1}, CorrectionCase{-1, 0, -2, -2, 1},
                                           CorrectionCase{2, 2, 0, -2, 1}, CorrectionCase{1, 1, 3, 3, 0},
                                           CorrectionCase{7, 2, 0, -2, 2}));

// Channel 3 is acceptable by itself, as the correction cases show. Here a capture already open on
// it makes loading fall back to -2, with one warning that mentions the number.
TEST_F(VideoConfigTest, AChannelTakenByAnOpenCaptureIsGivenUp) {
    zecVideoCaptureConfig open = smallConfig();
    open.channel = 3;
    ASSERT_EQ(0, openVideoCapture(&open));
    writeWholeFile(dir.file("cap.xml"),
                   "<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_CHANNEL>3</VIDEO_CAPTURE_CHANNEL></VIDEOCAP></VIDEOCAP>");
    zecVideoCaptureConfig c;
    ASSERT_TRUE(c.loadFromFile(dir.wfile("cap.xml")));
    EXPECT_EQ(-2, c.channel);
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "3").size());
}

// An unknown pixel format name, an empty file and text that is not XML each make loading return
// false, and the width and pixel format still hold their defaults. The unknown name is refused
// here, although setPixelFormatByName answers one by falling back to RGB24.
TEST_F(VideoConfigTest, DamagedFilesAreRefused) {
    const char* const damaged[] = {
        "<VIDEOCAP><VIDEOCAP><VIDEO_CAPTURE_PIXEL_FORMAT>RGB99</VIDEO_CAPTURE_PIXEL_FORMAT></VIDEOCAP></VIDEOCAP>",
        "",
        "\x01\x02 not xml",
    };
    for (const char* text : damaged) {
        writeWholeFile(dir.file("cap.xml"), text);
        // A new section for each file, so the defaults checked below cannot be left over from an
        // earlier turn.
        zecVideoCaptureConfig c;
        EXPECT_FALSE(c.loadFromFile(dir.wfile("cap.xml"))) << text;
        EXPECT_EQ(640, c.width) << text;
        EXPECT_EQ(3, c.pixelFormat) << text;
    }
    zecVideoCaptureConfig c;
    EXPECT_FALSE(c.loadFromFile(dir.wfile("missing.xml")));
}

TEST_F(VideoConfigTest, TheTextLinesOfADefaultSection) {
    zecVideoCaptureConfig c;
    std::string text;
    ASSERT_TRUE(c.print(collect, &text));
    EXPECT_EQ(0u, text.find("[VIDEOCAP]\nvideo_capture_num_driver 0\nvideo_capture_pixel_format RGB24\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\nvideo_capture_rate 30.000\n"));
    EXPECT_NE(std::string::npos, text.find("\nvideo_capture_syncAll 0\n"));
    // An unset value gives no line at all, not a line with an empty value.
    for (const char* absent : {"video_capture_file", "video_capture_name", "video_capture_remote_ip",
                               "video_capture_friendly_name", "video_capture_display_name", "hasbeen", "rate_dynamic"})
        EXPECT_EQ(std::string::npos, text.find(absent)) << absent;
    EXPECT_EQ(38, std::count(text.begin(), text.end(), '\n'));  // 44 lines less the 7 unset, and the section line
    c.serviceName = "Video Test";
    c.frameNumbered = true;
    // `collect` appends, so without this the second output would follow the first and the
    // comparison with the file would fail.
    text.clear();
    c.print(collect, &text);
    EXPECT_NE(std::string::npos, text.find("\nvideo_capture_name \"Video Test\"\n"));
    EXPECT_NE(std::string::npos, text.find("\nvideo_capture_hasbeen true\n"));
    // The same lines in a file of their own.
    ASSERT_TRUE(c.saveToFile(dir.wfile("cap.txt")));
    EXPECT_EQ(text, readWholeFile(dir.file("cap.txt")));
    // An empty path and a path through missing folders are both refused; saving does not create
    // the folders.
    EXPECT_FALSE(c.saveToFile(L""));
    EXPECT_FALSE(c.saveToFile(dir.wfile("no/such/folder/cap.txt")));
}

// The copy constructor leaves out the base folder and the serial number, and the copy still equals
// its source, so neither takes part in equals. A differing sub-index does make two sections
// unequal.
TEST_F(VideoConfigTest, CopiesAndComparisons) {
    zecVideoCaptureConfig a;
    a.file = L"f.avi";
    a.delay = 2;
    a.baseFolder = L"/somewhere";
    a.serialNumber = "S1";
    const zecVideoCaptureConfig b(a);
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(b.baseFolder.empty());
    EXPECT_TRUE(b.serialNumber.empty());
    zecVideoCaptureConfig c(a);
    c.friendlyName = "other";  // not compared
    c.frameCount = 99;
    EXPECT_TRUE(a.equals(c));
    c.deviceSubIndex = 1;
    EXPECT_FALSE(a.equals(c));
    // Unknown names fall back to RGB24 and answer 0.
    EXPECT_EQ(0, c.setPixelFormatByName("H264"));
    EXPECT_EQ("RGB24", c.getPixelFormatName());
    // A known name answers its format number, 39 here. It also moves the section off RGB24, so the
    // next call shows that "NONE" resets the format instead of leaving it alone.
    EXPECT_EQ(39, c.setPixelFormatByName("YUY2"));
    EXPECT_EQ(0, c.setPixelFormatByName("NONE"));
    EXPECT_EQ("RGB24", c.getPixelFormatName());
}

TEST_F(VideoConfigTest, SenderDefaultsLinesAndComparison) {
    zecVideoSenderConfig s;
    EXPECT_EQ(768, s.width);
    EXPECT_EQ(576, s.height);
    EXPECT_EQ("BGR24", pixelFormatName(s.pixelFormat));
    EXPECT_EQ(25.0f, s.rate);
    EXPECT_EQ(400000, s.bitRate);
    EXPECT_EQ(3, s.priority);
    EXPECT_EQ(0, s.senderType);
    EXPECT_EQ(-1, s.channel);
    EXPECT_EQ("WMProfile_V80_384Video", s.wmvProfile);
    EXPECT_EQ(L"Kelvra.wmv", s.fileName);
    EXPECT_EQ(L"Kelvra", s.myVideoSubfolder);
    EXPECT_EQ(60, s.maxRecordTime);
    EXPECT_FALSE(s.directory.empty());
    zecVideoSenderConfig t;
    t.copyFrom(s);
    // Recording audio is not compared, so the sections stay equal; the trigger key is compared, so
    // changing it separates them.
    t.recordAudio = true;
    EXPECT_TRUE(s.equals(t));
    t.triggerKey = 'r';
    EXPECT_FALSE(s.equals(t));
    ASSERT_TRUE(s.saveToFile(dir.wfile("send.txt")));
    const std::string text = readWholeFile(dir.file("send.txt"));
    EXPECT_EQ(25, std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(0u, text.find("video_sender_file \nvideo_sender_width 768\n")) << text;
    // The sender writes its pixel format as a number, 4 for BGR24, where the capture section
    // writes the name.
    EXPECT_NE(std::string::npos, text.find("\nvideo_sender_pixel_format 4\n"));
    // The default trigger key prints as one space, hence two spaces before the line end. The key
    // video_sender_file appears twice: empty on the first line, and here with the default file
    // name.
    EXPECT_NE(std::string::npos, text.find("\nvideo_sender_trigger_key  \nvideo_sender_file Kelvra.wmv\n"));
    EXPECT_FALSE(s.saveToFile(L""));
}

// The sender's XML gives the pixel format by name, and RGB32 is stored as 7. For the mode section,
// FULL_SCREEN alone turns on doubleBuffer, which starts false.
TEST_F(VideoConfigTest, SenderAndModeSectionsReadTheirXml) {
    writeWholeFile(dir.file("send.xml"),
                   "<VIDEOSEND><VIDEOSEND><VIDEO_SENDER_WIDTH>320</VIDEO_SENDER_WIDTH>"
                   "<VIDEO_SENDER_PIXEL_FORMAT>RGB32</VIDEO_SENDER_PIXEL_FORMAT>"
                   "<VIDEO_SENDER_FILE>out/rec.wmv</VIDEO_SENDER_FILE></VIDEOSEND></VIDEOSEND>");
    zecVideoSenderConfig s;
    ASSERT_TRUE(s.loadFromFile(dir.wfile("send.xml")));
    EXPECT_EQ(320, s.width);
    EXPECT_EQ(7, s.pixelFormat);
    EXPECT_EQ(L"out/rec.wmv", s.file);
    writeWholeFile(dir.file("mode.xml"),
                   "<VIDEOMODE><VIDEOMODE><FULL_SCREEN>true</FULL_SCREEN></VIDEOMODE></VIDEOMODE>");
    zecVideoModeConfig m;
    EXPECT_FALSE(m.doubleBuffer);
    EXPECT_TRUE(m.noWaitVideoSwitch);
    ASSERT_TRUE(m.loadFromFile(dir.wfile("mode.xml")));
    EXPECT_TRUE(m.doubleBuffer);
    std::string saved;
    // Again the base class's XML writer. Only FULL_SCREEN was read, but the saved file holds true
    // under all three keys.
    ASSERT_TRUE(m.zecConfigSection::saveToFile(dir.wfile("mode2.xml")));
    EXPECT_EQ("true true true\n", python(dir.file("mode2.xml"),
                                         "s = root.find('VIDEOMODE')\n"
                                         "print(s.findtext('DOUBLE_BUFFER'), s.findtext('FULLSCREEN'),"
                                         " s.findtext('FULL_SCREEN'))"));
}

}  // namespace
}  // namespace test
}  // namespace ZE
