/*
 * Tests reading files that may hold a packed record, the table from file extensions to types, and
 * the writing of text files. A record is an 8-byte marker, a 4-byte method and a 4-byte payload
 * length, both little-endian, then the payload; other content comes back as it is. The read tests
 * put bytes into a temporary folder and compare readPackagedFile, canReadPackagedFile and
 * isPackedFile on the same path, because a damaged record still counts as packed though it cannot
 * be read. Cipher records also depend on a provider registered outside the fixture, so that test
 * registers it first and removes it itself.
 */
#include "Coeur/Package/zePackage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Coeur/Package/zeAllocationProbe.h"
#include "Coeur/Package/zeLzmaString.h"
#include "Coeur/Package/zePackageTestData.h"
#include "Coeur/Package/zePkgCipher.h"
#include "Coeur/Package/zePkgGrip.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using namespace zenPkg::zenPkgGrip;

// Gives the byte order of the record header: 4 becomes 04 00 00 00.
std::string le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// Packs data into a complete record, header included; grip returns 0 on success. The check is an
// EXPECT because the ASSERT macros return without a value and so cannot stand in a function that
// returns a string.
std::string lzmaRecord(const std::string& data) {
    std::string gripped;
    EXPECT_EQ(0, zenPkgGripMethodLZMAUltra::zecPkgGripMethodLZMAUltra().grip(true, data, gripped));
    return gripped;
}

// GoogleTest builds a new fixture for each test, so files are not shared between tests. Within one
// test, put with the same name replaces the earlier file, which the loops rely on.
class PackageReadTest : public ::testing::Test {
protected:
    std::wstring put(const std::string& name, const std::string& bytes) {
        test::writeWholeFile(m_dir.file(name), bytes);
        return m_dir.wfile(name);
    }
    test::ScopedTempDir m_dir;
};

