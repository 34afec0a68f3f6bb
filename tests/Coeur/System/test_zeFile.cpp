/*
 * Checks the file functions against real files, archives and links in a temporary folder that each
 * test gets for itself. Paths go in as wide strings with mixed separators, drives and letter case;
 * they are resolved to the spelling found on disk or inside an archive before the read, write or
 * delete happens. Reads through an archive name try the archive first and then the disk. Many
 * checks compare exact log messages as well as result codes, so a change of wording breaks them.
 * Tests that change the current folder, or lock a file, must undo it, because that state belongs
 * to the whole process.
 */
#include "Coeur/System/zeFile.h"
#include "support/zeTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::runCommand;
using test::shellQuote;
using test::writeWholeFile;

// The file functions take wide paths, while the tests build theirs as UTF-8 bytes.
std::wstring W(const std::string& utf8) { return utf8ToWide(utf8); }

// Bytes with every value, zeros included, so that text handling would show.
std::string binaryBytes(size_t count) {
    std::string bytes(count, '\0');
    // 7 is odd, so i * 7 runs through all 256 values in each block of 256 bytes. Adding i / 256
    // shifts each block by one, so byte 0 is 0 and byte 256 is 1, and a block read twice or out of
    // place shows up.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

// True when the log holds exactly this message at this level.
bool logged(const test::LogCapture& log, int level, const std::string& message) {
    // containing() also returns messages that merely include the text, so the result is searched
    // again for an equal one.
    const std::vector<std::string> found = log.listener.containing(level, message);
    return std::find(found.begin(), found.end(), message) != found.end();
}

// Common helpers over one temporary folder. path() gives names inside it, spelled exactly as
// passed, so a test can create a file in one spelling and ask for it in another.
class FileLayer : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.file(name); }

    void writeTree(const std::string& name, const std::string& bytes) {
        // Creates the parent folders first, so a test can write a nested name in one call.
        fs::create_directories(fs::path(path(name)).parent_path());
        writeWholeFile(path(name), bytes);
    }

    // Packs the given entries with python's zipfile; options go first on its command line.
    void makeZip(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& entries,
                 const std::string& options = "") {
        // The archive may be placed in a folder that does not exist yet, even one whose own name
        // ends in .apk or .zip.
        fs::create_directories(fs::path(path(archive)).parent_path());
        // The options are not quoted, so that a string such as "--stored --lie-size 40" reaches
        // the script as separate arguments.
        std::string command = "python3 " + shellQuote(::ZE::test::toolsDir() + "/make_zip.py") + " " + options + " " +
                              shellQuote(path(archive));
        int index = 0;
        for (const auto& entry : entries) {
            // Each entry's bytes go through a file of their own, passed as name=source. The
            // numbering restarts with each call, so a later archive overwrites the sources of an
            // earlier one.
            std::string source = path("source-" + std::to_string(index++));
            writeWholeFile(source, entry.second);
            command += " " + shellQuote(entry.first + "=" + source);
        }
        test::CommandResult result = runCommand(command);
        // A failure ends this helper only; the calling test continues and its reads then fail as
        // well.
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    test::ScopedTempDir dir;
};

// ---------------------------------------------------------------- resolvePath

