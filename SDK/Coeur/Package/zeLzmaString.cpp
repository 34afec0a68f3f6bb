#include "Coeur/Package/zeLzmaString.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <LzmaDec.h>
#include <LzmaEnc.h>
#include <Types.h>

#include "Coeur/Base/zeLogSink.h"

namespace ZE {

namespace {

constexpr unsigned char kFormCompressed = 0;
constexpr unsigned char kFormStored = 1;

constexpr size_t kStreamHeaderSize = 1 + LZMA_PROPS_SIZE + 8;
// The range coder always flushes five bytes, so no stream is shorter than this.
constexpr size_t kShortestStream = kStreamHeaderSize + 5;
constexpr uint32_t kDictionarySize = 8u << 20;
// No real file comes near this; a larger declared size is refused unread.
constexpr uint64_t kLargestSize = uint64_t(1) << 30;
// The decoder's output grows from this size as the data is decoded.
constexpr size_t kFirstOutputSize = 64u << 10;
// The largest dictionary a reader of the form allocates, and the pieces it hands on.
constexpr uint32_t kLargestReaderDictionary = 64u << 20;
constexpr size_t kReaderPieceSize = 64u << 10;

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* address) { std::free(address); }
ISzAlloc g_lzmaAllocator = {lzmaAlloc, lzmaFree};

uint32_t readLittleEndian32(const unsigned char* bytes) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

uint64_t readLittleEndian64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void writeLittleEndian64(unsigned char* bytes, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The x86 branch converter. The 32-bit operand of a CALL (E8) or JMP (E9) is a
// displacement from the next instruction; turning it into an absolute address
// makes every call to one target the same bytes, which LZMA then finds as
// repeats. Only operands whose top byte is 00 or FF (near targets) are touched.
// Opcode bytes seen in the three bytes before the current one (the mask, bit 0
// for the nearest) may be operand bytes of an earlier instruction; the tables
// below say whether a conversion may still happen and which byte decides, so
// that decoding takes exactly the decisions that encoding took. The last four
// bytes are never an opcode. Positions count from 0 at the first byte.
class X86BranchConverter {
public:
    explicit X86BranchConverter(bool encoding) : m_encoding(encoding) {}

    static void convert(unsigned char* data, size_t size, bool encoding) {
        X86BranchConverter converter(encoding);
        converter.run(data, 0, size);
    }

    // Converts what can be decided of the bytes at positions [start, start + size):
    // an opcode is looked at once its four operand bytes are there. The bytes
    // before next() are final; data must begin at a position not after it.
    void run(unsigned char* data, uint64_t start, size_t size) {
        if (start + size < 5) return;
        const uint64_t end = start + size - 4;
        while (m_next < end) {
            unsigned char* at = data + (m_next - start);
            if ((at[0] & 0xFE) != 0xE8) {
                ++m_next;
                continue;
            }
            if (m_mask != 0) {
                const uint64_t gap = m_next - m_lastOpcode;
                m_mask = gap > 3 ? 0 : (m_mask << (gap - 1)) & 7;
            }
            m_lastOpcode = m_next;
            const bool blocked =
                m_mask != 0 && (!kMaskAllowsConversion[m_mask] || isNearTop(at[4 - kMaskDecidingByte[m_mask]]));
            if (blocked || !isNearTop(at[4])) {
                m_mask = ((m_mask << 1) & 7) | 1;
                ++m_next;
                continue;
            }
            writeOperand(at + 1, convertOperand(readOperand(at + 1), static_cast<uint32_t>(m_next + 5), m_mask,
                                                m_encoding));
            m_next += 5;
        }
    }
    uint64_t next() const { return m_next; }

private:
    static constexpr bool kMaskAllowsConversion[8] = {true, true, true, false, true, false, false, false};
    static constexpr unsigned kMaskDecidingByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

    static bool isNearTop(unsigned char byte) { return byte == 0x00 || byte == 0xFF; }

    static uint32_t convertOperand(uint32_t operand, uint32_t next, unsigned mask, bool encoding) {
        for (;;) {
            const uint32_t converted = encoding ? operand + next : operand - next;
            if (mask == 0) return converted;
            const unsigned shift = kMaskDecidingByte[mask] * 8;
            if (!isNearTop(static_cast<unsigned char>(converted >> (24 - shift)))) return converted;
            operand = converted ^ ((1u << (32 - shift)) - 1);
        }
    }

    bool m_encoding;
    unsigned m_mask = 0;
    uint64_t m_lastOpcode = 0;
    uint64_t m_next = 0;

    static uint32_t readOperand(const unsigned char* bytes) {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    // The low 24 bits as they are; the top byte repeats bit 24, so it stays 00 or FF.
    static void writeOperand(unsigned char* bytes, uint32_t value) {
        bytes[0] = static_cast<unsigned char>(value);
        bytes[1] = static_cast<unsigned char>(value >> 8);
        bytes[2] = static_cast<unsigned char>(value >> 16);
        bytes[3] = (value & 0x01000000u) ? 0xFF : 0x00;
    }
};

// Encodes the source into the buffer as a stream, header included. SZ_OK with
// the stream's size; SZ_ERROR_OUTPUT_EOF when the stream does not fit.
SRes encodeStream(const unsigned char* source, size_t size, unsigned char* buffer, size_t capacity,
                  size_t& streamSize) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.dictSize = kDictionarySize;
    props.algo = 1;
    props.fb = 64;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.numThreads = 1;
    props.writeEndMark = 0;

    std::unique_ptr<unsigned char[]> filtered(new (std::nothrow) unsigned char[size]);
    if (!filtered) return SZ_ERROR_MEM;
    std::memcpy(filtered.get(), source, size);
    X86BranchConverter::convert(filtered.get(), size, true);

    SizeT dataSize = capacity - kStreamHeaderSize;
    SizeT propsSize = LZMA_PROPS_SIZE;
    const SRes result = LzmaEncode(buffer + kStreamHeaderSize, &dataSize, filtered.get(), size, &props,
                                   buffer + 1, &propsSize, 0, nullptr, &g_lzmaAllocator, &g_lzmaAllocator);
    if (result != SZ_OK) return result;
    if (propsSize != LZMA_PROPS_SIZE) return SZ_ERROR_PARAM;
    buffer[0] = 1;
    writeLittleEndian64(buffer + 1 + LZMA_PROPS_SIZE, size);
    streamSize = kStreamHeaderSize + dataSize;
    return SZ_OK;
}

// Decodes an LZMA in-memory stream. The output is the decoder's dictionary and
// grows only as data comes out, so the declared size never decides an
// allocation by itself; the stream must yield exactly that size.
bool decodeStream(const unsigned char* stream, size_t length, std::string& out) {
    if (length < kStreamHeaderSize) return false;
    const unsigned char filterFlag = stream[0];
    const uint64_t size = readLittleEndian64(stream + 1 + LZMA_PROPS_SIZE);
    if (filterFlag > 1) return false;
    if (size > kLargestSize) {
        ZE_LOG_ERROR(
            "LZMA string: the stream declares %llu uncompressed bytes, more than the %llu bytes a packed "
            "file may hold; it is not decoded",
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(kLargestSize));
        return false;
    }

    CLzmaDec decoder;
    LzmaDec_Construct(&decoder);
    if (LzmaDec_AllocateProbs(&decoder, stream + 1, LZMA_PROPS_SIZE, &g_lzmaAllocator) != SZ_OK) return false;
    LzmaDec_Init(&decoder);

    const unsigned char* input = stream + kStreamHeaderSize;
    size_t inputLeft = length - kStreamHeaderSize;
    std::string output;
    bool decoding = true;
    try {
        while (decoding && decoder.dicPos < size) {
            if (decoder.dicPos == output.size()) {
                const uint64_t grown = std::max(kFirstOutputSize, output.size() * 2);
                output.resize(static_cast<size_t>(std::min(size, grown)));
                decoder.dic = reinterpret_cast<Byte*>(&output[0]);
                decoder.dicBufSize = output.size();
            }
            SizeT consumed = inputLeft;
            ELzmaStatus status;
            const SRes result =
                LzmaDec_DecodeToDic(&decoder, output.size(), input, &consumed, LZMA_FINISH_ANY, &status);
            input += consumed;
            inputLeft -= consumed;
            decoding = result == SZ_OK &&
                       (status == LZMA_STATUS_NOT_FINISHED || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
        }
    } catch (const std::bad_alloc&) {
        // An output that cannot grow leaves the stream short of its size.
    }
    const bool complete = decoder.dicPos == size;
    LzmaDec_FreeProbs(&decoder, &g_lzmaAllocator);
    if (!complete) return false;

    output.resize(static_cast<size_t>(size));
    if (filterFlag == 1)
        X86BranchConverter::convert(reinterpret_cast<unsigned char*>(&output[0]), output.size(), false);
    out.swap(output);
    return true;
}

}  // namespace

bool compressStringLZMA(std::string_view input, std::string& out, size_t start) {
    out.clear();
    if (start > input.size()) return false;
    const std::string_view source = input.substr(start);
    const size_t n = source.size();
    if (n > kLargestSize) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());

    // A stream that does not fit the buffer is not shorter than its source
    // either, nor is any stream of a source no longer than the shortest stream.
    size_t streamSize = 0;
    std::unique_ptr<unsigned char[]> buffer;
    if (n > kShortestStream) {
        const size_t capacity = (n / 20) * 21 + 65536;
        buffer.reset(new (std::nothrow) unsigned char[capacity]);
        if (!buffer) return false;
        const SRes result = encodeStream(bytes, n, buffer.get(), capacity, streamSize);
        if (result != SZ_OK && result != SZ_ERROR_OUTPUT_EOF) return false;
    }
    if (streamSize != 0 && streamSize < n) {
        out.reserve(1 + streamSize);
        out.push_back(static_cast<char>(kFormCompressed));
        out.append(reinterpret_cast<const char*>(buffer.get()), streamSize);
    } else {
        out.reserve(1 + n);
        out.push_back(static_cast<char>(kFormStored));
        out.append(source);
    }
    return true;
}

struct zecLzmaStringReader::Decoder {
    enum class Stage { FORM, STORED, HEADER, DATA, DONE, FAILED };

