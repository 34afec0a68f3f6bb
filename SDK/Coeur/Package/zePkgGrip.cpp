/*
 * Wraps a byte string in a record that names its packing method, and unwraps it again. grip runs
 * the method's encode and puts the optional marker, the identifier and the encoded length before
 * the result; ungrip reads those fields back, checks them and hands the payload to decode. The two
 * final classes supply only an identifier and a coder, while the free functions examine or unpack
 * marked records straight from their bytes.
 */
#include "Coeur/Package/zePkgGrip.h"

#include <limits>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Package/zeLzmaString.h"
#include "Coeur/Package/zePkgCipher.h"

namespace ZE {
namespace zenPkg {
namespace zenPkgGrip {

namespace {

constexpr size_t kMarkedHeaderSize = kGripMarkerSize + 8;
constexpr size_t kUnmarkedHeaderSize = 8;

// A byte with the high bit set, a tag, then CR LF and ^Z, which reveal a file
// that went through a 7-bit or a text-mode copy.
std::string buildGripMarker() {
    std::string marker(1, static_cast<char>(0x89));
    marker += "KvGr";
    marker += '\r';
    marker += '\n';
    marker += static_cast<char>(0x1A);
    return marker;
}

// Starts from the last byte, so 2C 01 00 00 gives 0x12C, which is 300. The unsigned char cast
// keeps a byte of 0x80 or more from being sign-extended over the higher bits. The index is
// unchecked: the caller makes sure that offset + 4 bytes are there.
uint32_t readLittleEndian32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

void appendLittleEndian32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

template <typename Method>
bool ungripWith(std::string_view input, std::string& out) {
    // Emptied before the input is read, so the input must not be a view of out.
    out.clear();
    if (Method().ungrip(true, input, out) == 0) return true;
    // A decode that fails may already have written part of its result.
    out.clear();
    return false;
}

}  // namespace

const std::string& gripMarker() {
    static const std::string marker = buildGripMarker();
    return marker;
}

namespace zenPkgGripMethod {

int zecPkgGripMethodPrototype::grip(bool withMarker, std::string_view input, std::string& out) const {
    std::string encoded;
    // Encoding into a separate string leaves out as it was on failure. The size test has to
    // precede the first append, because the length field holds only 32 bits.
    if (!encode(input, encoded) || encoded.size() > std::numeric_limits<uint32_t>::max()) return ZE_FAILED;
    // With the marker, 100 encoded bytes add 116 to out.
    out.reserve(out.size() + (withMarker ? kMarkedHeaderSize : kUnmarkedHeaderSize) + encoded.size());
    if (withMarker) out += gripMarker();
    appendLittleEndian32(out, getMethodId());
    appendLittleEndian32(out, static_cast<uint32_t>(encoded.size()));
    out += encoded;
    return 0;
}

int zecPkgGripMethodPrototype::ungrip(bool withMarker, std::string_view input, std::string& out) const {
    zesGripHeader header;
    if (!readGripHeader(withMarker, input, header)) return ZE_FAILED;
    // readGripHeader has ensured that the input is at least headerSize long, so the subtraction
    // cannot wrap. A marked input of 20 bytes leaves 4 for the payload: a length of 5 fails, a
    // length of 3 passes and the last byte is ignored.
    if (header.payloadLength > input.size() - header.headerSize) return ZE_FAILED;
    if (header.methodId != getMethodId()) return ZE_FAILED;
    return decode(input.substr(header.headerSize, header.payloadLength), out) ? 0 : ZE_FAILED;
}

}  // namespace zenPkgGripMethod

namespace zenPkgGripMethodLZMAUltra {

bool zecPkgGripMethodLZMAUltra::encode(std::string_view input, std::string& out) const {
    return compressStringLZMA(input, out, 0);
}

bool zecPkgGripMethodLZMAUltra::decode(std::string_view input, std::string& out) const {
    return decompressStringLZMA(input, out);
}

}  // namespace zenPkgGripMethodLZMAUltra

namespace zenPkgGripMethodCryptMethodDictionnared {

bool zecPkgGripMethodCryptMethodDictionnared::encode(std::string_view input, std::string& out) const {
    return encipherWithProvider(input, out);
}

bool zecPkgGripMethodCryptMethodDictionnared::decode(std::string_view input, std::string& out) const {
    return decipherWithProvider(input, out);
}

}  // namespace zenPkgGripMethodCryptMethodDictionnared

// The marker holds no zero byte, so comparing all eight bytes is the string
// comparison that stops at a zero byte both hold.
bool identifyPackageMarker(std::string_view input) {
    return input.size() >= kGripMarkerSize && input.substr(0, kGripMarkerSize) == gripMarker();
}

bool isGripRecord(std::string_view input) { return identifyPackageMarker(input); }

bool readGripMethodId(std::string_view input, uint32_t& methodId) {
    if (input.size() < kGripMarkerSize + 4) return false;
    methodId = readLittleEndian32(input, kGripMarkerSize);
    return true;
}

bool isLZMAGripMethod(uint32_t methodId) { return methodId == kGripMethodLZMA; }
bool isCryptGripMethod(uint32_t methodId) { return methodId == kGripMethodCrypt; }

bool isLZMAGripped(std::string_view input) {
    uint32_t methodId = 0;
    // The marker needs its own test, since readGripMethodId checks only the length. A marker
    // followed by just 2 bytes passes the first test and fails the second.
    return identifyPackageMarker(input) && readGripMethodId(input, methodId) && isLZMAGripMethod(methodId);
}

bool isCryptGripped(std::string_view input) {
    uint32_t methodId = 0;
    return identifyPackageMarker(input) && readGripMethodId(input, methodId) && isCryptGripMethod(methodId);
}

bool readGripHeader(bool withMarker, std::string_view input, zesGripHeader& header) {
    const size_t idOffset = withMarker ? kGripMarkerSize : 0;
    if (input.size() < idOffset + 8) return false;
    header.methodId = readLittleEndian32(input, idOffset);
    // Stored as read; ungrip is where it is compared with the bytes present.
    header.payloadLength = readLittleEndian32(input, idOffset + 4);
    header.headerSize = idOffset + 8;
    return true;
}

bool ungripLZMA(std::string_view input, std::string& out) {
    return ungripWith<zenPkgGripMethodLZMAUltra::zecPkgGripMethodLZMAUltra>(input, out);
}

bool ungripCrypt(std::string_view input, std::string& out) {
    return ungripWith<zenPkgGripMethodCryptMethodDictionnared::zecPkgGripMethodCryptMethodDictionnared>(input, out);
}

}  // namespace zenPkgGrip
}  // namespace zenPkg
}  // namespace ZE
