#pragma once
// Barcode pictures made at test time by zint and qrencode, and a sheet that
// holds one symbol of each code in cells of its own on white.

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "support/zeTestSupport.h"

namespace MOX {

class moxcScene;
class moxcVideoCapture;

namespace test {

struct BarCodeSymbol {
    std::string code;  // the code's script name ("UPCA", "QRCODE"...)
    std::string text;  // what a reader decodes
    cv::Mat grey;  // the symbol, 8-bit grey
};

// One symbol of each of the eight codes, in code order (UPCA, UPCE, EAN8,
// EAN13, CODE128, CODE39, ITF, QRCODE), made in the folder; fails the test
// (gtest assertions) when a tool or a picture fails.
void makeBarCodeSymbols(const ZE::test::ScopedTempDir& folder, std::vector<BarCodeSymbol>& symbols);

struct BarCodeSheet {
    cv::Mat grey;  // kCellWidth x kCellHeight cells, four in a row
    std::vector<cv::Rect> cells;  // the cell of each symbol, in the symbols' order

    static constexpr int kCellWidth = 480;
    static constexpr int kCellHeight = 160;
};

// The symbols centred in their cells of a white sheet.
BarCodeSheet makeBarCodeSheet(const std::vector<BarCodeSymbol>& symbols);

// The sheet as a lossless video file of 25 frames made by ffmpeg; fails the
// test when ffmpeg fails.
void writeBarCodeSheetVideo(const BarCodeSheet& sheet, const ZE::test::ScopedTempDir& folder, const std::string& file);

// A capture object of the scene, of a configuration file with the keys
// ("VIDEO_CAPTURE_..." without the prefix), opened and started; null when it
// could not be made.
moxcVideoCapture* openPlayingCapture(moxcScene* scene, const ZE::test::ScopedTempDir& folder, const std::string& name,
                                     const std::vector<std::pair<std::string, std::string>>& keys);
// A capture of the video file in the pixel format, once its first frame is
// there; null (and a test failure) when it does not come.
moxcVideoCapture* openFileCapture(moxcScene* scene, const ZE::test::ScopedTempDir& folder, const std::string& file,
                                  const std::string& pixelFormat);

}  // namespace test
}  // namespace MOX