    Decoder(uint64_t expected_, Sink sink_) : expected(expected_), sink(std::move(sink_)) {
        LzmaDec_Construct(&coder);
    }
    ~Decoder() {
        if (allocated) LzmaDec_Free(&coder, &g_lzmaAllocator);
    }

    bool write(const unsigned char* bytes, size_t count) {
        while (count > 0 && stage != Stage::DONE && stage != Stage::FAILED) {
            size_t used = count;
            switch (stage) {
            case Stage::FORM:
                used = 1;
                stage = bytes[0] == kFormStored ? Stage::STORED
                        : bytes[0] == kFormCompressed ? Stage::HEADER
                                                      : Stage::FAILED;
                break;
            case Stage::STORED:
                if (count > expected - produced || !hand(bytes, count)) stage = Stage::FAILED;
                produced += count;
                break;
            case Stage::HEADER:
                used = std::min(count, kStreamHeaderSize - headerFilled);
                std::memcpy(header + headerFilled, bytes, used);
                headerFilled += used;
                if (headerFilled == kStreamHeaderSize) startCoder();
                break;
            case Stage::DATA:
                used = decode(bytes, count);
                break;
            case Stage::DONE:
            case Stage::FAILED:
                break;
            }
            bytes += used;
            count -= used;
        }
        return stage != Stage::FAILED;
    }

