#pragma once
// Reads the sound track of a media file: its samples decoded, as 16-bit
// interleaved samples at the track's own rate, mono, or stereo for a track of
// two channels or more (mixed down). A file without a sound track is not an
// error: open answers false and logs nothing. Other failures are logged with
// the file's name.

#include <cstdint>
#include <memory>
#include <string>

namespace ZE {
namespace zePlatform {

class zecMediaByteSource;
class zeiSoundDecoder;
struct zesMediaInput;

class zecMediaSoundReader {
public:
    zecMediaSoundReader();
    ~zecMediaSoundReader();
    zecMediaSoundReader(const zecMediaSoundReader&) = delete;
    zecMediaSoundReader& operator=(const zecMediaSoundReader&) = delete;

    // A file on disk (UTF-8 path), or a http/https address; no other protocol.
    bool openFile(const std::string& path);
    // Bytes the caller serves (a file of an archive); the reader keeps the source.
    bool openStream(std::unique_ptr<zecMediaByteSource> source, const std::string& name);
    bool isOpen() const;
    int rate() const;
    int channels() const;
    // Up to frames frames of samples; the count read, 0 at the end, ZE_FAILED on failure.
    int read(int16_t* samples, int frames);
    // The next sample read is the one at that time (from the track's start).
    bool seek(double seconds);
    // Seconds of the next sample read.
    double position() const;

private:
    bool open(const zesMediaInput& input, std::unique_ptr<zecMediaByteSource> source);

    std::unique_ptr<zecMediaByteSource> m_source;  // declared before the decoder that reads it
    std::unique_ptr<zeiSoundDecoder> m_decoder;
};

}  // namespace zePlatform
}  // namespace ZE
