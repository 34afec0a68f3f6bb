/*
 * Checks how key files become animation values. The manager reads a file section by section and
 * hands each one to the loader registered under its name; the loader fills its own values, and
 * these are then exported to the caller's zesAnimKeys. Loaders live as long as the manager, so
 * what one load leaves behind could reach the next, and several tests load twice for that reason.
 * Angles are degrees in files and radians in memory.
 */
#include <cmath>
#include <string>

#include "Coeur/Configuration/zeFileParser.h"
#include "Coeur/Configuration/zeGenericAnimLoader.h"
#include "zeLegacyTestSupport.h"

namespace ZE {
namespace test {
namespace {

constexpr double kPi = 3.14159265358979323846;

class AnimLoaderTest : public LegacyTest {
protected:
    // The base fixture is set up before the manager and taken down after it, so the loaders never
    // outlive what the base provides.
    void SetUp() override {
        LegacyTest::SetUp();
        createLoaderManager();
        ASSERT_NE(loaderManager(), nullptr);
    }
    void TearDown() override {
        destroyLoaderManager();
        LegacyTest::TearDown();
    }
    // Looks up the manager's own loader for a section, to compare its values with the exported
    // ones. The cast checks that the section has a loader of the expected class; the reference is
    // into the manager and is not owned here.
    template <class Loader>
    Loader& loader(const char* name) {
        auto* found = dynamic_cast<Loader*>(loaderManager()->findLoader(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
};

// The key file of an animation: defines, a position, a section without a loader, an orientation.
std::string keyFileText(const std::string& eol) {
    // The line ending is left to the caller, so the same keys can be read with either kind. HEIGHT
    // and TILT check that defines reach number values.
    const char* lines[] = {
        "# animation keys",
        "[DEFINE] HEIGHT 1.75",
        "[define] TILT 90",
        "",
        "[POSITION]",
        "POSX 1.5",
        "  POSY  HEIGHT   // eye height",
        "POSZ -3",
        "[UNKNOWN]",
        "POSX 99",
        "[ORIENTATION]",
        "PITCH TILT",
        "YAW 180",
        "// ROLL 45",
        "ROLL 0",
    };
    std::string text;
    for (const char* line : lines) text += std::string(line) + eol;
    return text;
}

TEST_F(AnimLoaderTest, KeyFileWithDefinesFillsPositionAndOrientation) {
    for (const std::string eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol.size());
        // Defines outlast a load. Without this the second pass could find HEIGHT and TILT from the
        // first and would not show that its own define lines were read.
        freeDefines();
        zesAnimKeys keys;
        // The count is one for the file plus one for each section that has a loader: 1 + POSITION
        // + ORIENTATION = 3. [UNKNOWN] adds nothing.
        EXPECT_EQ(loaderManager()->loadFileCounting(keyFile("keys.txt", keyFileText(eol)), &keys), 3);
        ASSERT_TRUE(keys.hasPosition);
        // The POSX 99 under [UNKNOWN] must be skipped along with its section, or it would replace
        // the 1.5.
        EXPECT_DOUBLE_EQ(keys.position[0], 1.5);
        EXPECT_DOUBLE_EQ(keys.position[1], 1.75);
        EXPECT_DOUBLE_EQ(keys.position[2], -3.0);
        ASSERT_TRUE(keys.hasOrientation);
        // TILT is replaced by 90, and 90 degrees are pi/2.
        EXPECT_NEAR(keys.pitch, kPi / 2, 1e-6);
        EXPECT_NEAR(keys.yaw, kPi, 1e-6);
        EXPECT_FLOAT_EQ(keys.roll, 0.0f);
        EXPECT_FALSE(keys.hasPostOrientation);
        EXPECT_DOUBLE_EQ(loader<zecPositionLoader>("POSITION").values().position[1], 1.75);
        // The loader's own copy stays in radians after the manager's final pass.
        EXPECT_NEAR(loader<zecOrientationLoader>("ORIENTATION").values().pitch, kPi / 2, 1e-6);
        EXPECT_TRUE(reports.texts().empty()) << reports.texts().front();
    }
}

TEST_F(AnimLoaderTest, MissingFileFailsAndFileWithoutLoadersCountsOne) {
    zesAnimKeys keys;
    EXPECT_FALSE(loaderManager()->loadFile(dir.wfile("absent.txt"), &keys));
    // Zero is kept for a file that can't be read; a readable file with no known section gives 1.
    EXPECT_EQ(loaderManager()->loadFileCounting(dir.wfile("absent.txt"), &keys), 0);
    EXPECT_EQ(loaderManager()->loadFileCounting(keyFile("other.txt", "[OTHER]\nA 1\n"), &keys), 1);
    EXPECT_FALSE(keys.hasPosition);
}

TEST_F(AnimLoaderTest, AbsentKeysTakeTheirDefaultsOnEachLoad) {
    zesAnimKeys keys;
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("a.txt", "[POSITION]\nPOSX 4\nPOSZ 5\n"), &keys));
    // The same keys object and the same loader are used again. The second file names just POSY, so
    // the 4 and 5 of the first must give way to the default 0.
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("b.txt", "[POSITION]\nPOSY 7\n"), &keys));
    EXPECT_DOUBLE_EQ(keys.position[0], 0.0);
    EXPECT_DOUBLE_EQ(keys.position[1], 7.0);
    EXPECT_DOUBLE_EQ(keys.position[2], 0.0);
}

TEST_F(AnimLoaderTest, LaterLoadsDoNotConvertAnglesAgain) {
    zesAnimKeys keys;
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("o.txt", "[ORIENTATION]\nYAW 90\n"), &keys));
    // This file has no orientation, but the manager's final pass still meets the loader with its
    // values from the load before. A second conversion would turn 1.5708 into about 0.0274.
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("p.txt", "[POSITION]\nPOSX 1\n"), &keys));
    EXPECT_NEAR(loader<zecOrientationLoader>("ORIENTATION").values().yaw, kPi / 2, 1e-6);
}

