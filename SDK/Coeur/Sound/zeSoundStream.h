#pragma once
// Sound decoded outside the sound library (a video file's track) that a
// streamed source plays: 16-bit interleaved samples, mono or stereo.

namespace ZE {

class zecSoundStream {
public:
    virtual ~zecSoundStream() = default;
    virtual int frequency() const = 0;
    virtual int channels() const = 0;
    // Up to bytes of whole sample frames; the bytes read, 0 at the end, negative on failure.
    virtual int read(char* buffer, int bytes) = 0;
    virtual bool seek(double seconds) = 0;
    // Seconds of the next sample read.
    virtual double tell() const = 0;
};

}  // namespace ZE
