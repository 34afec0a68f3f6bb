#include "src/moxResourceCheck.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "Coeur/Base/zeString.h"

namespace MOX {

namespace {

// The declared size of an image and the fewest bytes its file can code it in.
struct DeclaredImage {
    int64_t width = 0;
    int64_t height = 0;
    uint64_t leastBytes = 0;
    size_t brokenChunkAt = 0;  // the offset of a chunk that runs past the end of the file, or 0
};

uint32_t bigEndian32(const unsigned char* at) {
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

uint16_t bigEndian16(const unsigned char* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

uint32_t littleEndian32(const unsigned char* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

uint16_t littleEndian16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

bool startsWith(const unsigned char* data, size_t size, const char* signature, size_t length) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

uint64_t ceilDivide(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Deflate codes at most 258 bytes in 2 bits: the rows (a filter byte each)
// take at least 1/1032 of their size. The decoder reserves what a chunk
// declares before it reads it.
bool declaredPng(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 26 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    const int depth = data[24];
    int channels = 0;
    switch (data[25]) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return false;
    }
    image.width = bigEndian32(data + 16);
    image.height = bigEndian32(data + 20);
    const uint64_t rowBytes = 1 + ceilDivide(uint64_t(image.width) * channels * depth, 8);
    image.leastBytes = uint64_t(image.height) * rowBytes / 1032;
    // Each chunk: its length, its type, its data and its checksum.
    for (size_t at = 8; at + 8 <= size;) {
        const uint64_t length = bigEndian32(data + at);
        if (length + 12 > size - at) {
            image.brokenChunkAt = at;
            break;
        }
        at += static_cast<size_t>(length) + 12;
    }
    return true;
}

// The frame header of a Huffman-coded JPEG: every 8x8 block of its
// full-resolution component takes at least one bit.
bool declaredJpeg(const unsigned char* data, size_t size, DeclaredImage& image) {
    size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned char marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;  // a fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // pixels before a frame header
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;  // a marker without a segment
            continue;
        }
        const size_t length = bigEndian16(data + at + 2);
        const bool huffmanFrame = marker >= 0xC0 && marker <= 0xC7 && marker != 0xC4;
        if (huffmanFrame) {
            if (at + 9 > size) return false;
            image.height = bigEndian16(data + at + 5);
            image.width = bigEndian16(data + at + 7);
            image.leastBytes = ceilDivide(uint64_t(image.width), 8) * ceilDivide(uint64_t(image.height), 8) / 8;
            return true;
        }
        at += 2 + length;
    }
    return false;
}

// Uncompressed BMP rows are stored whole, from the pixel offset on.
bool declaredBmp(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 26) return false;
    const uint32_t pixelOffset = littleEndian32(data + 10);
    const uint32_t headerSize = littleEndian32(data + 14);
    int bitsPerPixel = 0;
    uint32_t compression = 0;
    if (headerSize == 12) {
        image.width = littleEndian16(data + 18);
        image.height = littleEndian16(data + 20);
        bitsPerPixel = littleEndian16(data + 24);
    } else {
        if (size < 34) return false;
        image.width = static_cast<int32_t>(littleEndian32(data + 18));
        image.height = static_cast<int32_t>(littleEndian32(data + 22));
        bitsPerPixel = littleEndian16(data + 28);
        compression = littleEndian32(data + 30);
    }
    if (image.height < 0) image.height = -image.height;  // stored top-down
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (uncompressed && image.width > 0 && bitsPerPixel > 0) {
        const uint64_t rowBytes = ceilDivide(uint64_t(image.width) * bitsPerPixel, 32) * 4;
        image.leastBytes = pixelOffset + rowBytes * uint64_t(image.height);
    }
    return true;
}

// A DDS surface: the header (with the extended one of "DX10" files), then
// the first level of the first face, of each depth slice of a volume.
bool declaredDds(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 128 || littleEndian32(data + 4) != 124) return false;
    const uint32_t flags = littleEndian32(data + 8);
    image.height = littleEndian32(data + 12);
    image.width = littleEndian32(data + 16);
    const uint64_t depth = (flags & 0x800000u) != 0 ? littleEndian32(data + 24) : 1;
    const uint32_t formatFlags = littleEndian32(data + 80);
    const bool compressed = (formatFlags & 0x4u) != 0;
    const bool extended = compressed && std::memcmp(data + 84, "DX10", 4) == 0;
    uint64_t levelBytes = 0;
    if (!compressed) {
        levelBytes = ceilDivide(uint64_t(image.width) * littleEndian32(data + 88), 8) * uint64_t(image.height);
    } else if (!extended) {
        // The block formats: 4x4 pixels in 8 bytes (DXT1, ATI1) or 16 (the others).
        const bool eightBytes = std::memcmp(data + 84, "DXT1", 4) == 0 || std::memcmp(data + 84, "ATI1", 4) == 0;
        const bool block =
            eightBytes || std::memcmp(data + 84, "DXT", 3) == 0 || std::memcmp(data + 84, "ATI2", 4) == 0;
        if (block)
            levelBytes = ceilDivide(uint64_t(image.width), 4) * ceilDivide(uint64_t(image.height), 4) *
                         (eightBytes ? 8 : 16);
    }
    image.leastBytes = (extended ? 148 : 128) + levelBytes * (depth == 0 ? 1 : depth);
    return true;
}

// The ETC images of PKM and KTX files (ETC1, ETC2, EAC) take at least 8 bytes
// for each block of 4x4 pixels.
uint64_t leastBlockBytes(int64_t width, int64_t height) {
    return ceilDivide(uint64_t(width), 4) * ceilDivide(uint64_t(height), 4) * 8;
}

// PKM: the padded size (a multiple of 4), then the size of the picture.
bool declaredPkm(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 16) return false;
    const int64_t paddedWidth = bigEndian16(data + 8), paddedHeight = bigEndian16(data + 10);
    image.width = bigEndian16(data + 12);
    image.height = bigEndian16(data + 14);
    if (paddedWidth > image.width) image.width = paddedWidth;
    if (paddedHeight > image.height) image.height = paddedHeight;
    image.leastBytes = 16 + leastBlockBytes(image.width, image.height);
    return true;
}