TEST_F(AnimLoaderTest, FilterParamEntriesAddressTheirFilter) {
    zesAnimKeys keys;
    // The number in brackets picks the filter, and a name without one means filter 0. Index 16
    // lies just past the last filter, 15, so that line is reported and changes nothing.
    const std::string text = "[FILTER_PARAM]\nF(3) 0.5\nMAX(3) 2\nF 0.3\nF(16) 9\nBOGUS(1) 1\n";
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("filters.txt", text), &keys));
    EXPECT_FLOAT_EQ(keys.filters[3].f, 0.5f);
    EXPECT_FLOAT_EQ(keys.filters[3].max, 2.0f);
    EXPECT_FLOAT_EQ(keys.filters[3].flow, 0.2f);
    EXPECT_TRUE(keys.filters[3].read);
    EXPECT_FLOAT_EQ(keys.filters[0].f, 0.3f);
    EXPECT_TRUE(keys.filters[0].read);
    // Filters without an entry keep their defaults and are not marked as read, which is how a user
    // of the keys can tell them from filters set to the same numbers.
    for (int i : {1, 2, 4, 15}) {
        EXPECT_FALSE(keys.filters[i].read) << i;
        EXPECT_FLOAT_EQ(keys.filters[i].f, 0.2f);
        EXPECT_FLOAT_EQ(keys.filters[i].fhigh, 0.8f);
        EXPECT_FLOAT_EQ(keys.filters[i].frate, 0.8f);
        EXPECT_FLOAT_EQ(keys.filters[i].max, 1.0f);
    }
    // The report gives the name without its index, then the value and the line in the file.
    EXPECT_EQ(reports.containing("unknown value F:9 (line 5)").size(), 1u);
    EXPECT_EQ(reports.containing("unknown value BOGUS:1 (line 6)").size(), 1u);
}

TEST_F(AnimLoaderTest, SingleFiltersParametersAndRenderStatesExport) {
    const std::string text =
        "[FILTER_POS]\nFRATE 0.25\n[FILTER_ORIENT]\n[MPARAM]\nMPARAM(2) 1.5\nmparam(5) -2\nMPARAM(16) 1\n"
        "[POST_ORIENTATION]\nZ_AXIS 0 0 1\nY_AXIS 0 1 0\n[FILES]\nFILE(1) \"a b.txt\"\n"
        "[RENDERING]\nRS_SRCBLEND SRCALPHA\nRS_ZFUNC always\nTEXTURE(7) t.png\nRS_STENCILMASK 0xff\n";
    zesAnimKeys keys;
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("misc.txt", text), &keys));
    EXPECT_TRUE(keys.positionFilter.read);
    EXPECT_FLOAT_EQ(keys.positionFilter.frate, 0.25f);
    // A section header with no entries below it does not mark the filter as read.
    EXPECT_FALSE(keys.orientationFilter.read);
    // Just the parameters that were given are exported, as pairs of index and value in file order.
    // The lower-case name is accepted and index 16 is refused.
    ASSERT_EQ(keys.parameters.size(), 2u);
    EXPECT_EQ(keys.parameters[0], std::make_pair(2, 1.5f));
    EXPECT_EQ(keys.parameters[1], std::make_pair(5, -2.0f));
    EXPECT_EQ(reports.containing("unknown value MPARAM:1").size(), 1u);
    ASSERT_TRUE(keys.hasPostOrientation);
    EXPECT_FLOAT_EQ(keys.zAxis[2], 1.0f);
    EXPECT_FLOAT_EQ(keys.yAxis[1], 1.0f);
    // File names are checked in the loader's own values, where the quoted blank is kept.
    EXPECT_EQ(loader<zecFilesLoader>("FILES").values().files[1], "a b.txt");
    ASSERT_TRUE(keys.hasRenderStates);
    EXPECT_EQ(keys.renderStates.srcBlend, 5);  // Direct3D 9's SRCALPHA
    EXPECT_EQ(keys.renderStates.zFunc, 8);     // ALWAYS
    EXPECT_EQ(keys.renderStates.textures[7], "t.png");
    // Masks may be written in hexadecimal: 0xff is 255.
    EXPECT_EQ(keys.renderStates.stencilMask, 0xffu);
}

