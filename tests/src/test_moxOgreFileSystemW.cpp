// The wide-path folder archive: names of any characters listed and opened,
// hidden entries never listed, absolute names only inside the archive's folder.

#include <gtest/gtest.h>

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/moxOgreFileSystemW.h"
#include "support/zeTestSupport.h"
#include "moxTestOgreRoot.h"

namespace {

using MOX::moxOgreFileSystemArchiveW;
using namespace MOX::test;

// A hex escape runs on as long as hex digits follow, so these literals work only because each
// escape is followed by another escape or by a character that is no hex digit, such as 's', a
// space or '.'.
const std::string kFolder = "R\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac";  // "Résumé 日本"
const std::string kUmlaut = "\xc3\xbc.material";                               // "ü.material"

// Folder/
//   ü.material, notes.txt, .hidden.material
//   materials/ a.material, deeper/ b.material
//   other/ c.material
//   .git/ d.material
class FileSystemW : public ::testing::Test {
protected:
    // The contents differ in length, so a size or a text read back tells which file was opened:
    // "bb" is 2 bytes, "material u {}" is 13.
    void SetUp() override {
        root = temp.file(kFolder);
        // mkdir -p makes the root itself too, as the parent of materials/deeper, so the folders
        // must come before the first file is written. A failed ASSERT here makes GoogleTest skip
        // the test body.
        ASSERT_EQ(0, runCommand("mkdir -p " + shellQuote(root + "/materials/deeper") + " " +
                                shellQuote(root + "/other") + " " + shellQuote(root + "/.git"))
                         .exitCode);
        writeWholeFile(root + "/" + kUmlaut, "material u {}");
        writeWholeFile(root + "/notes.txt", "notes");
        writeWholeFile(root + "/.hidden.material", "hidden");
        writeWholeFile(root + "/materials/a.material", "a");
        writeWholeFile(root + "/materials/deeper/b.material", "bb");
        writeWholeFile(root + "/other/c.material", "ccc");
        writeWholeFile(root + "/.git/d.material", "dddd");
    }

    // GoogleTest builds a new fixture for each test, so SetUp writes the whole tree again and no
    // test depends on what another one changed.
    ScopedTempDir temp;
    std::string root;
};

// Takes a copy, so the archive's own list stays as it was returned. The order is by unsigned
// bytes: 'n' (0x6e) comes before the 0xc3 that starts kUmlaut, which is why that name stands last
// in the expected lists.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileSystemW, ListsWithoutHiddenEntries) {
    moxOgreFileSystemArchiveW archive(root, "FileSystemW");
    EXPECT_EQ((std::vector<std::string>{"notes.txt", kUmlaut}), sorted(*archive.list(false, false)));
    EXPECT_EQ((std::vector<std::string>{"materials", "materials/deeper", "other"}), sorted(*archive.list(true, true)));
    // d.material is missing although it matches, so the search does not go down into .git either;
    // hiding a folder hides what is in it.
    EXPECT_EQ((std::vector<std::string>{"materials/a.material", "materials/deeper/b.material", "other/c.material",
                                        kUmlaut}),
              sorted(*archive.find("*.material", true)));
}

TEST_F(FileSystemW, FolderPatternRecursesIntoThatFolderOnly) {
    moxOgreFileSystemArchiveW archive(root, "FileSystemW");
    // Compared without sorting, so this also fixes the order: a folder's own files come before
    // those of its subfolders.
    EXPECT_EQ((std::vector<std::string>{"materials/a.material", "materials/deeper/b.material"}),
              *archive.find("materials/*.material", true));
    EXPECT_EQ(std::vector<std::string>{"materials/a.material"}, *archive.find("materials/*.material", false));

    Ogre::FileInfoListPtr details = archive.findFileInfo("materials/*.material", true);
    ASSERT_EQ(2u, details->size());
    // Index 1 relies on that same order; the size is asserted first so that the access stays in
    // range.
    const Ogre::FileInfo& deeper = (*details)[1];
    EXPECT_EQ(&archive, deeper.archive);
    EXPECT_EQ("materials/deeper/b.material", deeper.filename);
    // The path keeps its closing slash, so path + basename gives filename again:
    // "materials/deeper/" + "b.material".
    EXPECT_EQ("materials/deeper/", deeper.path);
    EXPECT_EQ("b.material", deeper.basename);
    EXPECT_EQ(2u, deeper.uncompressedSize);
    EXPECT_EQ(2u, deeper.compressedSize);

    Ogre::FileInfoListPtr all = archive.listFileInfo(false, false);
    ASSERT_EQ(2u, all->size());
    // A file directly in the archive's folder has an empty path, not "/" or "./".
    EXPECT_EQ("", (*all)[0].path);
}

