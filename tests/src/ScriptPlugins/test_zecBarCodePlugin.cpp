// The barcode plug-in object: the readers composed from a request, the
// supported codes, the region, and the codes it reads from the newest
// picture of a linked capture: symbols of zint and qrencode in BGR24, BGR32
// and NV12 frames of a file made by ffmpeg, pictures that shrink, pictures
// of a format it cannot read, and a capture that goes while linked.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Video/zeVideoModule.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/ScriptPlugins/zecBarCodePlugin.h"
#include "support/moxTestWorld.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "tests/src/Objects/moxTestVideo.h"
#include "zeBarCodeFixtures.h"

namespace MOX {
namespace test {
namespace {

using ZE::zenBarCode::zeBarCodeResults;
using Keys = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// Takes one plug-in through its whole path: a request picks the readers, a linked capture and a
// region give them pixels, and detect() returns pairs of code name and text. The readers chosen
// are visible to the tests only through the log, so the log capture is part of the checks. One
// fixture pushes pictures of chosen size and format, and the one derived from it plays a video of
// the barcode sheet. The names here run from id 8 down to 1, so results in rising order cannot
// simply echo the request.
const Names kAllCodes = {"QRCODE", "ITF", "CODE39", "CODE128", "EAN13", "EAN8", "UPCE", "UPCA"};

class BarCodePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, log.result);
        // composition() and the count of detected codes read INFO messages, and the refusals are
        // checked through ERROR messages, so both levels must be on.
        ZE::g_logLevelMask |= ZE::ZE_LOG_INFO | ZE::ZE_LOG_ERROR;
        world = std::make_unique<SceneWorld>();
        ASSERT_EQ(0, ZE::startVideoModule());
        service = std::make_unique<PushedCaptureService>();
    }
    void TearDown() override {
        // The plug-in goes first because it may still be linked to a capture of the world. The
        // world and its captures go next, before the service and the video module they were opened
        // with.
        plugin.reset();
        world.reset();
        service.reset();
        ZE::stopVideoModule();
    }

    moxcVideoCapture* openCapture(const std::string& name, const Keys& keys) {
        return openPlayingCapture(world->scene(), folder, name, keys);
    }
    // A capture of frames the test pushes, of that size and format at first.
    moxcVideoCapture* openPushedCapture(int width, int height, const char* pixelFormat) {
        return openCapture("pushed", {{"TYPE", std::to_string(kPushedCaptureType)},
                                      {"WIDTH", std::to_string(width)},
                                      {"HEIGHT", std::to_string(height)},
                                      {"PIXEL_FORMAT", pixelFormat},
                                      {"DELAY", "1"}});
    }
    // What detect reports, as "NAME;text" lines; "-1" first when it failed.
    std::vector<std::string> detect() {
        // The made-up pair must vanish even when detect fails: the tests expect "-1" alone, and a
        // leftover would show as "stale;result".
        zeBarCodeResults results = {{"stale", "result"}};
        const int status = plugin->detect(results);
        std::vector<std::string> lines;
        if (status != 0) lines.push_back(std::to_string(status));
        for (const auto& pair : results) lines.push_back(pair.first + ";" + pair.second);
        return lines;
    }
    // The readers of the last composition, as logged.
    std::vector<std::string> composition() const {
        std::vector<std::string> readers;
        // The log gathers lines until it is cleared, so a test clears it before the request whose
        // readers it wants to see. The line that begins the list is left out, which leaves one
        // line per reader.
        for (const std::string& line : log.listener.containing(ZE::ZE_LOG_INFO, "(handling ")) {
            if (line.find("list begin") == std::string::npos) readers.push_back(line);
        }
        return readers;
    }

    ZE::test::LogCapture log;
    ZE::test::ScopedTempDir folder;
    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<PushedCaptureService> service;
    // A new plug-in has no region, readers or link; a test that needs that state again replaces
    // the object.
    std::unique_ptr<zecBarCodePlugin> plugin = std::make_unique<zecBarCodePlugin>();
};