TEST_F(FileLayer, ResolvePathFindsFilesWrittenWithOtherSeparatorsDriveAndCase) {
    writeTree("Folder/File.TXT", "x");
    writeTree("Caf\xc3\xa9/\xc3\x89t\xc3\xa9.txt", "y");  // Café/Été.txt
    writeTree("Folder/\xe9t\xe9.txt", "latin-1 name");        // no UTF-8: never matched, never logged
    const std::string d = dir.path();
    test::LogCapture log;
    // A drive prefix is dropped, backslashes become slashes and a trailing separator stays. Each
    // part takes the spelling on disk until one is not found: in "/folder/New.txt" the folder
    // becomes "Folder" and the rest is kept as given.
    struct Case {
        std::string given, expected;
    } cases[] = {
        {d + "/Folder/File.TXT", d + "/Folder/File.TXT"},
        {d + "\\Folder\\File.TXT", d + "/Folder/File.TXT"},
        {d + "/folder/file.txt", d + "/Folder/File.TXT"},
        {"C:" + d + "\\FOLDER\\file.Txt", d + "/Folder/File.TXT"},
        {"c:" + d + "/Folder/File.TXT", d + "/Folder/File.TXT"},
        {d + "/folder/", d + "/Folder/"},
        {d + "/caf\xc3\x89/\xc3\xa9T\xc3\x89.TXT", d + "/Caf\xc3\xa9/\xc3\x89t\xc3\xa9.txt"},  // cafÉ/éTÉ.TXT
        // What does not exist keeps its spelling below the last folder found.
        {d + "/folder/New.txt", d + "/Folder/New.txt"},
        {d + "/Missing/FILE.txt", d + "/Missing/FILE.txt"},
        {d + "/folder/file.txt/inner", d + "/Folder/File.TXT/inner"},
        {"C:\\", "/"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(resolvePath(W(c.given)), c.expected) << c.given;
    // Names that are not found are a normal result here and must leave no message.
    EXPECT_TRUE(log.listener.messages().empty());
}

TEST_F(FileLayer, ResolvePathKeepsRelativePathsRelative) {
    writeTree("Sub/Data.xml", "z");
    // The current folder belongs to the whole process, so it is restored at the end for the tests
    // that follow.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(resolvePath(L"sub\\data.XML"), "Sub/Data.xml");
    // The "." and ".." parts are kept and not collapsed; only the names between them change to the
    // spelling on disk.
    EXPECT_EQ(resolvePath(L"./SUB/../sub/data.xml"), "./Sub/../Sub/Data.xml");
    std::string text;
    // Reading resolves a relative path in the same way, without the caller calling resolvePath
    // first.
    EXPECT_EQ(readFileToString(L"SUB\\DATA.xml", text), ZE_OK);
    EXPECT_EQ(text, "z");
    fs::current_path(previous);
}

TEST_F(FileLayer, AbsoluteAndFullPaths) {
    // A drive letter is enough, even without a separator as in "d:y", and so is a leading slash of
    // either kind or a URL.
    struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {{L"/x", true},        {L"\\x", true},  {L"C:\\x", true}, {L"d:y", true},
                 {L"http://a/b", true}, {L"x/y", false}, {L"", false},     {L"./x", false}};
    for (const auto& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;

    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    // Read back from the system and not taken from dir.path(), because the current folder is
    // reported with links resolved and the two may differ.
    const std::wstring cwd = fs::current_path().wstring();
    // "a" is removed by the ".." after it and "." is dropped, which leaves b/c.txt. The work is
    // done on the text, since none of these names exist in the new folder.
    std::wstring path = L"a\\..\\b/./c.txt";
    ASSERT_TRUE(getFullPath(path));
    EXPECT_EQ(path, cwd + L"/b/c.txt");
    path = L"C:\\x\\..\\y\\";
    ASSERT_TRUE(getFullPath(path));
    EXPECT_EQ(path, L"/y/");
    // Two ".." parts take away both folders, and the root remains as "/" and not as an empty
    // string.
    path = L"/p/q/../..";
    ASSERT_TRUE(getFullPath(path));
    EXPECT_EQ(path, L"/");
    path = L"b/c.txt";
    // The file name is cut off and the separator before it is kept, so another name can be
    // appended directly.
    ASSERT_TRUE(getFullFolderPath(path));
    EXPECT_EQ(path, cwd + L"/b/");
    // An empty path is refused by both functions and the string is left as it was.
    path = L"";
    EXPECT_FALSE(getFullPath(path));
    EXPECT_FALSE(getFullFolderPath(path));
    EXPECT_EQ(path, L"");
    fs::current_path(previous);
}

TEST_F(FileLayer, MakeRelativePathExamples) {
    struct {
        const wchar_t *target, *base, *relative;
        bool found;
    } cases[] = {
        {L"C:\\a\\x\\y.txt", L"C:\\a\\b\\c\\", L"./../../x\\y.txt", true},
        {L"C:\\a\\x.txt", L"C:\\a\\", L"./x.txt", true},
        {L"/a/x/y.txt", L"/a/b/c/", L"./../../x/y.txt", true},
        {L"/a/b/t.png", L"/a/b/scene.xml", L"./t.png", true},  // the base's file name counts nothing
        {L"/a/bc/x", L"/a/bd//e/", L"./../../bc/x", true},     // a run of separators counts once
        {L"D:\\y.txt", L"C:\\a\\", L"", false},
        {L"x.txt", L"y/", L"", false},
    };
    for (const auto& c : cases) {
        // The old content shows that a failed call empties the output and does not leave it alone.
        std::wstring out = L"old";
        EXPECT_EQ(makeRelativePath(out, c.target, c.base), c.found) << c.target;
        EXPECT_EQ(out, c.relative) << c.target;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    std::wstring out;
    // An empty base stands for the current folder.
    EXPECT_TRUE(makeRelativePath(out, fs::current_path().wstring() + L"/sub/f.txt", L""));
    EXPECT_EQ(out, L"./sub/f.txt");
    fs::current_path(previous);
}

// ---------------------------------------------------------------- disk reads and writes

TEST_F(FileLayer, DiskReadsAreWholeAndBinarySafe) {
    const std::string bytes = binaryBytes(70000);
    writeTree("Data/Blob.BIN", bytes);
    // Starting values that no successful read would leave, so the checks below show that both
    // outputs were written.
    char* buffer = reinterpret_cast<char*>(1);
    uint64_t size = 99;
    ASSERT_EQ(readFile(W(path("data/blob.bin")), &buffer, &size, true), ZE_OK);
    ASSERT_EQ(size, bytes.size());
    EXPECT_EQ(std::string(buffer, size), bytes);
    EXPECT_EQ(buffer[size], 0);  // terminated, for readers of text
    // The buffer belongs to the caller, who releases it with free and not with delete.
    std::free(buffer);

    std::string text = "untouched";
    // A failed read returns before it touches the string. An empty file, further down, is a
    // success and does replace it.
    EXPECT_EQ(readFileToString(W(path("missing.txt")), text), ZE_BAD_INDEX);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(readFileToString(W(path("Data")), text), ZE_BAD_INDEX);  // a folder is no file
    writeTree("empty.txt", "");
    EXPECT_EQ(readFileToString(W(path("empty.txt")), text), ZE_OK);
    EXPECT_EQ(text, "");
}

TEST_F(FileLayer, FilesThatTellNoSizeAreReadToTheirEnd) {
    std::string maps;
    // Files under /proc report a size of 0, so a reader that trusts the size would return nothing.
    // The "[stack]" entry comes near the end of the listing and shows that the read did not stop
    // early.
    ASSERT_EQ(readFileToString(L"/proc/self/maps", maps), ZE_OK);
    EXPECT_NE(maps.find("[stack]"), std::string::npos);
}

TEST_F(FileLayer, ReadFileHeadReadsAtMostTheMaximum) {
    writeTree("head.bin", "0123456789");
    char buffer[32] = {};
    uint64_t count = 0;
    // count tells how many bytes were really read: 4 when the maximum is 4, and 10 when 32 are
    // allowed but the file ends first. The buffer is not terminated for the caller, so the strings
    // are built with a length.
    ASSERT_EQ(readFileHead(W(path("HEAD.bin")), buffer, 4, &count), ZE_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    ASSERT_EQ(readFileHead(W(path("head.bin")), buffer, sizeof buffer, &count), ZE_OK);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(readFileHead(W(path("none.bin")), buffer, 4, &count), ZE_BAD_INDEX);
}

TEST_F(FileLayer, WritesCreateOrTruncate) {
    const std::string bytes = binaryBytes(1000);
    ASSERT_EQ(writeFile(W(path("out.bin")), bytes.data(), bytes.size(), true), ZE_OK);
    EXPECT_EQ(readWholeFile(path("out.bin")), bytes);
    ASSERT_EQ(writeStringToFile(W(path("OUT.bin")), "short", false), ZE_OK);  // the same file, other case
    EXPECT_EQ(readWholeFile(path("out.bin")), "short");
    // Null data is accepted together with size 0 and leaves an empty file.
    ASSERT_EQ(writeFile(W(path("out.bin")), nullptr, 0, true), ZE_OK);
    EXPECT_EQ(readWholeFile(path("out.bin")), "");
    // Missing folders are not created by a write.
    EXPECT_EQ(writeStringToFile(W(path("no/such/folder/x")), "x", true), ZE_BAD_INDEX);
    // /dev/full can be opened but refuses the data, so this reaches the error of the writing
    // itself and not that of the opening.
    EXPECT_EQ(writeStringToFile(L"/dev/full", "x", true), ZE_IO_ERROR);
}

// ---------------------------------------------------------------- archives

class ArchiveRead : public FileLayer {
protected:
    // Builds the archive most archive tests read. Its names mix upper and lower case, and it has
    // nested folders and an empty entry; photo is kept to compare the binary content.
    void SetUp() override {
        photo = binaryBytes(5000);
        makeZip("media/Pack.zip", {{"Img/Photo.JPG", photo},
                                   {"Img/A.jpg", "A"},
                                   {"readme.txt", "plain text\n"},
                                   {"Nested/Deeper/Data.bin", binaryBytes(300)},
                                   {"empty.txt", ""}});
    }
    std::string photo;
};

TEST_F(ArchiveRead, EntriesAreFoundWhateverTheCaseAndSeparators) {
    const std::string d = dir.path();
    // Both the path to the archive and the name inside it are matched without regard to case, and
    // either separator may stand between them.
    struct {
        std::string path, expected;
    } cases[] = {
        {d + "/media/Pack.zip/Img/Photo.JPG", photo},
        {d + "/media/Pack.zip\\img/a.JPG", "A"},
        {d + "/media/Pack.zip\\img/photo.jpg", photo},
        {d + "\\MEDIA\\pack.zip\\IMG\\PHOTO.JPG", photo},
        {"C:" + d + "/Media/Pack.zip/nested\\deeper\\DATA.BIN", binaryBytes(300)},
        {d + "/media/../media/Pack.zip/README.TXT", "plain text\n"},
        {d + "/media/Pack.zip/empty.txt", ""},
    };
    for (const auto& c : cases) {
        // The old text must be gone after each read, which matters most for the empty entry.
        std::string out = "stale";
        ASSERT_EQ(readFileToString(W(c.path), out), ZE_OK) << c.path;
        EXPECT_EQ(out, c.expected) << c.path;
    }
    char* buffer = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(readFile(W(d + "/media/pack.zip/img/photo.jpg"), &buffer, &size, true), ZE_OK);
    EXPECT_EQ(size, photo.size());
    // As with files on disk, a terminating zero follows the data and is not counted in size.
    EXPECT_EQ(buffer[size], 0);
    std::free(buffer);
}

// Scenario objects hand the file name of the resolved path to readers that
// compare names exactly, so the part inside an archive takes its entries' spelling.
TEST_F(ArchiveRead, ResolvePathSpellsThePartInsideAnArchiveAsItsEntries) {
    writeTree("tree/Meshes/Sub/Box.mesh", "box");
    // zip writes folder entries ("Meshes/", "Meshes/Sub/"), zipfile does not.
    const test::CommandResult zipped =
        runCommand("cd " + shellQuote(path("tree")) + " && zip -q -r " + shellQuote(path("Tool.zip")) + " Meshes");
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    // The same bytes under the other ending, to show that both kinds of archive are searched
    // alike.
    fs::copy_file(path("Tool.zip"), path("Tool.apk"));
    makeZip("a.apk/b.zip", {{"c.txt", "c"}});  // a folder named like an apk holds a zip
    // The first two entries differ only in case, so both match "b/FILE.TXT". 'B' sorts before 'b',
    // which makes B/file.txt the smaller spelling and the one returned.
    makeZip("Two.zip", {{"b/File.txt", "1"}, {"B/file.txt", "2"}, {"Caf\xc3\xa9/\xc3\x89t\xc3\xa9.txt", "3"}});
    writeTree("fake.zip", "no archive");
    const std::string d = dir.path();
    const std::string pack = d + "/media/Pack.zip";
    // Inside an archive the spelling changes only when the whole rest of the path is found:
    // "/IMG/none.jpg" keeps "IMG", although on disk a folder that exists would be corrected. The
    // path of the archive file itself is still corrected, as fake.zip shows.
    struct Case {
        std::string given, expected;
    } cases[] = {
        {pack + "/Img/Photo.JPG", pack + "/Img/Photo.JPG"},
        {pack + "/IMG/photo.jpg", pack + "/Img/Photo.JPG"},
        {"C:" + d + "\\MEDIA\\pack.zip\\img\\A.JPG", pack + "/Img/A.jpg"},
        {pack + "/NESTED/deeper/DATA.BIN", pack + "/Nested/Deeper/Data.bin"},
        {pack + "/nested/DEEPER/", pack + "/Nested/Deeper/"},
        {pack + "/nested", pack + "/Nested"},
        {d + "/tool.zip/MESHES\\SUB\\BOX.MESH", d + "/Tool.zip/Meshes/Sub/Box.mesh"},
        {d + "/Tool.zip/meshes/sub", d + "/Tool.zip/Meshes/Sub"},
        {d + "/Tool.apk/MESHES/sub/box.MESH", d + "/Tool.apk/Meshes/Sub/Box.mesh"},
        {d + "/A.APK/B.ZIP/C.TXT", d + "/a.apk/b.zip/c.txt"},
        {d + "/Two.zip/b/FILE.TXT", d + "/Two.zip/B/file.txt"},  // the smallest of two spellings
        {d + "/Two.zip/caf\xc3\x89/\xc3\xa9T\xc3\x89.TXT", d + "/Two.zip/Caf\xc3\xa9/\xc3\x89t\xc3\xa9.txt"},
        // What the archive does not hold keeps its spelling.
        {pack + "/IMG/none.jpg", pack + "/IMG/none.jpg"},
        {pack + "/Nest/data.bin", pack + "/Nest/data.bin"},
        {pack + "/img/photo.jpg/inner", pack + "/img/photo.jpg/inner"},
        {pack + "/", pack + "/"},
        {d + "/FAKE.zip/Inner.TXT", d + "/fake.zip/Inner.TXT"},
        {d + "/media/Missing.zip/A.txt", d + "/media/Missing.zip/A.txt"},
    };
    test::LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(resolvePath(W(c.given)), c.expected) << c.given;
    // Trying an archive that is missing or unreadable must stay silent here, unlike the reads
    // tested below.
    EXPECT_TRUE(log.listener.messages().empty());
}

TEST_F(ArchiveRead, MissingEntriesAndArchivesEndOnTheDisk) {
    test::LogCapture log;
    const std::string d = dir.path();
    std::string out = "untouched";
    // The entry is missing from a good archive, then the archive itself is missing. Both attempts
    // continue on the disk, find nothing there and return the result of an absent file.
    EXPECT_EQ(readFileToString(W(path("media/Pack.zip/img/none.jpg")), out), ZE_BAD_INDEX);
    EXPECT_EQ(readFileToString(W(path("media/Other.zip/img/photo.jpg")), out), ZE_BAD_INDEX);
    EXPECT_EQ(out, "untouched");

    // ".zip/" as part of folder names: the archive attempt fails, the disk has the files.
    writeTree("plain.zip/inside.txt", "on disk");
    // The second name also ends in .zip, so the path ends with an archive name and has no entry
    // after it. It is logged as not being in a zip and then read from the disk.
    writeTree("x.zip/inner.zip", "inner on disk");
    ASSERT_EQ(readFileToString(W(path("plain.zip\\inside.txt")), out), ZE_OK);
    EXPECT_EQ(out, "on disk");
    ASSERT_EQ(readFileToString(W(path("x.zip\\inner.zip")), out), ZE_OK);
    EXPECT_EQ(out, "inner on disk");

    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: Error opening img/none.jpg from zip: file not found"));
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: Can not open zip file " + d + "/media/Other.zip"));
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: Can not open zip file " + d + "/plain.zip"));
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: file " + d + "/x.zip/inner.zip is not in a zip."));
    // One message for each of the four reads, so a disk read that succeeds after a failed archive
    // attempt adds none.
    EXPECT_EQ(log.listener.messages().size(), 4u);
}

TEST_F(ArchiveRead, EntriesShorterThanTheirRecordedSizeAreReadErrors) {
    test::LogCapture log;
    // 2000 characters plus "end" are 2003 bytes. The option adds 40 to the recorded size, which
    // gives the 2043 in the expected message.
    const std::string text = std::string(2000, 'k') + "end";
    // Compressed and stored entries are both tried, since the end of their data is found in
    // different ways.
    for (const char* options : {"--lie-size 40", "--stored --lie-size 40"}) {
        makeZip("lying.zip", {{"a.txt", text}}, options);
        // Non-null, to show that a failed read sets the pointer to null and the size to 0. The
        // caller then has nothing to free.
        char* buffer = reinterpret_cast<char*>(1);
        uint64_t size = 7;
        EXPECT_EQ(readFile(W(path("lying.zip/a.txt")), &buffer, &size, true), ZE_IO_ERROR) << options;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: Error reading a.txt from zip: 2003 of 2043 bytes"));
    // The same archive with honest sizes reads.
    makeZip("honest.zip", {{"a.txt", text}});
    std::string out;
    ASSERT_EQ(readFileToString(W(path("honest.zip/A.TXT")), out), ZE_OK);
    EXPECT_EQ(out, text);
}

// The buffer grows with the data read: an entry of a few bytes claiming 2^62
// (more than any allocation can give) fails as a short read, not as a failed
// allocation of the claimed size, and entries larger than the first buffer read whole.
TEST_F(ArchiveRead, RecordedSizesDoNotDecideTheMemoryTaken) {
    test::LogCapture log;
    for (const char* options : {"--zip64-claim 4611686018427387904", "--stored --zip64-claim 4611686018427387904"}) {
        makeZip("claim.zip", {{"a.txt", "small"}}, options);
        char* buffer = reinterpret_cast<char*>(1);
        uint64_t size = 7;
        EXPECT_EQ(readFile(W(path("claim.zip/a.txt")), &buffer, &size, true), ZE_IO_ERROR) << options;
        EXPECT_EQ(buffer, nullptr);
    }
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "zeFile: Error reading a.txt from zip: 5 of 4611686018427387904 bytes"));

    // (3 << 20) + 5 is 3145733 bytes, a little over 3 MiB, so the buffer has to grow and the end
    // does not fall on a round size.
    const std::string big = binaryBytes((3 << 20) + 5);
    makeZip("big.zip", {{"big.bin", big}});
    std::string out;
    ASSERT_EQ(readFileToString(W(path("big.zip/big.bin")), out), ZE_OK);
    // Compared with == inside EXPECT_TRUE, so that a failure does not print megabytes of binary
    // data.
    EXPECT_TRUE(out == big);
}

TEST_F(ArchiveRead, SplitArchivePath) {
    fs::copy_file(path("media/Pack.zip"), path("media/App.apk"));
    makeZip("a.apk/b.zip", {{"c.txt", "c"}});  // a folder named like an apk holds a zip
    const std::string d = dir.path();
    // The entry gets forward slashes but keeps the letter case given, and the archive part is
    // returned as written, even with its backslash. An entry must exist or be a folder prefix
    // ending in '/'; an archive named by a URL is accepted without that check. For a.apk/b.zip the
    // apk flag is false, because a.apk is only a folder.
    struct Case {
        std::string path;
        bool found, apk;
        std::string archive, entry;
    } cases[] = {
        {d + "/media/Pack.zip/img/photo.jpg", true, false, d + "/media/Pack.zip", "img/photo.jpg"},
        {d + "/media/Pack.zip\\IMG\\Photo.JPG", true, false, d + "/media/Pack.zip", "IMG/Photo.JPG"},
        {d + "/media/Pack.zip/", true, false, d + "/media/Pack.zip", ""},
        {d + "/media/Pack.zip/nested/", true, false, d + "/media/Pack.zip", "nested/"},
        {d + "/media/Pack.zip/NESTED/deeper/", true, false, d + "/media/Pack.zip", "NESTED/deeper/"},
        {d + "/media/Pack.zip/nest/", false, false, "", ""},
        {d + "/media/Pack.zip/nested", false, false, "", ""},  // a folder prefix needs its '/'
        {d + "/media/Pack.zip/missing.txt", false, false, "", ""},
        {d + "/media/Pack.zip", false, false, "", ""},
        {d + "/media/None.zip/a.txt", false, false, "", ""},
        {"http://host/none.zip/a.txt", true, false, "http://host/none.zip", "a.txt"},
        {d + "/media/App.apk/readme.TXT", true, true, d + "/media/App.apk", "readme.TXT"},
        {d + "/a.apk/b.zip/c.txt", true, false, d + "/a.apk/b.zip", "c.txt"},
        {d + "/a.apk\\b.zip\\C.TXT", true, false, d + "/a.apk\\b.zip", "C.TXT"},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the function has to set it even when
        // nothing is found. The old strings likewise show that a failure empties both outputs.
        bool apk = !c.apk;
        std::wstring archive = L"old", entry = L"old";
        EXPECT_EQ(splitArchivePath(W(c.path), &apk, &archive, &entry), c.found) << c.path;
        EXPECT_EQ(apk, c.apk) << c.path;
        EXPECT_EQ(archive, W(c.archive)) << c.path;
        EXPECT_EQ(entry, W(c.entry)) << c.path;
    }
    // Each output may be null when the caller wants only the answer.
    EXPECT_TRUE(splitArchivePath(W(d + "/media/Pack.zip/readme.txt"), nullptr, nullptr, nullptr));
    EXPECT_TRUE(logged(log, ZE_LOG_INFO, "Can not stat zip file " + d + "/media/None.zip"));
    EXPECT_TRUE(logged(log, ZE_LOG_INFO, "Can not stat zip file http://host/none.zip"));
}

// ---------------------------------------------------------------- folders and attributes

TEST_F(FileLayer, CreateFolderTree) {
    EXPECT_EQ(createFolderTree(W(path("a/b/c"))), ZE_OK);
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    // The other spelling has to lead to the existing folders; otherwise a second tree would appear
    // beside the first on a disk that tells cases apart.
    EXPECT_EQ(createFolderTree(W(path("A\\B\\c\\"))), ZE_OK);  // exists, other spelling
    EXPECT_EQ(createFolderTree(W(path("A\\B\\d"))), ZE_OK);
    EXPECT_TRUE(fs::is_directory(path("a/b/d")));
    writeTree("file", "x");
    test::LogCapture log;
    // A file stands where a folder is needed, so mkdir fails with error 20, the one in the logged
    // message.
    EXPECT_EQ(createFolderTree(W(path("file/sub"))), ZE_SYSCALL_FAILED);
    EXPECT_EQ(createFolderTree(W(path("file"))), ZE_SYSCALL_FAILED);  // a file is not a folder
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "system call failed: mkdir [20:Not a directory]"));
}

// Links are removed as links, both inside a tree and when named directly. Following them would
// delete the files they lead to, so keep.txt is read back after each deletion.
TEST_F(FileLayer, DeleteFileOrFolderRemovesTreesButNotWhatLinksPointTo) {
    writeTree("outside/keep.txt", "keep");
    writeTree("tree/sub/x.txt", "x");
    writeTree("tree/y.txt", "y");
    fs::create_directory_symlink(path("outside"), path("tree/sub/link"));
    EXPECT_EQ(deleteFileOrFolder(W(path("Tree\\"))), ZE_OK);
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_EQ(readWholeFile(path("outside/keep.txt")), "keep");

    // A link named with trailing separators goes, what it points to stays.
    fs::create_directory_symlink(path("outside"), path("link"));
    EXPECT_EQ(deleteFileOrFolder(W(path("link//"))), ZE_OK);
    // symlink_status looks at the link itself; a plain exists() would follow it and answer for the
    // folder behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("link"))));
    EXPECT_EQ(readWholeFile(path("outside/keep.txt")), "keep");

    writeTree("single.txt", "s");
    EXPECT_EQ(deleteFileOrFolder(W(path("SINGLE.txt"))), ZE_OK);
    EXPECT_FALSE(fs::exists(path("single.txt")));
    test::LogCapture log;
    // The file went in the call before, so this one fails with error 2. An empty path fails too.
    EXPECT_EQ(deleteFileOrFolder(W(path("single.txt"))), ZE_SYSCALL_FAILED);
    EXPECT_EQ(deleteFileOrFolder(L""), ZE_SYSCALL_FAILED);
    EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "system call failed: remove [2:No such file or directory]"));
}