    bool finish() {
        if (stage == Stage::STORED && produced == expected) stage = Stage::DONE;
        if (stage != Stage::DONE) stage = Stage::FAILED;
        return stage == Stage::DONE;
    }

private:
    void startCoder() {
        filtered = header[0] == 1;
        const uint64_t size = readLittleEndian64(header + 1 + LZMA_PROPS_SIZE);
        if (header[0] > 1 || size != expected || size > kLargestSize) {
            stage = Stage::FAILED;
            return;
        }
        // No match reaches further back than the bytes decoded before it.
        unsigned char props[LZMA_PROPS_SIZE];
        std::memcpy(props, header + 1, LZMA_PROPS_SIZE);
        const uint64_t needed = std::max<uint64_t>(size, 1);
        const uint32_t dictionary = static_cast<uint32_t>(
            std::min<uint64_t>({readLittleEndian32(props + 1), needed, kLargestReaderDictionary}));
        for (int i = 0; i < 4; ++i) props[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
        if (LzmaDec_Allocate(&coder, props, LZMA_PROPS_SIZE, &g_lzmaAllocator) != SZ_OK) {
            stage = Stage::FAILED;
            return;
        }
        allocated = true;
        LzmaDec_Init(&coder);
        piece.resize(kReaderPieceSize);
        stage = size == 0 ? Stage::DONE : Stage::DATA;
    }

    // Decodes from the input; the input bytes taken.
    size_t decode(const unsigned char* bytes, size_t count) {
        size_t taken = 0;
        while (stage == Stage::DATA) {
            SizeT out = static_cast<SizeT>(std::min<uint64_t>(piece.size(), expected - produced));
            SizeT in = count - taken;
            ELzmaStatus status;
            const SRes result =
                LzmaDec_DecodeToBuf(&coder, piece.data(), &out, bytes + taken, &in, LZMA_FINISH_ANY, &status);
            taken += in;
            produced += out;
            if (result != SZ_OK || (out != 0 && !hand(piece.data(), out))) {
                stage = Stage::FAILED;
            } else if (produced == expected) {
                stage = filtered && !hand(nullptr, 0) ? Stage::FAILED : Stage::DONE;
            } else if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
                stage = Stage::FAILED;
            } else if (in == 0 && out == 0) {
                break;  // more input is needed
            }
        }
        return taken;
    }

