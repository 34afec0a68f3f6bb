#pragma once
// Test data and the independent coder (tests/tools/lzma_grip.py) shared by the
// packed-file tests.

#include <cstdint>
#include <random>
#include <string>
#include "support/zeTestPaths.h"

#include "Coeur/Package/zePkgGrip.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// Bytes no coder can shrink.
inline std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Compressible machine-code-like bytes, dense in E8/E9: calls to a few targets
// (top byte 00 or FF, so they get converted), opcode clusters, E8 followed by
// 00/FF runs, far operands, and an opcode among the last four bytes.
inline std::string branchHeavyData(size_t size, uint32_t seed) {
    static const char kFiller[] = "\x8b\x45\x08\x89\x45\xfc\x50\x51\x52\x5a\x59\x58\xc3\x90";
    std::mt19937 random(seed);
    std::string data;
    data.reserve(size + 16);
    auto put32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>(value >> (8 * i)));
    };
    while (data.size() < size) {
        switch (random() % 7) {
        case 0:
        case 1: {  // a near call or jump to one of 32 targets, forward or back
            const int64_t target = static_cast<int64_t>(random() % 32) * 4096 - 65536;
            data.push_back(static_cast<char>(random() % 2 ? 0xE8 : 0xE9));
            put32(static_cast<uint32_t>(target - static_cast<int64_t>(data.size() + 4)));
            break;
        }
        case 2:  // opcodes inside each other's operands
            for (unsigned n = random() % 6 + 1; n > 0; --n) data.push_back(static_cast<char>(0xE8 + random() % 2));
            break;
        case 3:  // 00 or FF runs behind an opcode
            data.push_back(static_cast<char>(0xE8));
            data.append(random() % 6, random() % 2 ? '\xff' : '\0');
            break;
        case 4:  // a far operand, never converted
            data.push_back(static_cast<char>(0xE9));
            put32(random() | 0x10000000u);
            break;
        default:
            data.append(kFiller, random() % (sizeof kFiller - 1) + 1);
            break;
        }
    }
    data.resize(size);
    if (size >= 3) data[size - 3] = static_cast<char>(0xE8);
    return data;
}

inline std::string gripMarkerHex() {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : zenPkg::zenPkgGrip::gripMarker()) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

inline CommandResult runLzmaTool(const std::string& arguments) {
    return runCommand("python3 " + shellQuote(::ZE::test::toolsDir() + "/lzma_grip.py") + " " + arguments);
}

}  // namespace test
}  // namespace ZE
