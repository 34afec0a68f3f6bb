#pragma once
// Reads the pictures of a video file, of a numbered image sequence, or of bytes
// that the caller serves (through zecMediaByteSource), and decodes them one by
// one or at a frame number, converted to a pixel layout, top row first.
//
// Frames are numbered from 0 in presentation order. Seeking to a frame decodes
// from the key frame before it, so the picture is the exact frame asked for.
// Every failure is logged with the file's name and answered false.

#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformPixelLayout.h"

namespace ZE {
namespace zePlatform {

struct zesMediaInput;
class zeiMediaDecoder;

// Bytes served to the reader, from wherever the caller keeps them.
class zecMediaByteSource {
public:
    virtual ~zecMediaByteSource() = default;
    // Copies up to size bytes; the count copied, 0 at the end, negative on failure.
    virtual int read(uint8_t* buffer, int size) = 0;
    // Moves to offset from SEEK_SET, SEEK_CUR or SEEK_END; the new position, or -1.
    virtual int64_t seek(int64_t offset, int whence) = 0;
    // The whole size in bytes, or -1 when unknown.
    virtual int64_t size() = 0;
};

// The bytes of a whole file held in memory; sources over the same bytes (a
// video and its sound track) read at positions of their own.
class zecMemoryByteSource : public zecMediaByteSource {
public:
    explicit zecMemoryByteSource(std::string bytes)
        : m_bytes(std::make_shared<const std::string>(std::move(bytes))) {}
    explicit zecMemoryByteSource(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
    int read(uint8_t* buffer, int size) override;
    int64_t seek(int64_t offset, int whence) override;
    int64_t size() override { return static_cast<int64_t>(m_bytes->size()); }

private:
    std::shared_ptr<const std::string> m_bytes;
    size_t m_position = 0;
};

class zecMediaReader {
public:
    zecMediaReader();
    ~zecMediaReader();
    zecMediaReader(const zecMediaReader&) = delete;
    zecMediaReader& operator=(const zecMediaReader&) = delete;

    // A file on disk (UTF-8 path), or a http/https address; no other protocol.
    bool openFile(const std::string& path);
    // A numbered image sequence such as "frames/frame_%04d.png"; startNumber -1
    // finds the first number present.
    bool openSequence(const std::string& pattern, int startNumber = -1);
    // Bytes served by the source (owned by the reader); the name is for the log.
    bool openStream(std::unique_ptr<zecMediaByteSource> source, const std::string& name);
    void close();
    bool isOpen() const;

    int width() const;
    int height() const;
    // Nominal frames per second (0 when the file does not say).
    double rate() const;
    // Exact number of frames: the container's count, else counted at open.
    int64_t frameCount() const;
    // The number of the frame readNextFrame gives.
    int64_t nextFrame() const;

    // Decodes the next frame into destination (pixelLayoutFrameBytes of the
    // layout at width() x height()). False at the end or on failure.
    bool readNextFrame(zePixelLayout layout, uint8_t* destination);
    // The frame of that number; false outside 0 .. frameCount() - 1.
    bool readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination);
    // The next frame read is frame 0 again.
    bool rewind();

private:
    bool open(const zesMediaInput& input, std::unique_ptr<zecMediaByteSource> source);

    std::unique_ptr<zecMediaByteSource> m_source;
    std::unique_ptr<zeiMediaDecoder> m_decoder;  // destroyed before the source it reads
};

}  // namespace zePlatform
}  // namespace ZE