TEST_F(FileLayer, Attributes) {
    writeTree("Dir/File.dat", binaryBytes(1234));
    uint64_t size = 0;
    EXPECT_EQ(getFileSize(W(path("dir/file.DAT")), &size), ZE_OK);
    EXPECT_EQ(size, 1234u);
    // A marker value: when the file is missing, the output must stay as the caller had it.
    size = 5;
    EXPECT_EQ(getFileSize(W(path("dir/none")), &size), ZE_SYSCALL_FAILED);
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(isFile(W(path("DIR\\FILE.dat"))));
    EXPECT_FALSE(isFile(W(path("dir"))));
    EXPECT_TRUE(isDirectory(W(path("dir\\"))));
    EXPECT_FALSE(isDirectory(W(path("dir/file.dat"))));
    // For a name that does not exist both questions answer false, so neither can stand for the
    // opposite of the other.
    EXPECT_FALSE(isFile(W(path("none"))));
    EXPECT_FALSE(isDirectory(W(path("none"))));
}

// ---------------------------------------------------------------- locked files

// Asks, from another process, for a write lock of the file's first byte.
bool otherProcessCanWriteLock(const std::string& file) {
    // A second process is needed because fcntl locks do not conflict within the process that holds
    // them. The file is opened with r+ because an exclusive lock needs write access, and LOCK_NB
    // makes a held lock fail at once instead of waiting.
    std::string script = "import fcntl,sys\nf=open(sys.argv[1],'r+')\n"
                         "try:\n fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB,1,0)\nexcept OSError:\n sys.exit(3)\n";
    test::CommandResult result = runCommand("python3 -c " + shellQuote(script) + " " + shellQuote(file));
    // The script exits with 3 when the lock is refused; another code means that the script itself
    // failed and says nothing about the lock.
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 3) << result.output;
    return result.exitCode == 0;
}

