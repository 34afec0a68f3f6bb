// The barcode readers: the code names, which codes each reader handles, and
// the decoding of symbols made by zint and qrencode, each reported only by
// the reader of its own code, found among the others, and only from a region
// inside the picture.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/ScriptPlugins/zeBarCodeReaders.h"
#include "support/zeTestSupport.h"
#include "zeBarCodeFixtures.h"

namespace MOX {
namespace test {
namespace {

using namespace ZE::zenBarCode;

// Checks the name table and the readers by themselves, without the plug-in. The decoding tests
// pair a reader, a symbol and a sheet cell by index alone, so the order here has to match the
// order in which the fixture helpers make the symbols. The fixture makes the symbols in a
// temporary folder, lays them out on one grey sheet, and decode() hands a reader that sheet with a
// region. DATAMATRIX has an id but no reader here, so it serves as the code that is known yet not
// handled.
const char* const kReadCodes[] = {"UPCA", "UPCE", "EAN8", "EAN13", "CODE128", "CODE39", "ITF", "QRCODE"};

std::vector<std::unique_ptr<moxBarCodePluginHalvik_ZXing>> allReaders() {
    std::vector<std::unique_ptr<moxBarCodePluginHalvik_ZXing>> readers;
    for (const char* code : kReadCodes)
        readers.push_back(std::make_unique<moxBarCodePluginHalvik_ZXing>(codeIdFromName(code)));
    return readers;
}

TEST(BarCodeNames, NamesMatchExactlyAndEveryOtherNameIsUnknown) {
    // Id 0 doubles as the answer for an unrecognised name: wrong case, a trailing blank, an empty
    // name or the bare prefix "EAN" all give 0.
    const std::pair<const char*, int> cases[] = {
        {"UPCA", 1},   {"UPCE", 2},       {"EAN8", 3},    {"EAN13", 4}, {"CODE128", 5}, {"CODE39", 6}, {"ITF", 7},
        {"QRCODE", 8}, {"DATAMATRIX", 9}, {"UNKNOWN", 0}, {"upca", 0},  {"QRCODE ", 0}, {"", 0},       {"EAN", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, codeIdFromName(c.first)) << '"' << c.first << '"';
    // Name and id must round-trip, as 8 gives QRCODE and QRCODE gives 8. The check says nothing
    // for id 0, which the next line covers.
    for (int id = 0; id < ZE_BARCODE_ID_COUNT; ++id) EXPECT_EQ(id, id == 0 ? 0 : codeIdFromName(codeName(id)));
    EXPECT_STREQ("UNKNOWN", codeName(0));
    // The ids just past DATAMATRIX's 9 and just below 0 must still give a name.
    EXPECT_STREQ("UNKNOWN", codeName(10));
    EXPECT_STREQ("UNKNOWN", codeName(-1));
}

TEST(BarCodeReaders, EachReaderHandlesItsOneCodeUnderItsName) {
    for (const auto& reader : allReaders()) {
        std::string name;
        reader->getName(name);
        // The code is what follows the seven characters of "Reader "; substr throws if the name is
        // shorter than that.
        const std::string code = name.substr(std::string("Reader ").size());
        SCOPED_TRACE(name);
        EXPECT_EQ("Reader " + code, name);
        EXPECT_FALSE(reader->isMultiFormat());
        // Both lists start with an entry that must be gone afterwards, which shows that the calls
        // replace the contents and do not append.
        std::vector<int> ids = {42};
        std::vector<std::string> names = {"stale"};
        EXPECT_EQ(0, reader->getHandledCodes(ids));
        EXPECT_EQ(0, reader->getHandledCodeNames(names));
        EXPECT_EQ(std::vector<int>{codeIdFromName(code)}, ids);
        EXPECT_EQ(std::vector<std::string>{code}, names);
        // The range takes in one id on either side of the valid ones, and the reader may accept
        // its own id alone.
        for (int id = -1; id <= ZE_BARCODE_ID_COUNT; ++id) EXPECT_EQ(id == ids[0], reader->handlesCode(id)) << id;
        EXPECT_TRUE(reader->handlesCodeName(code));
        EXPECT_FALSE(reader->handlesCodeName("DATAMATRIX"));
        EXPECT_FALSE(reader->handlesCodeName("UNKNOWN"));
    }
}

class BarCodeDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        makeBarCodeSymbols(folder, symbols);
        // A fatal assertion inside a helper returns from that helper only, so without this check
        // the sheet would be built from incomplete symbols.
        ASSERT_FALSE(HasFatalFailure());
        sheet = makeBarCodeSheet(symbols);
    }
    // The pairs a reader finds in a region of the sheet.
    zeBarCodeResults decode(const moxBarCodePluginHalvik_Interface& reader, const cv::Rect& region) const {
        zeBarCodeResults pairs;
        // No row step is passed, so the rows have to lie sheet.grey.cols bytes apart. Status 0 is
        // expected even where nothing is found.
        EXPECT_EQ(0, reader.decode(sheet.grey.data, sheet.grey.cols, sheet.grey.rows, region.x, region.y, region.width,
                                   region.height, pairs));
        return pairs;
    }