TEST_F(FileSystemW, OpensWholeFilesAndReportsMissingOnes) {
    moxOgreFileSystemArchiveW archive(root, "FileSystemW");
    Ogre::DataStreamPtr stream = archive.open(kUmlaut);
    EXPECT_EQ(13u, stream->size());
    EXPECT_EQ("material u {}", readAll(stream));
    EXPECT_EQ("bb", readAll(archive.open("materials/deeper/b.material")));
    EXPECT_EQ("ccc", readAll(archive.open(root + "/other/c.material")));
    // The second name exists but is a folder; it must fail just as a missing file does, not give a
    // stream.
    for (const std::string& name : {std::string("missing.txt"), std::string("materials")}) {
        try {
            archive.open(name);
            ADD_FAILURE() << name << " opened";
        } catch (const Ogre::FileNotFoundException& exception) {
            // The message holds the name as the caller gave it, not the full path on disk.
            EXPECT_EQ("Cannot open file: " + name, exception.getDescription());
            EXPECT_EQ("moxOgreFileSystemArchiveW::open", exception.getSource());
        }
    }
}

TEST_F(FileSystemW, AbsoluteNamesExistOnlyInsideTheFolderInAnyLetterCase) {
    // Lies beside root and does exist, so the false expected for it below comes from its place and
    // not from a missing file.
    writeWholeFile(temp.file("elsewhere.txt"), "x");
    moxOgreFileSystemArchiveW archive(root, "FileSystemW");
    std::string otherCase = root;
    // Changes ASCII letters only. Bytes of 0x80 and above fall outside 'a'..'z' whether char is
    // signed or not, so the UTF-8 sequences stay whole: "Résumé" becomes "RéSUMé".
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    const struct {
        std::string name;
        bool exists;
    } cases[] = {
        {"notes.txt", true},       {"materials", true},
        {"missing.txt", false},    {root + "/notes.txt", true},
        {otherCase + "/NOTES.TXT", true}, {temp.file("elsewhere.txt"), false},
        {root + "/missing.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.exists, archive.exists(c.name)) << c.name;
}

TEST_F(FileSystemW, ModifiedTimeAsTheFileSystemTellsIt) {
    // The @ form gives seconds since the epoch, so the expected number depends on neither the
    // clock nor the time zone.
    ASSERT_EQ(0, runCommand("touch -d @1500000000 " + shellQuote(root + "/notes.txt")).exitCode);
    moxOgreFileSystemArchiveW archive(root, "FileSystemW");
    EXPECT_EQ(1500000000, archive.getModifiedTime("notes.txt"));
    EXPECT_EQ(0, archive.getModifiedTime("missing.txt"));
}

TEST_F(FileSystemW, ResourceGroupReadsThroughTheArchiveType) {
    MOX::test::OgreResourceRoot ogre;
    MOX::moxOgreFileSystemArchiveFactoryW factory;
    EXPECT_EQ("FileSystemW", factory.getType());
    Ogre::Archive* made = factory.createInstance(root, true);
    EXPECT_EQ("FileSystemW", made->getType());
    EXPECT_EQ(root, made->getName());
    // An archive goes back to the factory that made it; made must not be used after this.
    factory.destroyInstance(made);

    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("Test");
    // The last argument asks for recursion, which lets the group find b.material two folders down
    // by its relative name.
    groups.addResourceLocation(root, "FileSystemW", "Test", true);
    groups.initialiseResourceGroup("Test");
    EXPECT_EQ("material u {}", readAll(groups.openResource(kUmlaut, "Test")));
    EXPECT_EQ("bb", readAll(groups.openResource("materials/deeper/b.material", "Test")));
    EXPECT_TRUE(groups.resourceExists("Test", "notes.txt"));
    // SetUp did write this file, so false means that a hidden entry cannot be reached through a
    // group either.
    EXPECT_FALSE(groups.resourceExists("Test", ".hidden.material"));
    groups.destroyResourceGroup("Test");
}

}  // namespace
