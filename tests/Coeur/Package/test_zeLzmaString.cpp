/*
 * Exercises the string form that compressStringLZMA writes and that decompressStringLZMA and
 * zecLzmaStringReader read back. The form opens with a flag: after 1 come the raw bytes, after 0
 * come a filter flag, five bytes of coder properties, a 64-bit size and the LZMA data. The tests
 * make round trips, overwrite single header fields by offset, bound the memory spent on false
 * sizes, feed the reader in pieces and hand streams to a Python tool. Those offsets are written
 * out by hand, so a change of the layout has to be followed here.
 */
#include "Coeur/Package/zeLzmaString.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "Coeur/Package/zeAllocationProbe.h"
#include "Coeur/Package/zePackageTestData.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::branchHeavyData;
using test::randomBytes;


// Reads the little-endian size at offset 7, behind the form flag, the filter flag and the five
// property bytes. It starts at the highest byte, so bytes 24 4E 00 and so on give 0x4E, then
// 0x4E24 = 20004. The form must have flag 0 and at least 15 bytes, since the index is not checked.
uint64_t storedSize(const std::string& form) {
    uint64_t size = 0;
    // The cast matters for bytes from 0x80 up, such as the A0 in 100000 = 0x186A0: a signed char
    // would spread its sign over the upper bits.
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(form[1 + 6 + i]);
    return size;
}

// Overwrites four bytes in place, lowest first, so the form keeps its length: 4001 = 0xFA1 becomes
// A1 0F 00 00. The caller keeps offset + 4 within the string.
void patch32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

TEST(LzmaStringTest, RoundTripsAndChoosesTheForm) {
    struct Case {
        const char* name;
        std::string data;
        char form;
    } cases[] = {
        {"empty", "", '\1'},
        {"one byte", "x", '\1'},
        {"short text", "short text, not worth a stream", '\1'},
        {"random", randomBytes(4096, 7), '\1'},
        {"repetitive text", std::string(20000, 'a') + "tail", '\0'},
        {"branch heavy", branchHeavyData(100000, 11), '\0'},
        {"all opcodes", std::string(5000, '\xe8'), '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string packed;
        ASSERT_TRUE(compressStringLZMA(c.data, packed));
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(c.form, packed[0]);
        if (c.form == '\1') {
            EXPECT_EQ(c.data, packed.substr(1));
        } else {
            // The form flag is left out of the count, so the stream with its 14 header bytes must
            // still be smaller than the data.
            EXPECT_LT(packed.size() - 1, c.data.size());
            EXPECT_EQ('\1', packed[1]) << "streams written here carry the x86 filter";
            EXPECT_EQ(c.data.size(), storedSize(packed));
        }
        // Old content shows whether the output is replaced or merely appended to.
        std::string unpacked = "stale";
        ASSERT_TRUE(decompressStringLZMA(packed, unpacked));
        EXPECT_EQ(c.data, unpacked);
    }
}

TEST(LzmaStringTest, EmptyInputIsTheSingleByteOne) {
    std::string packed;
    ASSERT_TRUE(compressStringLZMA("", packed));
    // Even an empty string has a form of one byte; a form of no bytes at all is refused as
    // malformed.
    EXPECT_EQ(std::string(1, '\1'), packed);
}

TEST(LzmaStringTest, CompressesFromTheStartOffset) {
    const std::string data = "HEADER" + std::string(3000, 'z');
    std::string packed, unpacked;
    // Offset 6 skips "HEADER", so the packed form knows only the 3000 letters after it.
    ASSERT_TRUE(compressStringLZMA(data, packed, 6));
    ASSERT_TRUE(decompressStringLZMA(packed, unpacked));
    EXPECT_EQ(data.substr(6), unpacked);

    packed = "stale";
    // An offset equal to the size plus one lies past the end; the call fails and must also clear
    // the old output.
    EXPECT_FALSE(compressStringLZMA(data, packed, data.size() + 1));
    EXPECT_TRUE(packed.empty());
}

TEST(LzmaStringTest, RejectsMalformedInput) {
    std::string valid;
    ASSERT_TRUE(compressStringLZMA(std::string(4000, 'q'), valid));
    // The offsets patched below exist only in a compressed form; in a stored one they would hit
    // plain data.
    ASSERT_EQ('\0', valid[0]);

    std::string badFilter = valid;
    badFilter[1] = '\2';
    std::string hugeSize = valid;
    // Byte 4 of the size turns 4000 into 4294971296.
    hugeSize[1 + 6 + 4] = '\1';  // upper 32 bits of the size
    std::string badProperties = valid;
    // This byte packs (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so 225 is the
    // first invalid value.
    badProperties[2] = static_cast<char>(225);
    std::string oneMore = valid;
    patch32(oneMore, 1 + 6, 4001);

    // Each input breaks one rule. With 13 bytes after the flag, for example, the header is one
    // byte short of its 14.
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"empty input", ""},
        {"form flag 2", std::string("\2abc", 4)},
        {"form flag 255", "\xff" + valid.substr(1)},
        {"flag 0 alone", std::string(1, '\0')},
        {"flag 0 with 13 bytes", valid.substr(0, 1 + 13)},
        {"filter flag 2", badFilter},
        {"size of 4 GiB or more", hugeSize},
        {"bad coder properties", badProperties},
        {"truncated data", valid.substr(0, valid.size() - 3)},
        {"size one more than the data", oneMore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "stale";
        EXPECT_FALSE(decompressStringLZMA(c.input, out));
        EXPECT_TRUE(out.empty());
    }
}

