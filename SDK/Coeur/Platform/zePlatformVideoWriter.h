#pragma once
// Writes a video file: Windows Media (the ASF container with the wmv2 codec,
// and a WMA (wmav2) sound track when the settings give an audio format), or
// AVI with Motion JPEG pictures and no sound.
// Frames come as packed pixels, top row first, with their time in 100 ns units
// from the start of the recording; each must come after the one before. Sound
// comes as 16-bit samples with the time of their first one: a gap before it is
// silence, what overlaps the sound already written is dropped.
// Failures are logged with the file's name and answered false.

#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformPixelLayout.h"

namespace ZE {
namespace zePlatform {

enum class zeVideoFileForm { AsfWmv, AviMjpeg };

struct zesVideoWriterSettings {
    int width = 0;  // encoded picture size (even numbers; odd ones are cut by one)
    int height = 0;
    double rate = 25.0;  // nominal frames per second
    int64_t bitRate = 384000;  // bits per second
    int audioRate = 0;  // samples per second of the sound track; 0: no sound
    int audioChannels = 0;  // 1 or 2
    zeVideoFileForm form = zeVideoFileForm::AsfWmv;  // AVI ignores the bit rate: pictures have a fixed quality
};

class zeiVideoEncoder;

class zecVideoWriter {
public:
    zecVideoWriter();
    ~zecVideoWriter();  // closes
    zecVideoWriter(const zecVideoWriter&) = delete;
    zecVideoWriter& operator=(const zecVideoWriter&) = delete;

    // Creates (or empties) the file (UTF-8 path) and writes its header.
    bool open(const std::string& path, const zesVideoWriterSettings& settings);
    bool isOpen() const;
    int width() const;
    int height() const;

    // Encodes one picture of the writer's size. A picture of another size, or a
    // time not after the previous frame's (at the container's millisecond
    // precision), is refused.
    bool writeFrame(const uint8_t* pixels, zePixelLayout layout, int width, int height, int64_t time100ns);
    bool hasAudio() const;
    // Interleaved samples of the track's channels; refused without a sound track.
    bool writeAudio(const int16_t* samples, int frames, int64_t time100ns);
    // Flushes the encoder and finishes the file; false when it could not be
    // finished. The writer is closed in any case.
    bool close();

private:
    std::unique_ptr<zeiVideoEncoder> m_encoder;
    std::string m_path;
    int64_t m_lastStamp = 0;  // milliseconds of the last frame written
    bool m_hasFrame = false;
};

}  // namespace zePlatform
}  // namespace ZE