TEST_F(FileLayer, LockedFilesHoldTheirLockUntilUnlocked) {
    writeTree("locked.txt", "data");
    const std::wstring file = W(path("locked.txt"));
    ASSERT_FALSE(isFileLocked(file));
    // Locking the same file twice makes one entry, so a single unlockFile with true further down
    // is enough to remove it.
    lockFile(file, true);
    lockFile(file, false);  // listed once
    EXPECT_TRUE(isFileLocked(file));
    EXPECT_FALSE(isFileLocked(W(path("LOCKED.txt"))));  // exact spelling only
    EXPECT_FALSE(otherProcessCanWriteLock(path("locked.txt")));
    std::string text;
    // Plain fcntl locks are lost when the process closes any descriptor of the file, so an
    // ordinary open, read and close would end the lock. The check after the read covers this.
    EXPECT_EQ(readFileToString(file, text), ZE_OK);  // reading still works, and keeps the lock
    EXPECT_EQ(text, "data");
    EXPECT_FALSE(otherProcessCanWriteLock(path("locked.txt")));

    // isFileLocked tells whether the file is listed, not whether the lock is held: here it is
    // still true while another process can already lock the file.
    unlockFile(file, false);  // unlocked, still listed
    EXPECT_TRUE(isFileLocked(file));
    EXPECT_TRUE(otherProcessCanWriteLock(path("locked.txt")));
    // Locking a file that is still listed takes the lock again.
    lockFile(file, false);
    EXPECT_FALSE(otherProcessCanWriteLock(path("locked.txt")));

    unlockFile(file, true);
    EXPECT_FALSE(isFileLocked(file));
    EXPECT_TRUE(otherProcessCanWriteLock(path("locked.txt")));
    unlockFile(file, true);  // unlisted: ignored
}