// The uncompressed size and the dictionary size come from the stream: neither
// may make the decoder allocate more than the data can really produce.
TEST(LzmaStringTest, DeclaredSizesDoNotDecideAllocations) {
    std::string zeros;
    ASSERT_TRUE(compressStringLZMA(std::string(1 << 20, '\0'), zeros));
    ASSERT_EQ('\0', zeros[0]);

    for (uint32_t dictionary : {8u << 20, 0xFFFFFFFFu}) {
        SCOPED_TRACE(dictionary);
        // Keeps the 15 header bytes and 25 bytes of data, far too few for the size declared below.
        std::string bomb = zeros.substr(0, 40);
        patch32(bomb, 1 + 2, dictionary);
        patch32(bomb, 1 + 6, 0xFFFFFFFFu);
        std::string out;
        const auto begin = std::chrono::steady_clock::now();
        test::LargestAllocationProbe probe;
        EXPECT_FALSE(decompressStringLZMA(bomb, out));
        // The bound of 4 MiB lies under the smaller dictionary of 8 MiB, so allocating either
        // declared dictionary in one block would fail here.
        EXPECT_LT(probe.largest(), size_t(4) << 20);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
        EXPECT_TRUE(out.empty());
    }

    // A sound stream that declares a 4 GiB dictionary still decodes, in little memory.
    const std::string text = branchHeavyData(30000, 3);
    std::string packed, unpacked;
    ASSERT_TRUE(compressStringLZMA(text, packed));
    patch32(packed, 1 + 2, 0xFFFFFFFFu);
    test::LargestAllocationProbe probe;
    ASSERT_TRUE(decompressStringLZMA(packed, unpacked));
    EXPECT_LT(probe.largest(), size_t(1) << 20);
    EXPECT_EQ(text, unpacked);
}