TEST_F(AnimLoaderTest, BrokenQuoteIsReportedWithFileAndLine) {
    zesAnimKeys keys;
    const std::wstring path = keyFile("quote.txt", "[POSITION]\nPOSX \"1\nPOSY 2\n");
    // A broken line does not fail the load. It is reported and skipped, and POSY after it is still
    // read.
    ASSERT_TRUE(loaderManager()->loadFile(path, &keys));
    EXPECT_DOUBLE_EQ(keys.position[1], 2.0);
    const auto found = reports.containing("** Error while parsing file ");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(dir.file("quote.txt") + "; line 2 : invalid quote number"), std::string::npos) << found[0];
}

TEST_F(AnimLoaderTest, LoadSectionReadsFromAnOpenReader) {
    zecFileParser reader(keyFile("one.txt", "[ORIENTATION]\nROLL 45\n"));
    ASSERT_TRUE(reader.open(L"rt"));
    std::string name;
    // loadSection expects the reader just behind the header, so the header is read first and its
    // name passed on.
    ASSERT_TRUE(reader.nextSectionHeader(name));
    zesAnimKeys keys;
    // An unknown section is refused without moving the reader, as the next call still finds ROLL.
    EXPECT_FALSE(loaderManager()->loadSection(reader, "NOSUCH", &keys));
    ASSERT_TRUE(loaderManager()->loadSection(reader, name, &keys));
    // A single section gets the same conversion as a whole file: 45 degrees give pi/4.
    EXPECT_NEAR(keys.roll, kPi / 4, 1e-6);
}

TEST_F(AnimLoaderTest, OrientationSavesDegreesAndKeepsRadians) {
    zesAnimKeys keys;
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("o.txt", "[ORIENTATION]\nPITCH 90\n"), &keys));
    auto& orientation = loader<zecOrientationLoader>("ORIENTATION");
    ASSERT_TRUE(orientation.saveToFile(dir.wfile("orientation.xml")));
    // Saving needs degrees, but the values in memory must be radians again afterwards, or the next
    // export would give 90 as an angle.
    EXPECT_NEAR(orientation.values().pitch, 1.5707963f, 1e-6);
    // The file is read back by another XML parser. Rounding to four places hides what is lost in
    // going to radians and back.
    const CommandResult saved = runCommand(
        "/usr/bin/python3 -c " +
        shellQuote("import sys, xml.etree.ElementTree as E\nr = E.parse(sys.argv[1]).getroot()\n"
                   "print(r.tag, round(float(r.find('.//PITCH').text), 4))") +
        " " + shellQuote(dir.file("orientation.xml")));
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(saved.output, "ORIENTATION 90.0\n");
}

TEST_F(AnimLoaderTest, ListingLoadersPrintHeaderAndChangedValues) {
    zesAnimKeys keys;
    ASSERT_TRUE(loaderManager()->loadFile(keyFile("p.txt", "[POSITION]\nPOSY 2.5\n[MPARAM]\nMPARAM(1) 3\n"), &keys));
    const std::string listing = dir.file("listing.txt");
    FILE* out = std::fopen(listing.c_str(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(loaderManager()->findLoader("POSITION")->printToStream(out));
    EXPECT_TRUE(loaderManager()->findLoader("MPARAM")->printToStream(out));
    // Closing writes out what is still buffered, so it has to come before the file is read.
    std::fclose(out);
    const std::string text = readWholeFile(listing);
    EXPECT_EQ(text.rfind("[POSITION]\n", 0), 0u) << text;
    EXPECT_NE(text.find("posy 2.5"), std::string::npos) << text;
    // POSX still has its default 0 and is left out of the listing.
    EXPECT_EQ(text.find("posx"), std::string::npos) << text;
    // MPARAM(1) was changed to 3, yet this loader prints no header and no value, while its call
    // still returns true.
    EXPECT_EQ(text.find("MPARAM"), std::string::npos) << text;
}

}  // namespace
}  // namespace test
}  // namespace ZE