TEST_F(FileLayer, AFileThatCannotBeLockedIsNotListed) {
    const std::wstring missing = W(path("missing.txt"));
    {
        test::LogCapture log;
        lockFile(missing, false);
        // Error 2 is the system's code for a file that does not exist.
        EXPECT_TRUE(logged(log, ZE_LOG_ERROR, "ERROR CODE: 2"));
    }
    EXPECT_FALSE(isFileLocked(missing));
    writeTree("later.txt", "now");
    lockFile(missing, false);
    EXPECT_FALSE(isFileLocked(missing));
    // A failed lock must not hinder the next file, so one that exists is locked right after it.
    lockFile(W(path("later.txt")), false);
    EXPECT_TRUE(isFileLocked(W(path("later.txt"))));
    // The list outlives the test, so the entry is removed here.
    unlockFile(W(path("later.txt")), true);
}

// ---------------------------------------------------------------- directory parser

struct Listed {
    int kind;
    std::wstring name;
    // Lets EXPECT_EQ compare whole lists, so the order of the entries is checked together with
    // their kinds and names.
    bool operator==(const Listed& other) const { return kind == other.kind && name == other.name; }
};

// Reads from the parser's present position until next() returns false. The caller opens the parser
// first and has to open it again for a second listing.
std::vector<Listed> listAll(zecDirectoryParser& parser, bool fullPath) {
    std::vector<Listed> listed;
    int kind = 0;
    std::wstring name;
    while (parser.next(&kind, name, fullPath)) listed.push_back({kind, name});
    return listed;
}

