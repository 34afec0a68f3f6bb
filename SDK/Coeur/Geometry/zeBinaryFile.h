#pragma once
// Raw little-endian field I/O on open stdio handles for the geometry files.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Coeur/Base/zeResult.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the geometry files are written in host byte order");

namespace ZE {
namespace zeBinaryFile {

inline bool readBytes(FILE* file, void* data, size_t size) { return size == 0 || fread(data, 1, size, file) == size; }
inline bool writeBytes(FILE* file, const void* data, size_t size) {
    return size == 0 || fwrite(data, 1, size, file) == size;
}
template <typename T>
bool readValue(FILE* file, T& value) {
    return readBytes(file, &value, sizeof(T));
}
template <typename T>
bool writeValue(FILE* file, const T& value) {
    return writeBytes(file, &value, sizeof(T));
}

// Bytes between the position and the end of the file, or ZE_FAILED when the
// handle cannot tell (not seekable).
inline int64_t remainingBytes(FILE* file) {
    const long position = ftell(file);
    if (position < 0 || fseek(file, 0, SEEK_END) != 0) return ZE_FAILED;
    const long end = ftell(file);
    if (fseek(file, position, SEEK_SET) != 0 || end < position) return ZE_FAILED;
    return static_cast<int64_t>(end) - position;
}

// True when size more bytes can be read (or the length is unknown).
inline bool fits(FILE* file, uint64_t size) {
    const int64_t remaining = remainingBytes(file);
    return remaining < 0 || size <= static_cast<uint64_t>(remaining);
}

}  // namespace zeBinaryFile
}  // namespace ZE
