/*
 * Checks the packed-record format from outside: the tests build records by hand with le32() and
 * record(), then compare them with what the method classes write and read. A record is the 8-byte
 * marker, a little-endian method identifier, a little-endian payload length and the payload, so
 * the payload starts at offset 16. LZMA records (method 1) run against the real coder. Enciphered
 * records (method 4) need a provider registered beforehand, and that registration is process-wide
 * state which the cipher fixture undoes after a test. The tests also pin down what the output
 * string holds after a failure.
 */
#include "Coeur/Package/zePkgGrip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Coeur/Package/zeLzmaString.h"
#include "Coeur/Package/zePackageTestData.h"
#include "Coeur/Package/zePkgCipher.h"

namespace ZE {
namespace {

using namespace zenPkg::zenPkgGrip;
using zenPkgGripMethodCryptMethodDictionnared::zecPkgGripMethodCryptMethodDictionnared;
using zenPkgGripMethodLZMAUltra::zecPkgGripMethodLZMAUltra;

// Low byte first, whatever the byte order of the host: the cast keeps the low eight bits of each
// shifted value, so 20000 (0x4E20) becomes 20 4E 00 00.
std::string le32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::string record(uint32_t method, const std::string& payload) {
    return gripMarker() + le32(method) + le32(static_cast<uint32_t>(payload.size())) + payload;
}

TEST(PkgGripTest, MarkerIsEightFixedBytesWithoutZero) {
    const std::string& marker = gripMarker();
    // Fatal on a mismatch, because the later tests count offsets 8, 12 and 16 from this size.
    ASSERT_EQ(kGripMarkerSize, marker.size());
    EXPECT_EQ(std::string::npos, marker.find('\0'));
    // Repeated calls must return the same object, so a reference to the marker can be kept.
    EXPECT_EQ(&marker, &gripMarker());
}

TEST(PkgGripTest, EnvelopeTests) {
    const std::string lzma = record(1, "\1abc");
    const std::string crypt = record(4, "xyz");
    const struct {
        const char* name;
        std::string bytes;
        bool marker, isLzma, isCrypt;
    } cases[] = {
        {"empty", "", false, false, false},
        {"seven marker bytes", gripMarker().substr(0, 7), false, false, false},
        {"marker only", gripMarker(), true, false, false},
        {"marker and 3 identifier bytes", gripMarker() + "\1\0\0", true, false, false},
        {"method 1", lzma, true, true, false},
        {"method 4", crypt, true, false, true},
        {"method 2", record(2, "data"), true, false, false},
        {"method 1 at the unmarked offset", le32(1) + le32(3) + "abc", false, false, false},
        {"marker with its last byte changed", "x" + lzma.substr(1), false, false, false},
    };
    // The marker alone makes a grip record: method 2 counts as one although neither the LZMA nor
    // the crypt check accepts it. Without the marker the two method checks fail as well, even
    // where a valid identifier stands at offset 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.marker, identifyPackageMarker(c.bytes));
        EXPECT_EQ(c.marker, isGripRecord(c.bytes));
        EXPECT_EQ(c.isLzma, isLZMAGripped(c.bytes));
        EXPECT_EQ(c.isCrypt, isCryptGripped(c.bytes));
    }
    uint32_t id = 0;
    EXPECT_FALSE(readGripMethodId(gripMarker() + "\4\0\0", id));
    ASSERT_TRUE(readGripMethodId(crypt, id));
    EXPECT_EQ(4u, id);
    EXPECT_TRUE(isLZMAGripMethod(1) && !isLZMAGripMethod(4) && isCryptGripMethod(4) && !isCryptGripMethod(1));
}

TEST(PkgGripTest, GripAppendsTheRecordAndUngripReadsIt) {
    const zecPkgGripMethodLZMAUltra method;
    EXPECT_EQ(1u, method.getMethodId());
    const std::string data = test::branchHeavyData(20000, 21);
    std::string encoded;
    // The reference payload is encoded separately, so the comparison below also relies on the
    // coder giving identical bytes for identical input.
    ASSERT_TRUE(compressStringLZMA(data, encoded));

    // Without the marker the record starts directly at the method identifier, and reading it back
    // needs the same flag as writing it.
    for (bool withMarker : {true, false}) {
        SCOPED_TRACE(withMarker);
        // Existing content shows that grip() appends instead of replacing. These six bytes are
        // what substr(6) removes before ungrip().
        std::string out = "prefix";
        ASSERT_EQ(0, method.grip(withMarker, data, out));
        const std::string expected =
            "prefix" + (withMarker ? gripMarker() : "") + le32(1) + le32(uint32_t(encoded.size())) + encoded;
        // A plain boolean check keeps a failure from printing thousands of binary bytes.
        EXPECT_TRUE(out == expected);

        std::string back;
        ASSERT_EQ(0, method.ungrip(withMarker, out.substr(6), back));
        EXPECT_TRUE(back == data);
    }
}

TEST(PkgGripTest, UngripChecksTheHeader) {
    const zecPkgGripMethodLZMAUltra method;
    const std::string payload = "\1payload";
    const std::string good = record(1, payload);
    std::string oneTooLong = good;
    // Offset 12 is the low byte of the length, after 8 marker and 4 identifier bytes. The payload
    // has 8 bytes, so the field now claims 9 while 8 remain.
    oneTooLong[12] = static_cast<char>(payload.size() + 1);

    const struct {
        const char* name;
        std::string bytes;
        int result;
        std::string out;
    } cases[] = {
        {"good", good, 0, "payload"},
        {"extra bytes after the payload", good + "trailing", 0, "payload"},
        {"length one too long", oneTooLong, -1, ""},
        {"no room for the length", good.substr(0, 14), -1, ""},
        {"other method", record(4, payload), -1, ""},
        {"payload that does not decode", record(1, "\2x"), -1, ""},
        {"marker bytes are not compared", "12345678" + good.substr(8), 0, "payload"},
    };
    // The length decides where the payload ends: bytes behind it are ignored, but a length beyond
    // the end of the input is refused. Cutting the record to 14 bytes leaves two of the four
    // length bytes. With the flag set, ungrip() skips eight bytes without comparing them, so
    // callers who need the marker checked must do that separately.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(c.result, method.ungrip(true, c.bytes, out));
        // On failure this table says nothing about the output; the ungripLZMA() checks below cover
        // that for the free function.
        if (c.result == 0) {
            EXPECT_EQ(c.out, out);
        }
    }
    // Stale content proves that a failed ungripLZMA() clears the output rather than leaving it as
    // it was.
    std::string out = "stale";
    EXPECT_FALSE(ungripLZMA(oneTooLong, out));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(ungripLZMA(good + "trailing", out));
    EXPECT_EQ("payload", out);
}

