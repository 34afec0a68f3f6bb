// MD5 digests of data blocks and files, checked against md5sum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Coeur/Base/zeMD5.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Package/zePackage.h"
#include "support/zeTestSupport.h"

namespace {

// Two digits for each byte, with a leading zero kept, so that the text has 32 characters and
// compares with what md5sum prints.
std::string hex(const uint8_t digest[16]) {
    std::string text;
    char byte[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
        text += byte;
    }
    return text;
}

// Feeds the data in pieces of chunk bytes, the last one possibly shorter: 14 bytes with a chunk of
// 5 go in as 5, 5 and 4. The chunk must not be 0, or the loop would not advance; empty data makes
// no md5Update call at all.
std::string digestOfData(const std::string& data, size_t chunk) {
    ZE::zesMd5Context context;
    ZE::md5Init(&context);
    for (size_t at = 0; at < data.size(); at += chunk) ZE::md5Update(&context, data.data() + at, std::min(chunk, data.size() - at));
    uint8_t digest[16];
    ZE::md5Final(digest, &context);
    return hex(digest);
}

std::string digestOfFile(const std::wstring& path) {
    ZE::zesMd5Context context;
    ZE::md5Init(&context);
    // md5File only adds the file's bytes to the context, so md5Init and md5Final stay with the
    // caller.
    ZE::md5File(&context, path);
    uint8_t digest[16];
    ZE::md5Final(digest, &context);
    return hex(digest);
}

std::string md5sumOf(const std::string& path) {
    ZE::test::CommandResult result = ZE::test::runCommand("md5sum " + ZE::test::shellQuote(path));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // md5sum prints the 32 hex digits first and the file name after them.
    return result.output.substr(0, 32);
}

// Bytes that are not all alike, so that every block of a file differs.
std::string patternBytes(size_t count) {
    std::string bytes(count, '\0');
    uint32_t value = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps and the start value is fixed, so a given count gives the same
        // bytes on each run.
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return bytes;
}

TEST(Md5, KnownDigestsOfRfc1321) {
    EXPECT_EQ(digestOfData("", 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(digestOfData("abc", 1), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digestOfData("message digest", 5), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(digestOfData("12345678901234567890123456789012345678901234567890123456789012345678901234567890", 64),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, FilesAndBlocksEqualMd5sum) {
    ZE::test::ScopedTempDir dir;
    // Around the padding limits (55, 56, 64 bytes), the read block (16 KiB) and 1 MiB.
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 0x4000, 0x4001, 1 << 20};
    for (size_t size : sizes) {
        const std::string bytes = patternBytes(size);
        const std::string name = "data" + std::to_string(size) + ".bin";
        ZE::test::writeWholeFile(dir.file(name), bytes);
        const std::string expected = md5sumOf(dir.file(name));
        EXPECT_EQ(digestOfFile(dir.wfile(name)), expected) << size << " bytes";
        // The + 1 keeps the chunk above 0 for the empty case.
        EXPECT_EQ(digestOfData(bytes, bytes.size() + 1), expected) << size << " bytes in one block";
        // Seven does not divide 64: the tenth piece has one byte for the first 64-byte block and
        // six for the next, so the context must carry a partial block between calls.
        EXPECT_EQ(digestOfData(bytes, 7), expected) << size << " bytes in blocks of 7";

        ZE::zesMd5Context context;
        ZE::md5Init(&context);
        ZE::md5FileNarrow(&context, dir.file(name));
        uint8_t digest[16];
        ZE::md5Final(digest, &context);
        EXPECT_EQ(hex(digest), expected) << size << " bytes by narrow path";
    }
}

TEST(Md5, FinalClearsTheContext) {
    ZE::zesMd5Context context;
    ZE::md5Init(&context);
    ZE::md5Update(&context, "abc", 3);
    uint8_t digest[16];
    ZE::md5Final(digest, &context);
    const ZE::zesMd5Context zero = {};
    EXPECT_EQ(0, std::memcmp(&context, &zero, sizeof(context)));
}

// Both variants throw a std::string, not an exception class, and the one that takes a wide path
// still reports it as narrow text.
TEST(Md5, MissingFileThrowsItsPath) {
    ZE::test::ScopedTempDir dir;
    const std::string expected = ZE::getDigestErrorPrefix() + "Cannot open input file : " + dir.file("missing.bin");
    ZE::zesMd5Context context;
    ZE::md5Init(&context);
    try {
        ZE::md5File(&context, dir.wfile("missing.bin"));
        ADD_FAILURE() << "no throw";
    } catch (const std::string& text) {
        EXPECT_EQ(text, expected);
    }
    try {
        ZE::md5FileNarrow(&context, dir.file("missing.bin"));
        ADD_FAILURE() << "no throw";
    } catch (const std::string& text) {
        EXPECT_EQ(text, expected);
    }
}

}  // namespace
