// The package archive: folders on disk and inside zip archives, files read
// whole through the file layer and unpacked when packed.

#include <gtest/gtest.h>

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Coeur/Package/zePackageTestData.h"
#include "src/moxKeywords.h"
#include "src/moxPackageArchive.h"
#include "support/zeTestSupport.h"
#include "moxTestOgreRoot.h"

namespace {

using MOX::moxcArchive;
using namespace MOX::test;

// Serves both as the source that gets packed and as the text expected back, so a match in the open
// test proves that the file was unpacked.
const char kPlain[] = "<?xml version=\"1.0\"?><scene name=\"packed\"/>";

// scen/ on disk and data.zip, made by the zip tool from the same tree, both with:
// scen/a.material, scen/B.MATERIAL, scen/notes.txt, scen/packed.xml (a packed
// file), scen/ü.txt, scen/sub/deep.material.
class PackageArchive : public ::testing::Test {
protected:
    // The zip is made last, from the finished tree. What a test writes into scen afterwards is on
    // disk only, unless the test runs zip again.
    void SetUp() override {
        const std::string scen = temp.file("scen");
        writeWholeFile(temp.file("source.xml"), kPlain);
        ASSERT_EQ(0, runCommand("mkdir -p " + shellQuote(scen + "/sub")).exitCode);
        writeWholeFile(scen + "/a.material", "material a {}");
        writeWholeFile(scen + "/B.MATERIAL", "material B {}");
        writeWholeFile(scen + "/notes.txt", "notes");
        writeWholeFile(scen + "/\xc3\xbc.txt", "umlaut");
        writeWholeFile(scen + "/sub/deep.material", "material deep {}");
        // source.xml lies outside scen, so only its packed form gets into the folder and the zip.
        ZE::test::CommandResult packed = ZE::test::runLzmaTool("pack --filter 0 --marker " + ZE::test::gripMarkerHex() +
                                                               " " + shellQuote(temp.file("source.xml")) + " " +
                                                               shellQuote(scen + "/packed.xml"));
        ASSERT_EQ(0, packed.exitCode) << packed.output;
        // Running zip from inside the temp folder makes the entry names start with "scen/" rather
        // than with the full path, and zipFolder() counts on that.
        ZE::test::CommandResult zip = runCommand("cd " + shellQuote(temp.path()) + " && zip -qr data.zip scen");
        ASSERT_EQ(0, zip.exitCode) << zip.output;
    }

    // The path goes through the zip file as if it were a folder, giving ".../data.zip/scen/". The
    // closing slash matters to the tests, which append file names directly to it.
    std::string zipFolder() const { return temp.file("data.zip") + "/scen/"; }
    std::string diskFolder() const { return temp.file("scen") + "/"; }

    ScopedTempDir temp;
};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PackageArchive, ZipFolderListsItsOwnFilesWithoutPrefix) {
    moxcArchive archive(zipFolder(), MOX::KW_ARCHIVE_TYPE);
    // In byte order, 'B' (0x42) sorts before 'a' (0x61). sub/deep.material is not among the names,
    // for a zip folder lists its direct files only.
    const std::vector<std::string> direct = {"B.MATERIAL", "a.material", "notes.txt", "packed.xml", "\xc3\xbc.txt"};
    EXPECT_EQ(direct, sorted(*archive.find("*", false)));
    // Recursion and directories change nothing inside a zip; patterns without a
    // leading '*' let every file through.
    EXPECT_EQ(direct, sorted(*archive.list(true, true)));
    EXPECT_EQ(direct, sorted(*archive.find("a*", false)));

    Ogre::FileInfoListPtr materials = archive.findFileInfo("*.material", false);
    // B.MATERIAL is left out: inside a zip the ending is matched with regard to case, while the
    // disk folder test below finds both files with the same pattern.
    ASSERT_EQ(1u, materials->size());
    const Ogre::FileInfo& info = materials->front();
    EXPECT_EQ("a.material", info.filename);
    EXPECT_EQ("a.material", info.basename);
    // The path is the folder within the zip, while filename is relative to the archive's folder.
    // So here path + basename is "scen/a.material" and not filename.
    EXPECT_EQ("scen/", info.path);
    EXPECT_EQ(&archive, info.archive);
    // "material a {}" has 13 bytes, and both sizes report that length.
    EXPECT_EQ(13u, info.uncompressedSize);
    EXPECT_EQ(13u, info.compressedSize);
}