// KTX: its fields in the byte order its endianness field tells, the key and
// value data, then the first level (its size first).
bool declaredKtx(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 64) return false;
    const bool little = littleEndian32(data + 12) == 0x04030201u;
    auto field = [data, little](size_t at) { return little ? littleEndian32(data + at) : bigEndian32(data + at); };
    image.width = field(36);
    image.height = field(40) == 0 ? 1 : field(40);  // one-dimensional
    image.leastBytes = 64 + uint64_t(field(60)) + 4 + leastBlockBytes(image.width, image.height);
    return true;
}

// ASTC: the block size in pixels, the image size, then 16 bytes for each block.
bool declaredAstc(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 16) return false;
    // Three bytes each, lowest first.
    auto dimension = [data](size_t at) {
        return int64_t(data[at]) | int64_t(data[at + 1]) << 8 | int64_t(data[at + 2]) << 16;
    };
    image.width = dimension(7);
    image.height = dimension(10);
    const int64_t depth = dimension(13);
    if (data[4] == 0 || data[5] == 0 || data[6] == 0) {
        image.width = image.height = 0;  // no block size
        return true;
    }
    image.leastBytes = 16 + ceilDivide(uint64_t(image.width), data[4]) * ceilDivide(uint64_t(image.height), data[5]) *
                                ceilDivide(uint64_t(depth), data[6]) * 16;
    return true;
}

// GIF: the screen size. LZW codes take at least 3 bits and stand for at most
// 4096 pixels: at least a byte for 16384 pixels.
bool declaredGif(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 10) return false;
    image.width = littleEndian16(data + 6);
    image.height = littleEndian16(data + 8);
    image.leastBytes = 13 + uint64_t(image.width) * uint64_t(image.height) / 16384;
    return true;
}

// PSD: the header, three sections led by their lengths, the compression, then
// each row of each channel, raw or run-length coded (a table of the rows'
// lengths, runs of at most 128 bytes in 2).
bool declaredPsd(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 26) return false;
    const uint64_t channels = bigEndian16(data + 12);
    image.height = bigEndian32(data + 14);
    image.width = bigEndian32(data + 18);
    const uint64_t rowBytes = ceilDivide(uint64_t(image.width) * bigEndian16(data + 22), 8);
    uint64_t at = 26;
    for (int section = 0; section < 3 && at + 4 <= size; ++section) at += 4 + uint64_t(bigEndian32(data + at));
    image.leastBytes = at + 2;
    if (at + 2 > size) return true;
    const uint64_t rows = channels * uint64_t(image.height);
    switch (bigEndian16(data + at)) {
        case 0: image.leastBytes += rows * rowBytes; break;
        case 1: image.leastBytes += rows * (2 + 2 * ceilDivide(rowBytes, 128)); break;
        default: break;
    }
    return true;
}