TEST_F(FileLayer, DirectoryParserOnAFolderWithOnlyDotEntries) {
    fs::create_directory(path("empty"));
    zecDirectoryParser parser;
    std::wstring folder = W(path("empty"));
    ASSERT_EQ(parser.open(&folder, nullptr), 0);
    std::wstring name = L"unchanged";
    int kind = 0;
    // The "." and ".." entries are not reported. Asking again after the end still gives false, and
    // the name is not changed.
    EXPECT_FALSE(parser.next(&kind, name, false));
    EXPECT_FALSE(parser.next(&kind, name, false));
    EXPECT_EQ(name, L"unchanged");
}

// Entries come sorted by character code with files and folders mixed, so capitals precede small
// letters: A.TXT, Sub, b.txt. The listing stays on one level, which is why deep.txt does not
// appear.
TEST_F(FileLayer, DirectoryParserListsEntriesWithKindsAndPatterns) {
    writeTree("list/b.txt", "b");
    writeTree("list/A.TXT", "a");
    writeTree("list/c.dat", "c");
    writeTree("list/Sub/deep.txt", "d");
    writeTree("list/noext", "n");
    zecDirectoryParser parser;
    int kind = 0;
    std::wstring name;
    EXPECT_FALSE(parser.next(&kind, name, false));  // not open

    std::wstring folder = W(path("LIST"));
    // The pattern ignores case and so takes A.TXT as well; the folder does not match it.
    parser.open(&folder, "*.txt");
    EXPECT_EQ(listAll(parser, false), (std::vector<Listed>{{ZE_ENTRY_FILE, L"A.TXT"}, {ZE_ENTRY_FILE, L"b.txt"}}));
    EXPECT_FALSE(parser.next(&kind, name, false));

    parser.open(&folder, "*.*");  // re-opening restarts; "*.*" takes names without a dot too
    EXPECT_EQ(listAll(parser, true), (std::vector<Listed>{{ZE_ENTRY_FILE, folder + L"/A.TXT"},
                                                          {ZE_ENTRY_FOLDER, folder + L"/Sub"},
                                                          {ZE_ENTRY_FILE, folder + L"/b.txt"},
                                                          {ZE_ENTRY_FILE, folder + L"/c.dat"},
                                                          {ZE_ENTRY_FILE, folder + L"/noext"}}));
    // After close() the parser behaves like one that was never opened.
    parser.close();
    EXPECT_FALSE(parser.next(&kind, name, false));

    std::wstring missing = W(path("nothing"));
    parser.open(&missing, nullptr);
    // Opening a missing folder leaves nothing to list, and the kind pointer may be null.
    EXPECT_FALSE(parser.next(nullptr, name, false));

    const fs::path previous = fs::current_path();
    fs::current_path(path("list/Sub"));
    // A null folder means the current one, and full names then start with "./".
    parser.open(nullptr, nullptr);
    EXPECT_EQ(listAll(parser, true), (std::vector<Listed>{{ZE_ENTRY_FILE, L"./deep.txt"}}));
    fs::current_path(previous);
}

}  // namespace
}  // namespace ZE
