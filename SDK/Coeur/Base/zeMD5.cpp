/*
 * Computes MD5 piecewise: md5Init sets the start state, md5Update takes bytes in any number of
 * calls, and md5Final pads and writes the digest. Input gathers in the context's buffer, and each
 * full 64-byte block goes through transform, which mixes it into the four state words. The
 * buffer's fill level is not stored but derived from the bit count, so the two must change
 * together. A finished context needs md5Init before it is used again.
 */
#include "Coeur/Base/zeMD5.h"

#include <cmath>
#include <cstring>

namespace ZE {

namespace {

// K[i] = floor(|sin(i + 1)| * 2^32).
struct SineTable {
    uint32_t k[64];
    SineTable() {
        for (int i = 0; i < 64; ++i) k[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    }
};

const SineTable& sineTable() {
    static const SineTable table;
    return table;
}

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// bits must be 1 to 31, since a shift by 32 is undefined; kShifts holds 4 to 23.
inline uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    // Words are assembled byte by byte, lowest first, so the result does not depend on the host's
    // byte order or the block's alignment.
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    const uint32_t* k = sineTable().k;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            // Each round visits all 16 words in another order: here i = 16 takes word 1 and i = 17
            // takes word 6.
            case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t rotated = rotateLeft(a + f + k[i] + x[g], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void encodeLittleEndian(uint8_t* out, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int byte = 0; byte < 4; ++byte) out[i * 4 + byte] = static_cast<uint8_t>(words[i] >> (8 * byte));
}

}  // namespace

void md5Init(zesMd5Context* context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->count[0] = context->count[1] = 0;
}

void md5Update(zesMd5Context* context, const void* data, size_t count) {
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // Bits to bytes, modulo 64: after 70 bytes the count is 560, 560 >> 3 is 70, and 6 bytes wait
    // in the buffer.
    size_t used = (context->count[0] >> 3) & 0x3F;
    const uint64_t bits = (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) +
                          (static_cast<uint64_t>(count) << 3);
    context->count[0] = static_cast<uint32_t>(bits);
    context->count[1] = static_cast<uint32_t>(bits >> 32);
    while (count > 0) {
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(context->buffer + used, input, take);
        used += take;
        input += take;
        count -= take;
        if (used == 64) {
            transform(context->state, context->buffer);
            used = 0;
        }
    }
}

void md5Final(uint8_t digest[16], zesMd5Context* context) {
    uint8_t length[8];
    // Saved before the padding goes in, because md5Update counts the padding too.
    encodeLittleEndian(length, context->count, 2);
    const size_t used = (context->count[0] >> 3) & 0x3F;
    // Leaves exactly 8 bytes of a block for the length: 3 used bytes get 53 of padding, 60 get 60
    // and run into a second block. The result is 1 to 64, so kPadding is long enough.
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    static const uint8_t kPadding[64] = {0x80};
    md5Update(context, kPadding, padding);
    md5Update(context, length, 8);
    encodeLittleEndian(digest, context->state, 4);
    std::memset(context, 0, sizeof(*context));
}

}  // namespace ZE