// The form read in pieces of any size gives what decompressStringLZMA gives, with
// the x86 filter's decisions across the pieces' edges, and refuses what it refuses.
TEST(LzmaStringTest, TheReaderDecodesPieceByPiece) {
    // Feeds the form in steps of piece bytes, the last one shorter, and collects what the sink
    // receives. A refused write ends the run at once; otherwise finish gives the verdict, because
    // missing data shows only when no more comes.
    auto read = [](const std::string& form, uint64_t expected, size_t piece, std::string& out) {
        out.clear();
        zecLzmaStringReader reader(expected, [&out](const char* bytes, size_t count) {
            out.append(bytes, count);
            return true;
        });
        for (size_t at = 0; at < form.size(); at += piece) {
            if (!reader.write(form.data() + at, std::min(piece, form.size() - at))) return false;
        }
        return reader.finish();
    };
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"stored", randomBytes(3000, 9)},
        {"repetitive text", std::string(200000, 'a') + "tail"},
        {"branch heavy", branchHeavyData(300000, 11)},
        {"all opcodes", std::string(5000, '\xe8')},
        {"opcodes near the end", std::string(2000, 'a') + "\xe8\x01\x02\x03\x00\xe9\xe8\xe8\xe8\xe8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string form;
        ASSERT_TRUE(compressStringLZMA(c.data, form));
        // Pieces of 1 and 7 bytes split the 15-byte header as well as the data; size + 1 passes
        // the whole form in a single write.
        for (size_t piece : {size_t(1), size_t(7), size_t(4093), form.size() + 1}) {
            SCOPED_TRACE(piece);
            std::string out;
            EXPECT_TRUE(read(form, c.data.size(), piece, out));
            EXPECT_TRUE(out == c.data);
        }
        std::string out;
        // The expected size must match exactly: one more than the form holds is refused, and so is
        // one less.
        EXPECT_FALSE(read(form, c.data.size() + 1, 4093, out));
        // For empty data, size - 1 would wrap around to the largest size_t.
        if (!c.data.empty()) {
            EXPECT_FALSE(read(form, c.data.size() - 1, 4093, out));
            EXPECT_FALSE(read(form.substr(0, form.size() - 1), c.data.size(), 4093, out));
        }
    }
    // A header asking for a 4 GiB dictionary gets one of the stream's size.
    std::string form;
    const std::string data = branchHeavyData(100000, 3);
    ASSERT_TRUE(compressStringLZMA(data, form));
    ASSERT_EQ('\0', form[0]);
    patch32(form, 3, 0xFFFFFFFFu);
    std::string out;
    EXPECT_TRUE(read(form, data.size(), 65536, out));
    EXPECT_TRUE(out == data);
    // A sink that refuses stops the reading.
    zecLzmaStringReader refusing(data.size(), [](const char*, size_t) { return false; });
    EXPECT_FALSE(refusing.write(form.data(), form.size()));
    // A refusal is final: finish must not report success afterwards.
    EXPECT_FALSE(refusing.finish());
}

// The LZMA layer against python's .lzma decoder and the x86 layer against
// python's x86 filter.
TEST(LzmaStringTest, PythonDecodesOurStreams) {
    test::ScopedTempDir dir;
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"branch heavy", branchHeavyData(200000, 5)},
        {"opcodes near the end", std::string(2000, 'a') + "\xe8\x01\x02\x03\x00\xe9\xe8\xe8\xe8\xe8"},
        {"stored", randomBytes(3000, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string packed;
        ASSERT_TRUE(compressStringLZMA(c.data, packed));
        test::writeWholeFile(dir.file("packed"), packed);
        const test::CommandResult run = test::runLzmaTool("unpack " + test::shellQuote(dir.file("packed")) + " " +
                                                          test::shellQuote(dir.file("plain")));
        ASSERT_EQ(0, run.exitCode) << run.output;
        // The tool's report is compared by its first 15 characters, the length of "form=0
        // filter=1". A stored form has no filter flag and is expected as filter=0.
        EXPECT_EQ(packed[0] == '\0' ? "form=0 filter=1" : "form=1 filter=0", run.output.substr(0, 15));
        EXPECT_TRUE(test::readWholeFile(dir.file("plain")) == c.data);
    }
}

}  // namespace
}  // namespace ZE