// A number of a text header: digits after blanks and comment lines.
bool readHeaderNumber(const unsigned char* data, size_t size, size_t& at, int64_t& number) {
    while (at < size && (std::isspace(data[at]) || data[at] == '#')) {
        if (data[at] == '#')
            while (at < size && data[at] != '\n') ++at;
        else
            ++at;
    }
    const size_t start = at;
    number = 0;
    while (at < size && at - start < 10 && std::isdigit(data[at])) number = number * 10 + (data[at++] - '0');
    return at > start;
}

// Binary PGM and PPM: the size and the largest value, one blank, then the
// samples (two bytes above 255).
bool declaredPnm(const unsigned char* data, size_t size, DeclaredImage& image) {
    size_t at = 2;
    int64_t largest = 0;
    if (!readHeaderNumber(data, size, at, image.width) || !readHeaderNumber(data, size, at, image.height) ||
        !readHeaderNumber(data, size, at, largest))
        return false;
    const uint64_t channels = data[1] == '6' ? 3 : 1;
    image.leastBytes = at + 1 + uint64_t(image.width) * uint64_t(image.height) * channels * (largest > 255 ? 2 : 1);
    return true;
}

// Radiance HDR: header lines up to a blank one, the line "-Y height +X width",
// then each row flat (4 bytes a pixel) or run-length coded (a 4-byte start and
// runs of at most 127 pixels in 2 bytes for each of the 4 channels).
bool declaredHdr(const unsigned char* data, size_t size, DeclaredImage& image) {
    const unsigned char* blank = nullptr;
    for (size_t at = 0; at + 1 < size && blank == nullptr; ++at)
        if (data[at] == '\n' && data[at + 1] == '\n') blank = data + at + 2;
    if (blank == nullptr) return false;
    size_t at = static_cast<size_t>(blank - data);
    if (!startsWith(blank, size - at, "-Y ", 3)) return false;
    at += 3;
    if (!readHeaderNumber(data, size, at, image.height) || !startsWith(data + at, size - at, " +X ", 4)) return false;
    at += 4;
    if (!readHeaderNumber(data, size, at, image.width)) return false;
    const bool coded = image.width >= 8 && image.width < 32768;
    const uint64_t rowBytes = coded ? 4 + 8 * ceilDivide(uint64_t(image.width), 127) : 4 * uint64_t(image.width);
    image.leastBytes = at + 1 + rowBytes * uint64_t(image.height);
    return true;
}

// TGA has no signature: a header the decoder would take (colour-map, image
// type and pixel size it reads), then the identifier, the colour map and the
// pixels, raw or in packets of at most 128 pixels after a count byte.
bool declaredTga(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (size < 18) return false;
    const int mapType = data[1], imageType = data[2], bitsPerPixel = data[16];
    const bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                           imageType == 10 || imageType == 11;
    const bool mapped = imageType == 1 || imageType == 9;
    const bool knownDepth =
        bitsPerPixel == 8 || bitsPerPixel == 15 || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (mapType > 1 || !knownType || (mapType == 1) != mapped || !knownDepth) return false;
    image.width = littleEndian16(data + 12);
    image.height = littleEndian16(data + 14);
    const uint64_t mapBytes = mapType == 1 ? uint64_t(littleEndian16(data + 5)) * ceilDivide(data[7], 8) : 0;
    const uint64_t pixelBytes = ceilDivide(uint64_t(bitsPerPixel), 8);
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    image.leastBytes = 18 + uint64_t(data[0]) + mapBytes +
                       (imageType < 9 ? pixels * pixelBytes : ceilDivide(pixels, 128) * (1 + pixelBytes));
    return true;
}

bool declaredImage(const unsigned char* data, size_t size, DeclaredImage& image) {
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return declaredPng(data, size, image);
    if (startsWith(data, size, "\xFF\xD8", 2)) return declaredJpeg(data, size, image);
    if (startsWith(data, size, "BM", 2)) return declaredBmp(data, size, image);
    if (startsWith(data, size, "DDS ", 4)) return declaredDds(data, size, image);
    if (startsWith(data, size, "PKM ", 4)) return declaredPkm(data, size, image);
    if (startsWith(data, size, "\xABKTX 11\xBB\r\n\x1A\n", 12)) return declaredKtx(data, size, image);
    if (startsWith(data, size, "\x13\xAB\xA1\x5C", 4)) return declaredAstc(data, size, image);
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6))
        return declaredGif(data, size, image);
    if (startsWith(data, size, "8BPS", 4)) return declaredPsd(data, size, image);
    if (startsWith(data, size, "P5", 2) || startsWith(data, size, "P6", 2)) return declaredPnm(data, size, image);
    if (startsWith(data, size, "#?RADIANCE\n", 11) || startsWith(data, size, "#?RGBE\n", 7))
        return declaredHdr(data, size, image);
    return declaredTga(data, size, image);
}