TEST_F(BarCodePluginTest, RequestsComposeOneReaderPerCodeInCodeOrder) {
    struct Case {
        Names request;
        int status;
        std::vector<std::string> readers;
    };
    // Readers are listed by rising id, so a request for ids 8, 4 and 1 comes out as 1, 4, 8. A
    // repeated name gives one reader, and names that match no code, such as "qrcode" or "5", are
    // skipped without failing the request. An empty request therefore succeeds with no readers.
    const Case cases[] = {
        {{"QRCODE", "EAN13", "UPCA"},
         0,
         {"    Reader UPCA (handling UPCA;)", "    Reader EAN13 (handling EAN13;)",
          "    Reader QRCODE (handling QRCODE;)"}},
        {{"ITF", "ITF", "qrcode", "UNKNOWN", "5"}, 0, {"    Reader ITF (handling ITF;)"}},
        {{"qrcode", "UNKNOWN"}, 0, {}},
        {{}, 0, {}},
        {kAllCodes,
         0,
         {"    Reader UPCA (handling UPCA;)", "    Reader UPCE (handling UPCE;)", "    Reader EAN8 (handling EAN8;)",
          "    Reader EAN13 (handling EAN13;)", "    Reader CODE128 (handling CODE128;)",
          "    Reader CODE39 (handling CODE39;)", "    Reader ITF (handling ITF;)",
          "    Reader QRCODE (handling QRCODE;)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        log.listener.clear();
        EXPECT_EQ(c.status, plugin->setRequestedCodes(c.request));
        EXPECT_EQ(c.readers, composition());
        // The closing line is logged once per request, even when the list is empty.
        EXPECT_EQ(1u, log.listener.containing(ZE::ZE_LOG_INFO, "composition (list end)").size());
    }
}

TEST_F(BarCodePluginTest, ACodeWithoutReaderFailsTheWholeRequest) {
    ASSERT_EQ(0, plugin->setRequestedCodes({"QRCODE"}));
    log.listener.clear();
    // DATAMATRIX differs from a misspelt name: it has an id, 9, but no reader, so the request is
    // refused with an error instead of skipping it. No composition is logged, not even for QRCODE.
    EXPECT_EQ(-1, plugin->setRequestedCodes({"QRCODE", "DATAMATRIX"}));
    EXPECT_EQ((std::vector<std::string>{
                  "BarCode plugin : Could not initialize the detector for the barcode (9 / DATAMATRIX)"}),
              log.listener.containing(ZE::ZE_LOG_ERROR, "BarCode plugin"));
    EXPECT_TRUE(log.listener.containing(ZE::ZE_LOG_INFO, "composition").empty());
}

TEST_F(BarCodePluginTest, SupportedCodesRegionAndLinkRefuseWhatTheyCannotTake) {
    Names names = {"stale"};
    EXPECT_EQ(0, plugin->getSupportedCodes(names));
    // These names come in alphabetical order, not in the id order of the composition; CODE128
    // precedes CODE39 because '1' sorts before '3'.
    EXPECT_EQ((Names{"CODE128", "CODE39", "EAN13", "EAN8", "ITF", "QRCODE", "UPCA", "UPCE"}), names);

    // With no capture linked there is no picture to compare with, so a region is judged by its own
    // numbers: the origin must not be negative and both sizes must be at least 1.
    EXPECT_EQ(0, plugin->setRegionOfInterest(0, 0, 1, 1));
    const int refused[][4] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, -3, 10}};
    for (const auto& r : refused) EXPECT_EQ(-1, plugin->setRegionOfInterest(r[0], r[1], r[2], r[3]));

    // Starting from 7 shows that a failed call sets both sizes to 0 and does not leave them
    // untouched.
    int width = 7;
    int height = 7;
    EXPECT_EQ(-1, plugin->getLinkedVideoCaptureDimensions(width, height));
    EXPECT_EQ(0, width);
    EXPECT_EQ(0, height);
    EXPECT_EQ((std::vector<std::string>{"-1"}), detect());
    // Linking to null is refused and leaves the plug-in without a capture, so detect keeps
    // failing.
    EXPECT_EQ(-1, plugin->linkToVideoCapture(nullptr));
    EXPECT_EQ((std::vector<std::string>{"-1"}), detect());
}

