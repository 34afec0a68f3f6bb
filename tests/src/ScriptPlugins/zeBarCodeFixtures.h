#pragma once
// Barcode pictures made at test time by zint and qrencode, and a sheet that
// holds one symbol of each code in cells of its own on white.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

struct BarCodeSymbol {
    std::string code;  // the code's script name ("UPCA", "QRCODE"...)
    std::string text;  // what a reader decodes
    cv::Mat grey;      // the symbol, 8-bit grey
};

// One symbol of each of the eight codes, in code order (UPCA, UPCE, EAN8,
// EAN13, CODE128, CODE39, ITF, QRCODE), made in the folder; fails the test
// (gtest assertions) when a tool or a picture fails.
void makeBarCodeSymbols(const ZE::test::ScopedTempDir& folder, std::vector<BarCodeSymbol>& symbols);

struct BarCodeSheet {
    cv::Mat grey;                // kCellWidth x kCellHeight cells, four in a row
    std::vector<cv::Rect> cells;  // the cell of each symbol, in the symbols' order

    static constexpr int kCellWidth = 480;
    static constexpr int kCellHeight = 160;
};

// The symbols centred in their cells of a white sheet.
BarCodeSheet makeBarCodeSheet(const std::vector<BarCodeSymbol>& symbols);

}  // namespace test
}  // namespace MOX