std::string imageFault(const DeclaredImage& image, size_t size) {
    std::string fault;
    if (image.width <= 0 || image.height <= 0) {
        ZE::formatString(fault, "the image declares %lldx%lld pixels", static_cast<long long>(image.width),
                         static_cast<long long>(image.height));
    } else if (image.width > MOX_MAX_IMAGE_SIDE || image.height > MOX_MAX_IMAGE_SIDE) {
        ZE::formatString(fault, "the image declares %lldx%lld pixels, more than %u on a side",
                         static_cast<long long>(image.width), static_cast<long long>(image.height),
                         MOX_MAX_IMAGE_SIDE);
    } else if (image.brokenChunkAt != 0) {
        ZE::formatString(fault, "the chunk of the image at byte %zu runs past the end of the file",
                         image.brokenChunkAt);
    } else if (image.leastBytes > size) {
        ZE::formatString(fault, "the image declares %lldx%lld pixels, more than its %zu bytes can hold",
                         static_cast<long long>(image.width), static_cast<long long>(image.height), size);
    }
    return fault;
}

// Reads the chunks of an Ogre mesh: an id (16 bits) and a length (32 bits,
// the 6 bytes of both included), in the file's byte order.
class MeshReader {
public:
    MeshReader(const unsigned char* data, bool little) : m_data(data), m_little(little) {}

    bool read16(size_t& at, size_t end, uint32_t& value) const {
        if (at + 2 > end) return false;
        value = m_little ? littleEndian16(m_data + at) : bigEndian16(m_data + at);
        at += 2;
        return true;
    }
    bool read32(size_t& at, size_t end, uint32_t& value) const {
        if (at + 4 > end) return false;
        value = m_little ? littleEndian32(m_data + at) : bigEndian32(m_data + at);
        at += 4;
        return true;
    }
    // The chunk at `at`, which must end by `end`; `at` moves past its header.
    bool chunk(size_t& at, size_t end, uint32_t& id, size_t& chunkEnd, std::string& fault) const {
        uint32_t length = 0;
        const size_t start = at;
        if (!read16(at, end, id) || !read32(at, end, length) || length < 6 || length > end - start) {
            ZE::formatString(fault, "a chunk of the mesh at byte %zu runs past its end", start);
            return false;
        }
        chunkEnd = start + length;
        return true;
    }
    const unsigned char* data() const { return m_data; }

private:
    const unsigned char* m_data;
    bool m_little;
};

const uint32_t kMeshChunk = 0x3000;
const uint32_t kSubMeshChunk = 0x4000;
const uint32_t kGeometryChunk = 0x5000;
const uint32_t kVertexBufferChunk = 0x5200;
const uint32_t kVertexBufferDataChunk = 0x5210;

// A geometry chunk's body: its vertex count, and each vertex buffer holds that many vertices.
bool readGeometry(const MeshReader& reader, size_t at, size_t end, uint32_t& vertexCount, std::string& fault) {
    if (!reader.read32(at, end, vertexCount)) {
        fault = "a geometry of the mesh is cut short";
        return false;
    }
    while (at < end) {
        uint32_t id = 0;
        size_t chunkEnd = 0;
        if (!reader.chunk(at, end, id, chunkEnd, fault)) return false;
        if (id == kVertexBufferChunk) {
            uint32_t bindIndex = 0, vertexSize = 0, dataId = 0;
            size_t dataEnd = 0;
            if (!reader.read16(at, chunkEnd, bindIndex) || !reader.read16(at, chunkEnd, vertexSize) ||
                !reader.chunk(at, chunkEnd, dataId, dataEnd, fault) || dataId != kVertexBufferDataChunk) {
                if (fault.empty()) fault = "a vertex buffer of the mesh has no data";
                return false;
            }
            if (uint64_t(vertexCount) * vertexSize > dataEnd - at) {
                ZE::formatString(fault, "the mesh declares %u vertices of %u bytes, its buffer holds %zu bytes",
                                 vertexCount, vertexSize, dataEnd - at);
                return false;
            }
        }
        at = chunkEnd;
    }
    return true;
}