TEST_F(PackageArchive, ZipRootListsOnlyTheTopFiles) {
    writeWholeFile(temp.file("top.txt"), "top");
    // zip adds to an archive that already exists, so data.zip then holds top.txt next to the scen/
    // entries from SetUp.
    ASSERT_EQ(0, runCommand("cd " + shellQuote(temp.path()) + " && zip -q data.zip top.txt").exitCode);
    moxcArchive archive(temp.file("data.zip") + "/", MOX::KW_ARCHIVE_TYPE);
    // Recursion is asked for, yet nothing below scen/ appears; only entries without a folder
    // belong to the root.
    EXPECT_EQ(std::vector<std::string>{"top.txt"}, *archive.find("*", true));
}

TEST_F(PackageArchive, DiskFolderListsFilesFoldersAndSubFolders) {
    moxcArchive archive(diskFolder(), MOX::KW_ARCHIVE_TYPE);
    EXPECT_EQ((std::vector<std::string>{"B.MATERIAL", "a.material", "notes.txt", "packed.xml", "\xc3\xbc.txt"}),
              sorted(*archive.find("*", false)));
    // With the second argument true the result holds folders instead of files.
    EXPECT_EQ(std::vector<std::string>{"sub"}, *archive.list(false, true));
    // Folder patterns match without regard to case, as the file layer does.
    EXPECT_EQ((std::vector<std::string>{"B.MATERIAL", "a.material", "sub/deep.material"}),
              sorted(*archive.find("*.material", true)));

    // A folder written in the pattern is searched even without recursion, and the names found keep
    // it as a prefix.
    Ogre::FileInfoListPtr deep = archive.findFileInfo("sub/*.material", false);
    ASSERT_EQ(1u, deep->size());
    EXPECT_EQ("sub/deep.material", deep->front().filename);
    EXPECT_EQ("deep.material", deep->front().basename);
    EXPECT_EQ("sub/", deep->front().path);
    // "material deep {}": 8 + 1 + 4 + 1 + 2 = 16 bytes.
    EXPECT_EQ(16u, deep->front().uncompressedSize);
}

TEST_F(PackageArchive, OpensPlainAndPackedFilesFromDiskAndZip) {
    // The strings are temporaries, but the braced list holding them lives until the loop ends, so
    // the reference stays valid.
    for (const std::string& folder : {diskFolder(), zipFolder()}) {
        SCOPED_TRACE(folder);
        moxcArchive archive(folder, MOX::KW_ARCHIVE_TYPE);
        EXPECT_EQ(kPlain, readAll(archive.open("packed.xml")));
        EXPECT_EQ("umlaut", readAll(archive.open("\xc3\xbc.txt")));
        // In the zip this file opens although no listing there names it: the limit to direct files
        // holds for listing, not for opening.
        EXPECT_EQ("material deep {}", readAll(archive.open("sub/deep.material")));
        // An absolute name is opened as it is.
        EXPECT_EQ("notes", readAll(archive.open(folder + "notes.txt")));
    }
}

