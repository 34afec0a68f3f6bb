#pragma once
// The LZMA string form: the payload of LZMA-packed files and the form of the
// compressed files of folder updates.
//
//   byte 0   form flag: 0 compressed, 1 stored
//   rest     stored: the bytes as they are
//            compressed: an LZMA in-memory stream:
//              0     filter flag (1 when the x86 branch converter ran before compression)
//              1..5  LZMA coder properties (properties byte, dictionary size)
//              6..13 uncompressed size, unsigned 64-bit little-endian, at most 1 GiB
//              14..  LZMA-coded data
//
// Both functions keep no state and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ZE {

// Compresses the input from the start offset into out (cleared first). The
// result is stored when compression does not make it shorter. False when the
// offset lies beyond the input, the source is larger than 1 GiB, or the coder fails.
bool compressStringLZMA(std::string_view input, std::string& out, size_t start = 0);

// Undoes compressStringLZMA into out (cleared first; empty again on failure).
// A stream declaring more than 1 GiB is refused with a logged error; other
// failures are not logged.
bool decompressStringLZMA(std::string_view input, std::string& out);

// Undoes the string form as its bytes come, handing the plain bytes on in
// pieces, so that memory stays bounded whatever the size: the coder's
// dictionary is at most the expected size and at most 64 MiB (a stream that
// reaches further back is refused). The form must give exactly the expected size.
class zecLzmaStringReader {
public:
    // Takes the next plain bytes; false stops the reading.
    using Sink = std::function<bool(const char* bytes, size_t count)>;

    zecLzmaStringReader(uint64_t expectedSize, Sink sink);
    ~zecLzmaStringReader();
    zecLzmaStringReader(const zecLzmaStringReader&) = delete;
    zecLzmaStringReader& operator=(const zecLzmaStringReader&) = delete;

    // The next bytes of the form; false once the form is refused or the sink refused.
    bool write(const char* bytes, size_t count);
    // Whether the form came whole and gave the expected size.
    bool finish();

private:
    struct Decoder;
    std::unique_ptr<Decoder> m_decoder;
};

}  // namespace ZE