// A submesh chunk's body: its material line, whether it uses the shared
// vertices, its indices and, when it has its own, its geometry. Hands out
// the largest index (-1 without indices) and its own vertex count.
bool readSubMesh(const MeshReader& reader, size_t at, size_t end, bool& shared, int64_t& largestIndex,
                 uint32_t& vertexCount, std::string& fault) {
    const unsigned char* line = static_cast<const unsigned char*>(std::memchr(reader.data() + at, '\n', end - at));
    size_t cursor = line == nullptr ? end : static_cast<size_t>(line - reader.data()) + 1;
    // The shared-vertices flag, the index count and the 32-bit flag.
    if (end - cursor < 6) {
        fault = "a submesh of the mesh is cut short";
        return false;
    }
    shared = reader.data()[cursor++] != 0;
    uint32_t indexCount = 0;
    reader.read32(cursor, end, indexCount);
    const size_t indexSize = reader.data()[cursor++] != 0 ? 4 : 2;
    if (uint64_t(indexCount) * indexSize > end - cursor) {
        ZE::formatString(fault, "a submesh of the mesh declares %u indices, more than it holds", indexCount);
        return false;
    }
    largestIndex = -1;
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint32_t index = 0;
        if (indexSize == 4) reader.read32(cursor, end, index);
        else reader.read16(cursor, end, index);
        if (int64_t(index) > largestIndex) largestIndex = index;
    }
    if (shared) return true;
    uint32_t id = 0;
    size_t geometryEnd = 0;
    if (!reader.chunk(cursor, end, id, geometryEnd, fault)) return false;
    if (id != kGeometryChunk) {
        fault = "a submesh of the mesh has no geometry";
        return false;
    }
    return readGeometry(reader, cursor, geometryEnd, vertexCount, fault);
}

std::string indexFault(int64_t largestIndex, uint32_t vertexCount) {
    std::string fault;
    if (largestIndex >= int64_t(vertexCount))
        ZE::formatString(fault, "an index of the mesh names vertex %lld of %u", static_cast<long long>(largestIndex),
                         vertexCount);
    return fault;
}

// The mesh chunk, which covers the rest of the file, and in it the geometry and
// submesh chunks (other chunks are skipped): every vertex buffer holds its
// vertices and every index names one of them. Only the layout of the format
// version Ogre writes now is walked; older versions are left to Ogre.
std::string meshFault(const unsigned char* data, size_t size) {
    const bool little = startsWith(data, size, "\x00\x10[MeshSerializer_", 18);
    if (!little && !startsWith(data, size, "\x10\x00[MeshSerializer_", 18)) return std::string();
    const unsigned char* line = static_cast<const unsigned char*>(std::memchr(data + 2, '\n', size - 2));
    if (line == nullptr) return "the mesh's header is cut short";
    const MeshReader reader(data, little);
    size_t at = static_cast<size_t>(line - data) + 1;
    const bool current = std::string(reinterpret_cast<const char*>(data) + 2, at - 3) == "[MeshSerializer_v1.100]";
    if (!current) return std::string();
    uint32_t id = 0;
    size_t meshEnd = 0;
    std::string fault;
    if (!reader.chunk(at, size, id, meshEnd, fault)) return fault;
    if (id != kMeshChunk) return std::string();
    ++at;  // whether the mesh is skeletally animated
    uint32_t sharedVertices = 0;
    int64_t largestShared = -1;
    while (at < meshEnd) {
        size_t chunkEnd = 0;
        if (!reader.chunk(at, meshEnd, id, chunkEnd, fault)) return fault;
        if (id == kGeometryChunk && !readGeometry(reader, at, chunkEnd, sharedVertices, fault)) return fault;
        if (id == kSubMeshChunk) {
            bool shared = false;
            int64_t largest = -1;
            uint32_t vertices = 0;
            if (!readSubMesh(reader, at, chunkEnd, shared, largest, vertices, fault)) return fault;
            if (shared && largest > largestShared) largestShared = largest;
            if (!shared && !(fault = indexFault(largest, vertices)).empty()) return fault;
        }
        at = chunkEnd;
    }
    return indexFault(largestShared, sharedVertices);
}

}  // namespace

std::string resourceFault(moxeResourceKind kind, const unsigned char* data, size_t size) {
    if (kind == MOX_RESOURCE_MESH) return meshFault(data, size);
    DeclaredImage image;
    return declaredImage(data, size, image) ? imageFault(image, size) : std::string();
}

}  // namespace MOX