    // The plain bytes to the sink, through the branch converter when the stream
    // was filtered; no bytes mean the end.
    bool hand(const unsigned char* bytes, size_t count) {
        if (!filtered) return sink(reinterpret_cast<const char*>(bytes), count);
        size_t ready = pending.size();
        if (count != 0) {
            pending.insert(pending.end(), bytes, bytes + count);
            converter.run(pending.data(), pendingStart, pending.size());
            ready = static_cast<size_t>(std::min<uint64_t>(converter.next() - pendingStart, pending.size()));
        }
        if (ready == 0) return true;
        const bool taken = sink(reinterpret_cast<const char*>(pending.data()), ready);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(ready));
        pendingStart += ready;
        return taken;
    }

    uint64_t expected;
    Sink sink;
    Stage stage = Stage::FORM;
    unsigned char header[kStreamHeaderSize] = {};
    size_t headerFilled = 0;
    CLzmaDec coder;
    bool allocated = false;
    bool filtered = false;
    uint64_t produced = 0;
    std::vector<unsigned char> piece;
    X86BranchConverter converter{false};
    std::vector<unsigned char> pending;  // converted bytes not handed on yet
    uint64_t pendingStart = 0;           // the position of the first of them
};

zecLzmaStringReader::zecLzmaStringReader(uint64_t expectedSize, Sink sink)
    : m_decoder(std::make_unique<Decoder>(expectedSize, std::move(sink))) {}

zecLzmaStringReader::~zecLzmaStringReader() = default;

bool zecLzmaStringReader::write(const char* bytes, size_t count) {
    return m_decoder->write(reinterpret_cast<const unsigned char*>(bytes), count);
}

bool zecLzmaStringReader::finish() { return m_decoder->finish(); }

bool decompressStringLZMA(std::string_view input, std::string& out) {
    out.clear();
    if (input.empty()) return false;
    const auto form = static_cast<unsigned char>(input[0]);
    if (form == kFormStored) {
        out.assign(input.substr(1));
        return true;
    }
    if (form != kFormCompressed) return false;
    return decodeStream(reinterpret_cast<const unsigned char*>(input.data()) + 1, input.size() - 1, out);
}

}  // namespace ZE