TEST_F(PackageReadTest, PlainAndUnknownContentComesBackWhole) {
    // A well-formed header, with length 4 matching "data", but a method that is not unpacked: the
    // file must come back with its 16 header bytes.
    const std::string method2 = gripMarker() + le32(2) + le32(4) + "data";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short", std::string("ab\0c\n", 5)},
        {"seven marker bytes", gripMarker().substr(0, 7)},
        {"no marker", "<?xml version=\"1.0\"?><root/>"},
        {"marker and 3 bytes", gripMarker() + "\1\0\0"},
        {"method 2", method2},
        {"random", test::randomBytes(5000, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = put("file.dat", c.bytes);
        std::string out = "stale";
        ASSERT_TRUE(readPackagedFile(path, out, ZE_PKG_FILE_DAT));
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes.
        EXPECT_TRUE(out == c.bytes);
        EXPECT_TRUE(canReadPackagedFile(path));
        EXPECT_FALSE(isPackedFile(path));
    }
}

TEST_F(PackageReadTest, UnpacksOurLzmaRecords) {
    const std::string data = test::branchHeavyData(50000, 8);
    const std::string gripped = lzmaRecord(data);
    std::string oneTooLong = gripped;
    // The payload length sits at offset 12, behind marker and method. It counts the bytes after
    // the 16-byte header, so adding 1 claims a byte that the file does not have.
    oneTooLong.replace(12, 4, le32(static_cast<uint32_t>(gripped.size() - 16 + 1)));

    const std::wstring packed = put("packed.xml", gripped);
    std::string out;
    ASSERT_TRUE(readPackagedFile(packed, out));
    EXPECT_TRUE(out == data);
    EXPECT_TRUE(isPackedFile(packed));

    // Bytes beyond the declared length are ignored, so a file longer than its record is still
    // valid.
    ASSERT_TRUE(readPackagedFile(put("extra.xml", gripped + "extra bytes"), out));
    EXPECT_TRUE(out == data);

    out = "stale";
    const std::wstring broken = put("broken.xml", oneTooLong);
    EXPECT_FALSE(readPackagedFile(broken, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(canReadPackagedFile(broken));
    // isPackedFile tells only that the file holds a record, not that the record can be unpacked.
    EXPECT_TRUE(isPackedFile(broken));
}

// A few hundred bytes of zeros' stream may declare up to 4 GiB: a declared size
// above 1 GiB is refused, and said, before any output is allocated.
TEST_F(PackageReadTest, RefusesADeclaredSizeAboveOneGibibyteBeforeAllocating) {
    const std::string zeros = lzmaRecord(std::string(1 << 20, '\0'));
    // One MiB of zeros must shrink below 4 KiB, or reading the file itself could come near the 16
    // KiB allocation bound below.
    ASSERT_LT(zeros.size(), 4096u);
    constexpr size_t kSizeOffset = 16 + 1 + 1 + 5;  // header, form flag, filter flag, coder properties
    const uint64_t limit = uint64_t(1) << 30;
    struct Case {
        uint64_t declared;
        // Tells whether the size limit is what refuses the read. All four reads fail, but
        // 1073741824 is exactly at the limit and 1048577 is one byte more than the stream yields,
        // so these two fail in decoding and must not log the limit message.
        bool refused;
    } cases[] = {{limit + 1, true}, {0xFFFFFFFFu, true}, {limit, false}, {(1 << 20) + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        std::string bomb = zeros;
        // Overwrites all eight size bytes in place, lowest first. The record keeps its length, so
        // the length in its header stays right and only the declared size is false.
        for (int i = 0; i < 8; ++i) bomb[kSizeOffset + i] = static_cast<char>(c.declared >> (8 * i));
        const std::wstring path = put("bomb.xml", bomb);
        test::LogCapture log;
        std::string out = "stale";
        // Created after the file is written and the log capture is set up, right before the read
        // that it is to measure.
        test::LargestAllocationProbe probe;
        EXPECT_FALSE(readPackagedFile(path, out)) << "the stream holds only 1 MiB";
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "more than the 1073741824 bytes").size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_LT(probe.largest(), size_t(16) << 10);
        }
    }
}

// Records whose LZMA data python made, with and without the x86 filter; both
// streams end in an end marker.
TEST_F(PackageReadTest, UnpacksRecordsMadeByPython) {
    const std::string data = test::branchHeavyData(150000, 13) + "the end";
    test::writeWholeFile(m_dir.file("plain"), data);
    // Filter 0 matters here because compressStringLZMA writes its streams with the x86 filter, so
    // its own round trips do not reach the unfiltered case.
    for (int filter : {0, 1}) {
        SCOPED_TRACE(filter);
        const std::string name = "python" + std::to_string(filter) + ".xml";
        const test::CommandResult run =
            test::runLzmaTool("pack --filter " + std::to_string(filter) + " --marker " + test::gripMarkerHex() + " " +
                              test::shellQuote(m_dir.file("plain")) + " " + test::shellQuote(m_dir.file(name)));
        ASSERT_EQ(0, run.exitCode) << run.output;
        const std::string gripped = test::readWholeFile(m_dir.file(name));
        ASSERT_GT(gripped.size(), 18u);
        // Offset 17 is the filter flag: 16 header bytes, then the form flag at 16. This makes sure
        // that the tool really made the variant under test.
        ASSERT_EQ(static_cast<char>(filter), gripped[17]);

        std::string out;
        ASSERT_TRUE(readPackagedFile(m_dir.wfile(name), out));
        EXPECT_TRUE(out == data);
        EXPECT_TRUE(isPackedFile(m_dir.wfile(name)));
    }
}

// The type argument decides, not the extension: the same .jpg file is read as type 0 but refused
// as type 3. A refused type leaves the output untouched, whereas a missing file clears it.
TEST_F(PackageReadTest, FileTypeGatesTheRead) {
    const std::wstring path = put("file.jpg", "bytes");
    for (int type : {0, 1, 2, 4}) {
        std::string out;
        EXPECT_TRUE(readPackagedFile(path, out, type)) << type;
        EXPECT_EQ("bytes", out);
    }
    for (int type : {3, 5, -1}) {
        std::string out = "untouched";
        EXPECT_FALSE(readPackagedFile(path, out, type)) << type;
        EXPECT_EQ("untouched", out);
    }
}

TEST_F(PackageReadTest, MissingFileFails) {
    std::string out = "stale";
    EXPECT_FALSE(readPackagedFile(m_dir.wfile("missing.xml"), out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(canReadPackagedFile(m_dir.wfile("missing.xml")));
    EXPECT_FALSE(isPackedFile(m_dir.wfile("missing.xml")));
}

// The archive is addressed like a folder in the path. Python's ZipFile stores entries uncompressed
// by default, so the unpacking tested here is that of the record inside.
TEST_F(PackageReadTest, UnpacksARecordInsideAZipArchive) {
    const std::string data = std::string(10000, 'x') + "<scene/>";
    put("packed.xml", lzmaRecord(data));
    const std::string zipScript =
        "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').write(sys.argv[2], 'inner/Scene.xml')";
    const test::CommandResult zipped =
        test::runCommand("python3 -c " + test::shellQuote(zipScript) + " " + test::shellQuote(m_dir.file("data.zip")) +
                         " " + test::shellQuote(m_dir.file("packed.xml")));
    ASSERT_EQ(0, zipped.exitCode) << zipped.output;

    std::string out;
    ASSERT_TRUE(readPackagedFile(m_dir.wfile("data.zip/inner/Scene.xml"), out));
    EXPECT_EQ(data, out);
    EXPECT_TRUE(isPackedFile(m_dir.wfile("data.zip/inner/Scene.xml")));
}

class CountingCipher : public zecPkgCipherProvider {
public:
    bool encipher(std::string_view plain, std::string& out, const std::string& key, const std::string&) const override {
        out = key + std::string(plain.rbegin(), plain.rend());
        return true;
    }
    bool decipher(std::string_view enciphered, std::string& out, const std::string& key,
                  const std::string&) const override {
        if (enciphered.substr(0, key.size()) != key) return false;
        enciphered.remove_prefix(key.size());
        out.assign(enciphered.rbegin(), enciphered.rend());
        return true;
    }
};

TEST_F(PackageReadTest, CipherRecordsNeedTheProvider) {
    // Has to come before grip, which needs the provider to encipher the record.
    registerPkgCipherProvider(std::make_shared<CountingCipher>(), "key", "dictionary");
    std::string gripped;
    ASSERT_EQ(0, zenPkgGripMethodCryptMethodDictionnared::zecPkgGripMethodCryptMethodDictionnared().grip(
                     true, "enciphered file", gripped));
    const std::wstring path = put("crypt.xml", gripped);

    std::string out;
    ASSERT_TRUE(readPackagedFile(path, out));
    EXPECT_EQ("enciphered file", out);
    EXPECT_TRUE(isPackedFile(path));

    // The file stays the same from here on; only the provider is gone. Reading now fails and
    // clears the output, while the file still counts as packed.
    unregisterPkgCipherProvider();
    EXPECT_FALSE(readPackagedFile(path, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(canReadPackagedFile(path));
    EXPECT_TRUE(isPackedFile(path));
}

TEST(PackageFileTypeTest, ExtensionTable) {
    // 257 characters, so that ".xml" makes 261, one too many; the last case drops one character
    // and is accepted at 260.
    const std::wstring longBase(261 - 4, L'a');
    const struct {
        std::wstring path;
        bool found;
        int type;
    } cases[] = {
        {L"scene.xml", true, 0},         {L"C:\\Data\\SCENE.XML", true, 0},
        {L"model.Dat", true, 1},         {L"image.bmp", true, 2},
        {L"photo.jpg", true, 3},         {L"photo.jpeg", true, 4},
        {L"photo.JPEG", true, 4},        {L".jpeg", true, 4},
        {L"sound.ogg", false, -1},       {L"xml", false, -1},
        {L"archive.xml.zip", false, -1}, {L"", false, -1},
        {longBase + L".xml", false, -1}, {longBase.substr(1) + L".xml", true, 0},
    };
    // Letter case does not matter, only the last extension counts, and a name without a dot has
    // none. The type stays -1 when nothing is found.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()));
        int type = -1;
        EXPECT_EQ(c.found, getFileTypeFromExtension(c.path, type));
        EXPECT_EQ(c.type, type);
    }
}

class TextWriteTest : public ::testing::Test {
protected:
    test::ScopedTempDir m_dir;
};

TEST_F(TextWriteTest, WritesTheBytesUnchangedAndReplacesTheFile) {
    const std::string path = m_dir.file("out.xml");
    // The old file is much longer than the new text, so any rest of it left behind would show.
    test::writeWholeFile(path, std::string(5000, 'o'));
    ASSERT_TRUE(writeTextFile("a\n", m_dir.wfile("out.xml")));
    EXPECT_EQ("a\n", test::readWholeFile(path));

    // Line ends, a zero byte, 0x1A and 0xFF would be changed or cut off by text-mode translation
    // or by handling the text as a C string.
    const std::string binary = std::string("x\r\n\0\x1a\xff", 6);
    ASSERT_TRUE(writeTextFile(binary, m_dir.wfile("out.xml")));
    EXPECT_EQ(binary, test::readWholeFile(path));

    ASSERT_TRUE(writeTextFile("", m_dir.wfile("new.xml")));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir.file("new.xml")));
    EXPECT_EQ(0u, std::filesystem::file_size(m_dir.file("new.xml")));

    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        (void)entry;
        ++entries;
    }
    // Only out.xml and new.xml may be there.
    EXPECT_EQ(2u, entries) << "no temporary file is left behind";
}

TEST_F(TextWriteTest, KeepsPermissionsAndWritesThroughLinks) {
    namespace fs = std::filesystem;
    const std::string target = m_dir.file("target.xml");
    test::writeWholeFile(target, "old");
    // Read and write for the owner, read for the group (0640): a mode that a newly created file
    // would not usually get, so a replaced file that lost its permissions is noticed.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, m_dir.file("link.xml"));

    ASSERT_TRUE(writeTextFile("new", m_dir.wfile("link.xml")));
    // Replacing the link itself with a regular file would also make the new text readable under
    // its name, so the link and its target are checked separately.
    EXPECT_TRUE(fs::is_symlink(m_dir.file("link.xml")));
    EXPECT_EQ("new", test::readWholeFile(target));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(target).permissions() & fs::perms::all);
}

TEST_F(TextWriteTest, FailsWhereNoFileCanBeWritten) {
    // The missing parent folder is not created; the count at the end would show it.
    EXPECT_FALSE(writeTextFile("text", m_dir.wfile("missing/out.xml")));
    std::filesystem::create_directory(m_dir.file("folder"));
    EXPECT_FALSE(writeTextFile("text", m_dir.wfile("folder")));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("folder")));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        (void)entry;
        ++entries;
    }
    // The one entry is the folder made by the test, so both failed writes left nothing.
    EXPECT_EQ(1u, entries) << "no temporary file is left behind";
}

}  // namespace
}  // namespace ZE