TEST_F(PackageArchive, UnreadableFileIsNotFoundNeverAnEmptyStream) {
    // An entry that claims more bytes than it holds cannot be read whole.
    const std::string liar = temp.file("liar.zip");
    ASSERT_EQ(0, writeLyingZip(liar, "scen/x.txt", temp.file("source.xml")));
    // Four ways to fail: missing on disk, a folder instead of a file, missing in the zip, and an
    // entry that is shorter than it claims. All must end in the same exception.
    struct Case {
        std::string folder, name;
    } cases[] = {{diskFolder(), "missing.txt"}, {diskFolder(), "sub"}, {zipFolder(), "missing.txt"},
                 {liar + "/scen/", "x.txt"}};
    for (const Case& c : cases) {
        moxcArchive archive(c.folder, MOX::KW_ARCHIVE_TYPE);
        try {
            archive.open(c.name);
            ADD_FAILURE() << c.folder << c.name << " opened";
        } catch (const Ogre::FileNotFoundException& exception) {
            EXPECT_EQ("Cannot open file: " + c.name, exception.getDescription());
        }
    }
    // An empty file that reads is an empty resource.
    writeWholeFile(temp.file("scen/empty.txt"), "");
    // The temporary archive lives until the end of the full expression, so it is still there when
    // size() is read. The file was written after SetUp made the zip, hence the disk folder.
    EXPECT_EQ(0u, moxcArchive(diskFolder(), MOX::KW_ARCHIVE_TYPE).open("empty.txt")->size());
}

TEST_F(PackageArchive, ExistsOnlyInsideItsOwnFolderWithExactCase) {
    writeWholeFile(temp.file("elsewhere.txt"), "x");
    moxcArchive disk(diskFolder(), MOX::KW_ARCHIVE_TYPE);
    moxcArchive zip(zipFolder(), MOX::KW_ARCHIVE_TYPE);
    // Points to the archive so that one table can cover both; disk and zip are declared first and
    // outlive it.
    struct Case {
        const moxcArchive* archive;
        std::string name;
        bool exists;
    } cases[] = {
        {&disk, "notes.txt", true},
        {&disk, "sub/deep.material", true},
        {&disk, "missing.txt", false},
        {&disk, diskFolder() + "notes.txt", true},
        {&disk, temp.file("elsewhere.txt"), false},
        // The file is found in other letter case, but the folder must be written as the archive's.
        {&disk, temp.file("SCEN/notes.txt"), false},
        {&disk, diskFolder() + "missing.txt", false},
        {&zip, zipFolder() + "notes.txt", true},
        {&zip, zipFolder() + "missing.txt", false},
        {&zip, "notes.txt", true},
        {&zip, "missing.txt", false},
        {&zip, temp.file("elsewhere.txt"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.exists, c.archive->exists(c.name)) << c.name;
    // The file exists and the answer is still 0, so a caller cannot tell from this value whether a
    // file is missing or has changed.
    EXPECT_EQ(0, disk.getModifiedTime("notes.txt"));
}

TEST_F(PackageArchive, ResourceGroupReadsThroughTheArchiveType) {
    MOX::zecArchiveFactory factory;  // outlives the root that uses it
    MOX::test::OgreResourceRoot root;
    Ogre::ArchiveManager::getSingleton().addArchiveFactory(&factory);
    // Ogre finds the factory by comparing this string with the type given to addResourceLocation,
    // so it has to equal KW_ARCHIVE_TYPE.
    EXPECT_EQ("Kelvra ORV Files", factory.getType());

    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("Test");
    groups.addResourceLocation(zipFolder(), MOX::KW_ARCHIVE_TYPE, "Test", false);
    // Neither location is recursive. sub/ is a location of its own, which is why the file in it is
    // found below as plain "deep.material".
    groups.addResourceLocation(diskFolder() + "sub/", MOX::KW_ARCHIVE_TYPE, "Test", false);
    groups.initialiseResourceGroup("Test");
    // Can only come from the zip, as the one disk location is sub/.
    EXPECT_EQ(kPlain, readAll(groups.openResource("packed.xml", "Test")));
    EXPECT_EQ("material deep {}", readAll(groups.openResource("deep.material", "Test")));
    EXPECT_TRUE(groups.resourceExists("Test", "notes.txt"));
    EXPECT_FALSE(groups.resourceExists("Test", "missing.txt"));
    EXPECT_THROW(groups.openResource("missing.txt", "Test"), Ogre::FileNotFoundException);
    groups.destroyResourceGroup("Test");
}

}  // namespace
