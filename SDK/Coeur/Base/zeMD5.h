#pragma once
// MD5 digests (RFC 1321) of data blocks (whole files: md5File in zePackage.h).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZE {

struct zesMd5Context {
    uint32_t state[4];   // A, B, C, D
    uint32_t count[2];   // bits added so far, low word first
    uint8_t buffer[64];  // input not yet transformed
};

void md5Init(zesMd5Context* context);
void md5Update(zesMd5Context* context, const void* data, size_t count);
// Pads, appends the bit count and writes the 16-byte digest; the context is zeroed.
void md5Final(uint8_t digest[16], zesMd5Context* context);

}  // namespace ZE
