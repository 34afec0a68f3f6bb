#pragma once
// The grip: the envelope of a packed file (integers little-endian).
//
//   marked form     0 marker (8 bytes), 8 method identifier (u32), 12 payload length (u32), 16 payload
//   unmarked form   0 method identifier (u32), 4 payload length (u32), 8 payload
//
// Files always carry the marked form; bytes after the payload are ignored. The
// payload is what the method's encode made of the file: method 1 the LZMA
// string form, method 4 the output of the registered cipher provider.
// Nothing here keeps state between calls; any thread may use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZE {
namespace zenPkg {
namespace zenPkgGrip {

constexpr size_t kGripMarkerSize = 8;
constexpr uint32_t kGripMethodLZMA = 1;
constexpr uint32_t kGripMethodCrypt = 4;

// The 8 bytes that begin every packed file (no zero byte among them).
const std::string& gripMarker();

namespace zenPkgGripMethod {

// An envelope method. Method objects hold no state: make one where it is needed.
class zecPkgGripMethodInterface {
public:
    // Appends the record of the input to out; 0, or ZE_FAILED with out unchanged.
    virtual int grip(bool withMarker, std::string_view input, std::string& out) const = 0;
    // Decodes the payload of the record into out; 0, or ZE_FAILED.
    virtual int ungrip(bool withMarker, std::string_view input, std::string& out) const = 0;
    virtual uint32_t getMethodId() const = 0;
    virtual bool encode(std::string_view input, std::string& out) const = 0;
    virtual bool decode(std::string_view input, std::string& out) const = 0;

protected:
    ~zecPkgGripMethodInterface() = default;
};

// grip and ungrip, once for every method, in terms of its identifier and coder.
class zecPkgGripMethodPrototype : public zecPkgGripMethodInterface {
public:
    int grip(bool withMarker, std::string_view input, std::string& out) const override;
    int ungrip(bool withMarker, std::string_view input, std::string& out) const override;

protected:
    ~zecPkgGripMethodPrototype() = default;
};

}  // namespace zenPkgGripMethod

namespace zenPkgGripMethodLZMAUltra {

class zecPkgGripMethodLZMAUltra final : public zenPkgGripMethod::zecPkgGripMethodPrototype {
public:
    uint32_t getMethodId() const override { return kGripMethodLZMA; }
    bool encode(std::string_view input, std::string& out) const override;
    bool decode(std::string_view input, std::string& out) const override;
};

}  // namespace zenPkgGripMethodLZMAUltra

namespace zenPkgGripMethodCryptMethodDictionnared {

// Runs the registered cipher provider (zePkgCipher.h); fails without one.
class zecPkgGripMethodCryptMethodDictionnared final : public zenPkgGripMethod::zecPkgGripMethodPrototype {
public:
    uint32_t getMethodId() const override { return kGripMethodCrypt; }
    bool encode(std::string_view input, std::string& out) const override;
    bool decode(std::string_view input, std::string& out) const override;
};

}  // namespace zenPkgGripMethodCryptMethodDictionnared

// The header of a record as ungrip reads it.
struct zesGripHeader {
    uint32_t methodId = 0;
    uint32_t payloadLength = 0;
    size_t headerSize = 0;
};

// Does the input begin with the grip marker (the same test under two names).
bool identifyPackageMarker(std::string_view input);
bool isGripRecord(std::string_view input);
// The identifier of a marked record; false below 12 bytes.
bool readGripMethodId(std::string_view input, uint32_t& methodId);
bool isLZMAGripMethod(uint32_t methodId);
bool isCryptGripMethod(uint32_t methodId);
// The marker and the method identifier together.
bool isLZMAGripped(std::string_view input);
bool isCryptGripped(std::string_view input);
// Identifier, length and header size; false when the input cannot hold them.
// The marker itself is not compared.
bool readGripHeader(bool withMarker, std::string_view input, zesGripHeader& header);
// Ungrips a marked record of the named method into out (empty on failure).
bool ungripLZMA(std::string_view input, std::string& out);
bool ungripCrypt(std::string_view input, std::string& out);

}  // namespace zenPkgGrip
}  // namespace zenPkg
}  // namespace ZE