// Frames of a file holding the sheet of the eight symbols.
class BarCodeFileCaptureTest : public BarCodePluginTest {
protected:
    void SetUp() override {
        BarCodePluginTest::SetUp();
        makeBarCodeSymbols(folder, symbols);
        // Stops here if the base set-up or the making of the symbols failed, since an assertion
        // there does not end this function.
        ASSERT_FALSE(HasFatalFailure());
        sheet = makeBarCodeSheet(symbols);
        writeBarCodeSheetVideo(sheet, folder, "sheet.mkv");
    }
    // A capture of the file in the pixel format, linked once its first frame is there.
    void linkFileCapture(const std::string& pixelFormat) {
        moxcVideoCapture* capture = openFileCapture(world->scene(), folder, "sheet.mkv", pixelFormat);
        ASSERT_NE(nullptr, capture);
        // Makes sure the frames really arrive in the requested format; otherwise the passes over
        // the formats could all test the same one.
        ASSERT_EQ(ZE::pixelFormatFromName(pixelFormat), capture->getMostRecentImage()->format);
        ASSERT_EQ(0, plugin->linkToVideoCapture(capture));
        int width = 0;
        int height = 0;
        ASSERT_EQ(0, plugin->getLinkedVideoCaptureDimensions(width, height));
        // The cells' coordinates are used as regions of the frame, which holds only if the video
        // keeps the size of the sheet.
        ASSERT_EQ(sheet.grey.cols, width);
        ASSERT_EQ(sheet.grey.rows, height);
    }
    // Builds the same "NAME;text" form as detect() above, so the two can be compared directly.
    std::string line(size_t symbol) const { return symbols[symbol].code + ";" + symbols[symbol].text; }

    std::vector<BarCodeSymbol> symbols;
    BarCodeSheet sheet;
};

TEST_F(BarCodeFileCaptureTest, TheRequestedCodesAreReadFromFramesOfEachPixelFormat) {
    for (const char* format : {"BGR24", "BGR32", "NV12"}) {
        SCOPED_TRACE(format);
        linkFileCapture(format);
        // The assertions in linkFileCapture end that function only, so the failure has to be
        // passed on here.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(0, plugin->setRequestedCodes(kAllCodes));
        // The region never set: nothing is read.
        EXPECT_EQ((std::vector<std::string>{}), detect());
        // The whole frame: every code, in code order.
        ASSERT_EQ(0, plugin->setRegionOfInterest(0, 0, sheet.grey.cols, sheet.grey.rows));
        std::vector<std::string> all;
        for (size_t s = 0; s < symbols.size(); ++s) all.push_back(line(s));
        EXPECT_EQ(all, detect());
        // One cell: its code alone.
        for (size_t s = 0; s < symbols.size(); ++s) {
            const cv::Rect& cell = sheet.cells[s];
            ASSERT_EQ(0, plugin->setRegionOfInterest(cell.x, cell.y, cell.width, cell.height));
            // All eight readers run over the cell, yet just the one whose symbol lies there may
            // report.
            EXPECT_EQ((std::vector<std::string>{line(s)}), detect()) << symbols[s].code;
        }
        // Codes not requested are not reported.
        ASSERT_EQ(0, plugin->setRegionOfInterest(0, 0, sheet.grey.cols, sheet.grey.rows));
        ASSERT_EQ(0, plugin->setRequestedCodes({"QRCODE", "EAN13", "UPCA"}));
        EXPECT_EQ((std::vector<std::string>{line(0), line(3), line(7)}), detect());
        // The refused request also drops the readers of the one before it. Detect then succeeds
        // with nothing to report, which is why no "-1" appears.
        ASSERT_EQ(-1, plugin->setRequestedCodes({"QRCODE", "DATAMATRIX"}));
        EXPECT_EQ((std::vector<std::string>{}), detect());
        // The next format needs a plug-in whose region was never set; with the old one, the first
        // detect of the pass would read the whole frame.
        plugin = std::make_unique<zecBarCodePlugin>();
    }
    // Each code found logs one line, and the log is not cleared between formats: 24 from the whole
    // frames, 24 from the single cells and 9 from the three requested codes, 57 in all. The
    // detects that find nothing add none.
    EXPECT_EQ(3u * 8u + 3u * 8u + 3u * 3u,
              log.listener.containing(ZE::ZE_LOG_INFO, "zecBarCodePlugin::detect result = ").size());
}