    ZE::test::ScopedTempDir folder;
    std::vector<BarCodeSymbol> symbols;
    BarCodeSheet sheet;
};

TEST_F(BarCodeDecoding, EverySymbolIsReadByTheReaderOfItsCodeAlone) {
    const auto readers = allReaders();
    for (size_t s = 0; s < symbols.size(); ++s) {
        SCOPED_TRACE(symbols[s].code);
        for (size_t r = 0; r < readers.size(); ++r) {
            // Each cell goes through all the readers, 8 x 8 = 64 decodes, and a pair is expected
            // only where the two indexes agree.
            const zeBarCodeResults expected =
                r == s ? zeBarCodeResults{{symbols[s].code, symbols[s].text}} : zeBarCodeResults{};
            EXPECT_EQ(expected, decode(*readers[r], sheet.cells[s])) << "reader " << kReadCodes[r];
        }
    }
}

TEST_F(BarCodeDecoding, EachReaderFindsItsSymbolAmongTheOthers) {
    const cv::Rect whole(0, 0, sheet.grey.cols, sheet.grey.rows);
    const auto readers = allReaders();
    for (size_t r = 0; r < readers.size(); ++r) {
        EXPECT_EQ((zeBarCodeResults{{symbols[r].code, symbols[r].text}}), decode(*readers[r], whole)) << kReadCodes[r];
    }
}

TEST_F(BarCodeDecoding, OnlyTheRegionIsRead) {
    const moxBarCodePluginHalvik_ZXing qr(ZE_BARCODE_QRCODE);
    // The QR symbol is the last one made, so its cell is the last one too.
    const cv::Rect qrCell = sheet.cells.back();
    const cv::Rect whole(0, 0, sheet.grey.cols, sheet.grey.rows);
    EXPECT_EQ((zeBarCodeResults{{"QRCODE", symbols.back().text}}), decode(qr, whole));
    // The cell beside it holds the ITF symbol only.
    EXPECT_TRUE(decode(qr, sheet.cells[6]).empty());
    // Half of the symbol is not enough.
    EXPECT_TRUE(decode(qr, cv::Rect(qrCell.x, qrCell.y, qrCell.width / 2, qrCell.height)).empty());
}

TEST_F(BarCodeDecoding, ARegionNotInsideThePictureGivesNothing) {
    const moxBarCodePluginHalvik_ZXing qr(ZE_BARCODE_QRCODE);
    const cv::Rect cell = sheet.cells.back();  // in the bottom right corner
    // Each of the first two regions passes an edge by a single pixel. With 2147483647, x + width
    // no longer fits in an int, so a bounds check that simply adds them would go wrong. The last
    // two have no area.
    const cv::Rect regions[] = {
        {cell.x, cell.y, cell.width + 1, cell.height},
        {cell.x, cell.y, cell.width, cell.height + 1},
        {cell.x, cell.y, cell.width + 1000000, cell.height},
        {cell.x, cell.y, 2147483647, 2147483647},
        {-1, cell.y, cell.width, cell.height},
        {cell.x, -1, cell.width, cell.height},
        {cell.x, cell.y, 0, cell.height},
        {cell.x, cell.y, cell.width, -5},
    };
    for (const cv::Rect& region : regions) {
        EXPECT_TRUE(decode(qr, region).empty()) << region;
    }
    zeBarCodeResults pairs;
    // A missing picture counts as nothing found, not as an error.
    EXPECT_EQ(0, qr.decode(nullptr, sheet.grey.cols, sheet.grey.rows, cell.x, cell.y, cell.width, cell.height, pairs));
    EXPECT_TRUE(pairs.empty());
}

}  // namespace
}  // namespace test
}  // namespace MOX
