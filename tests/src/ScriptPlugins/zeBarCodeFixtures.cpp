/*
 * Produces bar code pictures with the command-line tools zint and qrencode, lays them out on one
 * white sheet, turns the sheet into a short video with ffmpeg and opens such a video as a playing
 * capture. The steps build on each other in that order and pass their files through one temporary
 * folder, which has to outlive them. The tools must be installed, as a failing command fails the
 * test. The fatal checks only return from the helper they are in, so a caller has to look for a
 * failure before it uses the result.
 */
#include "zeBarCodeFixtures.h"

#include <gtest/gtest.h>

#include <chrono>

#include <opencv2/imgcodecs.hpp>

#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoCapture.h"
#include "tests/src/Objects/moxTestVideo.h"

namespace MOX {
namespace test {

void makeBarCodeSymbols(const ZE::test::ScopedTempDir& folder, std::vector<BarCodeSymbol>& symbols) {
    struct Source {
        const char* code;
        const char* text;
        std::string command;  // makes the file named by the code
    };
    // zint adds the check digit of the retail codes.
    const std::string zint = "zint --notext --height=40 --scale=1 --whitesp=10 ";
    // The text is what a reader should give back, check digit included: UPCA encodes 03600029145
    // and reads as 036000291452. EANX becomes EAN8 for seven digits and EAN13 for twelve.
    const Source sources[] = {
        {"UPCA", "036000291452", zint + "-b UPCA -d 03600029145"},
        {"UPCE", "01234565", zint + "-b UPCE -d 0123456"},
        {"EAN8", "96385074", zint + "-b EANX -d 9638507"},
        {"EAN13", "4006381333931", zint + "-b EANX -d 400638133393"},
        {"CODE128", "Kelvra-128 code", zint + "-b CODE128 -d 'Kelvra-128 code'"},
        {"CODE39", "KELVRA-39", zint + "-b CODE39 -d KELVRA-39"},
        {"ITF", "1234567890", zint + "-b C25INTER -d 1234567890"},
        {"QRCODE", "Kelvra QR: 12.5%", "qrencode -s 4 -m 4 'Kelvra QR: 12.5%'"},
    };
    symbols.clear();
    for (const Source& source : sources) {
        const std::string path = folder.file(std::string(source.code) + ".png");
        const ZE::test::CommandResult made =
            ZE::test::runCommand(source.command + " -o " + ZE::test::shellQuote(path) + " 2>&1");
        ASSERT_EQ(0, made.exitCode) << source.command << ": " << made.output;
        // Read as one channel to match the type of the sheet it is copied into later.
        cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(grey.empty()) << path;
        // A larger symbol would get a negative offset when it is centred and spill out of its
        // cell.
        ASSERT_LE(grey.cols, BarCodeSheet::kCellWidth) << source.code;
        ASSERT_LE(grey.rows, BarCodeSheet::kCellHeight) << source.code;
        symbols.push_back({source.code, source.text, grey});
    }
}

BarCodeSheet makeBarCodeSheet(const std::vector<BarCodeSymbol>& symbols) {
    constexpr int kColumns = 4;
    // Division rounded up: 8 symbols give (8 + 3) / 4 = 2 rows, and 9 give 3.
    const int rows = (static_cast<int>(symbols.size()) + kColumns - 1) / kColumns;
    BarCodeSheet sheet;
    sheet.grey =
        cv::Mat(rows * BarCodeSheet::kCellHeight, kColumns * BarCodeSheet::kCellWidth, CV_8UC1, cv::Scalar(255));
    for (size_t i = 0; i < symbols.size(); ++i) {
        const cv::Rect cell(static_cast<int>(i % kColumns) * BarCodeSheet::kCellWidth,
                            static_cast<int>(i / kColumns) * BarCodeSheet::kCellHeight, BarCodeSheet::kCellWidth,
                            BarCodeSheet::kCellHeight);
        const cv::Mat& symbol = symbols[i].grey;
        const cv::Rect place(cell.x + (cell.width - symbol.cols) / 2, cell.y + (cell.height - symbol.rows) / 2,
                             symbol.cols, symbol.rows);
        // The target is a view into the sheet with the same size and type as the symbol, so the
        // copy writes straight into the sheet's pixels. The rest of the cell stays white and acts
        // as the quiet zone.
        symbol.copyTo(sheet.grey(place));
        // Cells are stored in the order of the symbols, so cells[i] is where symbols[i] lies.
        sheet.cells.push_back(cell);
    }
    return sheet;
}

void writeBarCodeSheetVideo(const BarCodeSheet& sheet, const ZE::test::ScopedTempDir& folder, const std::string& file) {
    const std::string picture = folder.file("sheet.png");
    ASSERT_TRUE(cv::imwrite(picture, sheet.grey));
    // The still picture loops endlessly until 25 frames are written, one second at 25 frames per
    // second. FFV1 in gray is lossless, so the bars keep their exact values.
    const ZE::test::CommandResult made = ZE::test::runCommand(
        "ffmpeg -nostdin -v error -y -loop 1 -framerate 25 -i " + ZE::test::shellQuote(picture) +
        " -frames:v 25 -c:v ffv1 -pix_fmt gray " + ZE::test::shellQuote(folder.file(file)) + " 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;
}

moxcVideoCapture* openPlayingCapture(moxcScene* scene, const ZE::test::ScopedTempDir& folder, const std::string& name,
                                     const std::vector<std::pair<std::string, std::string>>& keys) {
    moxcVideoCapture* capture = openConfiguredCapture(scene, folder, name, keys);
    if (capture != nullptr) ZE::startVideoCapture(capture->getCaptureId(), 0);
    return capture;
}

// The pixel format also serves as the name of the capture. Returns only after a first frame has
// arrived, or null if there is no capture or no frame within 20 seconds.
moxcVideoCapture* openFileCapture(moxcScene* scene, const ZE::test::ScopedTempDir& folder, const std::string& file,
                                  const std::string& pixelFormat) {
    moxcVideoCapture* capture =
        openPlayingCapture(scene, folder, pixelFormat,
                           {{"FILE", folder.file(file)}, {"PIXEL_FORMAT", pixelFormat}, {"DELAY", "1"}});
    if (capture == nullptr) return nullptr;
    const bool playing = ZE::test::waitUntil(
        [capture] {
            const ZE::zesImage* picture = capture->getMostRecentImage();
            return picture != nullptr && picture->frameNumber >= 0;
        },
        std::chrono::seconds(20));
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value.
    EXPECT_TRUE(playing) << "no frame of " << file << " in " << pixelFormat;
    return playing ? capture : nullptr;
}

}  // namespace test
}  // namespace MOX