// A test-only cipher: XOR with both keys, behind a tag, and a record of the
// keys it was given.
class TestCipher : public zecPkgCipherProvider {
public:
    bool encipher(std::string_view plain, std::string& out, const std::string& key,
                  const std::string& dictionary) const override {
        seenKeys.push_back(key + "|" + dictionary);
        // The tag in front gives decipher() something to refuse; XOR itself would accept any
        // bytes.
        out = "T4" + mix(plain, key + dictionary);
        return true;
    }
    bool decipher(std::string_view enciphered, std::string& out, const std::string& key,
                  const std::string& dictionary) const override {
        seenKeys.push_back(key + "|" + dictionary);
        if (enciphered.substr(0, 2) != "T4") {
            // Bytes left behind on failure let a test prove that the caller discards them.
            out = "partial";
            return false;
        }
        out = mix(enciphered.substr(2), key + dictionary);
        return true;
    }
    // Mutable because the provider interface is const, yet both directions have to record their
    // keys.
    mutable std::vector<std::string> seenKeys;

private:
    static std::string mix(std::string_view bytes, const std::string& key) {
        std::string mixed(bytes);
        // The key repeats over the data: with "kd", bytes 0 and 2 meet 'k' and byte 1 meets 'd'.
        // Applying it twice restores the input. The joined key must not be empty when there are
        // bytes to mix, as the modulo would divide by zero.
        for (size_t i = 0; i < mixed.size(); ++i) mixed[i] ^= key[i % key.size()];
        return mixed;
    }
};

class PkgCipherTest : public ::testing::Test {
protected:
    // Runs even when a test stops at a failed assertion, so no provider stays registered for the
    // tests that follow.
    void TearDown() override { unregisterPkgCipherProvider(); }
};

TEST_F(PkgCipherTest, RoundTripThroughTheRegisteredProvider) {
    auto cipher = std::make_shared<TestCipher>();
    registerPkgCipherProvider(cipher, "first key", "second key");
    const zecPkgGripMethodCryptMethodDictionnared method;
    EXPECT_EQ(4u, method.getMethodId());

    const std::string data = "secret content\n";
    std::string gripped;
    ASSERT_EQ(0, method.grip(true, data, gripped));
    EXPECT_TRUE(isCryptGripped(gripped));
    EXPECT_EQ(std::string::npos, gripped.find("secret"));

    std::string out;
    ASSERT_TRUE(ungripCrypt(gripped, out));
    EXPECT_EQ(data, out);
    // One entry for grip() and one for ungripCrypt(): both directions receive the keys in the
    // order they were registered.
    EXPECT_EQ((std::vector<std::string>{"first key|second key", "first key|second key"}), cipher->seenKeys);

    // Offset 16 is the first payload byte, here the 'T' of the cipher's tag, so the header stays
    // valid and the refusal comes from the provider.
    std::string bad = gripped;
    bad[16] = 'X';  // the provider refuses it and leaves bytes behind
    EXPECT_FALSE(ungripCrypt(bad, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(PkgCipherTest, FailsWithoutProvider) {
    auto cipher = std::make_shared<TestCipher>();
    registerPkgCipherProvider(cipher, "k", "d");
    const zecPkgGripMethodCryptMethodDictionnared method;
    std::string gripped;
    // Made while the provider is still registered, so the record is well formed and the later
    // failures come from the missing provider.
    ASSERT_EQ(0, method.grip(true, "data", gripped));

    unregisterPkgCipherProvider();
    std::string out = "kept";
    EXPECT_EQ(-1, method.grip(true, "data", out));
    // The two directions differ on failure: grip() leaves the output as it was, ungripCrypt()
    // empties it.
    EXPECT_EQ("kept", out);
    EXPECT_FALSE(ungripCrypt(gripped, out));
    EXPECT_TRUE(out.empty());

    // Registering a null provider counts as having none, even with keys supplied.
    registerPkgCipherProvider(nullptr, "k", "d");
    EXPECT_FALSE(ungripCrypt(gripped, out));
}

}  // namespace
}  // namespace ZE
