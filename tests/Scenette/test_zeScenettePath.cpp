// Scene paths (folders, files, entries of zip archives) and unique names.

#include <gtest/gtest.h>

#include "Scenette/zeScenettePath.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::ScopedTempDir;

// Widens char by char without decoding, so it is right for ASCII paths only; a UTF-8 letter of two
// bytes would become two wide characters.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class ScenettePath : public ::testing::Test {
protected:
    // Runs before each test. The order matters: a.xml has to exist before the script packs its
    // contents into pack.zip under the entry name models/crate.xml.
    void SetUp() override {
        test::writeWholeFile(dir.file("a.xml"), "<scene/>");
        ASSERT_EQ(0, std::system(("mkdir -p " + test::shellQuote(dir.file("sub/inner"))).c_str()));
        const std::string zip = dir.file("pack.zip");
        const test::CommandResult made = test::runCommand(
            "/usr/bin/python3 " + test::shellQuote(test::toolsDir() + "/make_zip.py") + " " + test::shellQuote(zip) +
            " models/crate.xml=" + test::shellQuote(dir.file("a.xml")));
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    ScopedTempDir dir;
};

TEST_F(ScenettePath, KindsOfFilesFoldersAndArchiveEntries) {
    EXPECT_EQ(pathKind(L""), ZE_PATH_NONE);
    EXPECT_EQ(pathKind(dir.wfile("a.xml")), ZE_PATH_FILE);
    EXPECT_EQ(pathKind(dir.wfile("sub")), ZE_PATH_FOLDER);
    EXPECT_EQ(pathKind(dir.wfile("missing.xml")), ZE_PATH_NONE);
    EXPECT_EQ(pathKind(dir.wfile("pack.zip/models/crate.xml")), ZE_PATH_FILE);
    // No entry named models/ is asked for when the archive is packed; the folder has to be
    // recognised from the entry below it.
    EXPECT_EQ(pathKind(dir.wfile("pack.zip/models/")), ZE_PATH_FOLDER);
    EXPECT_EQ(pathKind(dir.wfile("pack.zip\\models\\crate.xml")), ZE_PATH_FILE);
    EXPECT_EQ(pathKind(dir.wfile("pack.zip/other.xml")), ZE_PATH_NONE);
}

TEST_F(ScenettePath, NormalisedPathsAndTheirParts) {
    const std::wstring base = wide(dir.path());
    EXPECT_EQ(normalizePath(L"a\\\\b//c\\d.xml"), L"a/b/c/d.xml");
    EXPECT_EQ(normalizePath(L"//x"), L"/x");
    // Normalising looks at the disk: sub exists as a folder and so gains a closing slash, while
    // a/b/c/d.xml above stays without one.
    EXPECT_EQ(normalizePath(base + L"\\sub"), base + L"/sub/");
    EXPECT_EQ(normalizePath(base + L"/sub///"), base + L"/sub/");

    EXPECT_EQ(pathFileName(L"x/y\\name.scene.xml"), L"name.scene.xml");
    EXPECT_EQ(pathFileName(L"plain"), L"plain");
    // The folder's closing slash leaves nothing behind the last separator, hence the empty name.
    EXPECT_EQ(pathFileName(base + L"/sub"), L"");
    EXPECT_EQ(pathExtension(L"a/b.tar.gz"), L"gz");
    EXPECT_EQ(pathExtension(L"a/name."), L"");
    EXPECT_EQ(pathExtension(L"a/name"), L"");

    EXPECT_EQ(pathFolder(base + L"/a.xml"), base + L"/");
    EXPECT_EQ(pathFolder(base + L"/sub"), base + L"/sub/");
    // The file's parent must exist; with no folder nowhere on disk the result is empty, not the
    // text before the last slash.
    EXPECT_EQ(pathFolder(base + L"/nowhere/a.xml"), L"");
    EXPECT_EQ(pathFolder(base + L"/pack.zip/models/crate.xml"), base + L"/pack.zip/models/");

    EXPECT_TRUE(hasDrive(L"C:\\x"));
    EXPECT_FALSE(hasDrive(L"C"));
    EXPECT_EQ(pathDrive(L"d:/x"), L"d:");
    EXPECT_EQ(pathDrive(L"/x"), L"");
}

TEST_F(ScenettePath, ProgramAndCurrentFolders) {
    EXPECT_NE(programFilePath().find(L"test_Scenette"), std::wstring::npos);
    // The current folder belongs to the whole process, so it is kept here and put back below,
    // before the fixture removes its temporary folder.
    const std::wstring before = currentFolderPath();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), L'/');
    ASSERT_TRUE(setCurrentFolderPath(wide(dir.path()) + L"/sub"));
    const std::wstring now = currentFolderPath();
    // Only the last five characters are compared, which leaves open how the system spells the way
    // to the temporary folder.
    EXPECT_EQ(now.substr(now.size() - 5), L"/sub/");
    EXPECT_FALSE(setCurrentFolderPath(wide(dir.path()) + L"/missing"));
    ASSERT_TRUE(setCurrentFolderPath(before));

    EXPECT_TRUE(createFolderPath(wide(dir.path()) + L"/made/deeper/still"));
    EXPECT_EQ(pathKind(wide(dir.path()) + L"/made/deeper/still"), ZE_PATH_FOLDER);
}

TEST(ScenetteUniqueName, EightHexDigitsFromACounterOfItsOwn) {
    const std::string first = makeSceneUniqueName("P/", "/S");
    ASSERT_EQ(first.size(), 2u + 8u + 2u);
    // The digits between the two-character prefix and suffix give the counter's present value. If
    // they read 0000002a, the next call must give 0000002b whatever its prefix, so no other call
    // may come in between.
    const unsigned long value = std::stoul(first.substr(2, 8), nullptr, 16);
    char expected[32];
    // Sixteen in a row: every last digit, a to f in lower case among them.
    for (unsigned long i = 1; i <= 15; ++i) {
        std::snprintf(expected, sizeof expected, "%08lx", value + i);
        EXPECT_EQ(makeSceneUniqueName("", ""), expected);
    }
    std::snprintf(expected, sizeof expected, "&ZE/Scenette/%08lx", value + 16);
    EXPECT_EQ(makeSceneUniqueName("&ZE/Scenette/", ""), expected);
}

}  // namespace
}  // namespace ZE
