#include "Coeur/Platform/zePlatformSocket.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace zp = ZE::zePlatform;

// The address whose bytes in memory are a, b, c, d (network order).
uint32_t bytes(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char memory[4] = {a, b, c, d};
    uint32_t address;
    std::memcpy(&address, memory, sizeof(address));
    return address;
}

TEST(PlatformSocket, DottedTextsReadFieldByFieldAndOnlyFourFieldsAreAnAddress) {
    const struct {
        const char* text;
        uint32_t address;
        bool fourFields;
    } cases[] = {
        {"127.0.0.1", bytes(127, 0, 0, 1), true},
        {"192.168.10.254", bytes(192, 168, 10, 254), true},
        {"0.0.0.0", 0, true},
        {"255.255.255.255", 0xffffffffu, true},
        {"10.x.3.4", bytes(10, 0, 3, 4), false},  // a field without digits reads 0
        {"10.3x.3.4", bytes(10, 3, 3, 4), false},  // its leading digits
        {"12.7", bytes(12, 7, 0, 0), false},
        {"1.2.3.4.5", bytes(1, 2, 3, 4), false},  // fields past the fourth are not read
        {"1.2.3.4.", bytes(1, 2, 3, 4), false},
        {"1.256.3.4", bytes(1, 0, 4, 4), false},  // a field too large carries into the next
        {"1.2.3.256", bytes(1, 2, 3, 0), false},  // and off the top from the last
        {"01.002.3.4", bytes(1, 2, 3, 4), true},
        {"1.2.3.0004", bytes(1, 2, 3, 4), false},
        {"localhost", 0, false},  // names are not looked up
        {"", 0, false},
    };
    for (const auto& c : cases) {
        uint32_t address = 0x12345678u;
        EXPECT_EQ(c.fourFields, zp::ipv4FromDottedText(c.text, &address)) << c.text;
        EXPECT_EQ(c.address, address) << c.text;
    }
}

TEST(PlatformSocket, LookupTakesFourDottedFieldsOrAHostName) {
    const struct {
        const char* host;
        bool found;
        uint32_t address;
    } cases[] = {
        {"127.0.0.2", true, bytes(127, 0, 0, 2)},
        {"localhost", true, bytes(127, 0, 0, 1)},  // /etc/hosts
        {"12.7", false, 0},
        {"1.2.3.256", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(c.found, zp::ipv4Lookup(c.host, &address)) << c.host;
        EXPECT_EQ(c.address, address) << c.host;  // untouched when not found
    }
}

}  // namespace