TEST_F(BarCodeFileCaptureTest, ACaptureThatGoesWhileLinkedLeavesNothingToRead) {
    linkFileCapture("BGR24");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(0, plugin->setRequestedCodes({"QRCODE"}));
    ASSERT_EQ(0, plugin->setRegionOfInterest(0, 0, sheet.grey.cols, sheet.grey.rows));
    ASSERT_EQ((std::vector<std::string>{line(7)}), detect());
    // The capture object carries the name of its pixel format. Detect has just succeeded, so the
    // -1 that follows comes from the deletion: the plug-in must notice that its capture is gone
    // and not read the last picture again.
    ASSERT_EQ(0, world->scene()->deleteObject(world->scene()->findObject("BGR24"), true));
    EXPECT_EQ((std::vector<std::string>{"-1"}), detect());
    int width = 1;
    int height = 1;
    EXPECT_EQ(-1, plugin->getLinkedVideoCaptureDimensions(width, height));
}

// Pictures pushed by the test, of the sizes and formats it chooses.
TEST_F(BarCodePluginTest, APictureSmallerThanTheRegionIsNotReadOutOfItsBounds) {
    moxcVideoCapture* capture = openPushedCapture(64, 48, "BGR24");
    ASSERT_NE(nullptr, capture);
    PushedCapture* source = pushedCapture(capture->getCaptureId());
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(0, plugin->linkToVideoCapture(capture));
    ASSERT_EQ(0, plugin->setRequestedCodes(kAllCodes));
    ASSERT_EQ(0, plugin->setRegionOfInterest(0, 0, 64, 48));
    source->pushAt(1, 200);
    EXPECT_EQ((std::vector<std::string>{}), detect());
    // The region stays at 64 x 48 while the picture shrinks to 16 x 8, so it now reaches far
    // outside. Detect must find nothing and still succeed.
    source->pushAt(2, 200, 16, 8);
    int width = 0;
    int height = 0;
    // The dimensions follow the newest picture, not the size the capture was opened with.
    ASSERT_EQ(0, plugin->getLinkedVideoCaptureDimensions(width, height));
    ASSERT_EQ(16, width);
    ASSERT_EQ(8, height);
    EXPECT_EQ((std::vector<std::string>{}), detect());
    // This region ends exactly at the far corner, 8 + 8 = 16 and 4 + 4 = 8, so it is valid for the
    // small picture.
    ASSERT_EQ(0, plugin->setRegionOfInterest(8, 4, 8, 4));
    EXPECT_EQ((std::vector<std::string>{}), detect());
}

TEST_F(BarCodePluginTest, APictureOfAnotherPixelFormatIsRefused) {
    moxcVideoCapture* capture = openPushedCapture(8, 4, "YUYV422");
    ASSERT_NE(nullptr, capture);
    // The picture is pushed before the link is made, and detect still gets it as the newest one.
    pushedCapture(capture->getCaptureId())->pushAt(1, 100);
    ASSERT_EQ(0, plugin->linkToVideoCapture(capture));
    ASSERT_EQ(0, plugin->setRegionOfInterest(0, 0, 8, 4));
    // Unlike a region outside the picture, a format that cannot be read is a failure. No codes
    // were requested, so the refusal does not depend on having a reader.
    EXPECT_EQ((std::vector<std::string>{"-1"}), detect());
    EXPECT_EQ((std::vector<std::string>{"BarCode plugin : Unknown pixel format (2)"}),
              log.listener.containing(ZE::ZE_LOG_ERROR, "BarCode plugin"));
}

}  // namespace
}  // namespace test
}  // namespace MOX
