#pragma once
// The entry point of the video codecs module, libkelvra_videocodecs.so: it
// decodes media files and their sound tracks, encodes Windows Media and AVI video and converts camera pictures
// with FFmpeg. The platform layer loads it the first time a video is opened, so
// that FFmpeg, and the libraries it brings, stay out of the player's start.
// Both sides are built together: the interface is a set of abstract classes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Coeur/Platform/zePlatformMediaReader.h"
#include "Coeur/Platform/zePlatformPixelLayout.h"
#include "Coeur/Platform/zePlatformVideoWriter.h"

#define KELVRA_VIDEOCODECS_EXPORT __attribute__((visibility("default")))

namespace ZE {
namespace zePlatform {

// What the program lends the module: its log, which takes one finished line.
struct zesVideoCodecsHost {
    void (*logError)(const char* text);
};

// Where a media decoder reads: a URL with an optional demuxer, or served bytes.
struct zesMediaInput {
    std::string url;  // "file:PATH", a http/https address, or empty with source
    const char* demuxer = nullptr;  // "image2" for a numbered sequence, else found from the content
    int startNumber = -1;  // first number of a sequence; -1 finds it
    zecMediaByteSource* source = nullptr;  // served bytes, kept alive by the caller while the decoder lives
    std::string name;  // the file's name in the log

    // A file on disk (UTF-8 path), or a http/https address.
    static zesMediaInput file(const std::string& path) {
        zesMediaInput input;
        input.url = path.find("://") != std::string::npos ? path : "file:" + path;
        input.name = path;
        return input;
    }
    static zesMediaInput served(zecMediaByteSource* source, const std::string& name) {
        zesMediaInput input;
        input.source = source;
        input.name = name;
        return input;
    }
};

// One open media; zecMediaReader describes the calls.
class zeiMediaDecoder {
public:
    virtual ~zeiMediaDecoder() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double rate() const = 0;
    virtual int64_t frameCount() const = 0;
    virtual int64_t nextFrame() const = 0;
    virtual bool readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination) = 0;
    virtual bool rewind() = 0;
};

// The sound track of one open media; zecMediaSoundReader describes the calls.
class zeiSoundDecoder {
public:
    virtual ~zeiSoundDecoder() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    virtual int read(int16_t* samples, int frames) = 0;
    virtual bool seek(double seconds) = 0;
    virtual double position() const = 0;
};

// One video file being written; zecVideoWriter checks the frames first.
class zeiVideoEncoder {
public:
    virtual ~zeiVideoEncoder() = default;  // drops the file's end when finish was not called
    virtual int width() const = 0;
    virtual int height() const = 0;
    // One picture of the encoder's size at a time in milliseconds.
    virtual bool writeFrame(const uint8_t* pixels, zePixelLayout layout, int64_t milliseconds) = 0;
    virtual bool hasAudio() const = 0;
    // Interleaved 16-bit samples whose first one is at the time in milliseconds.
    virtual bool writeAudio(const int16_t* samples, int frames, int64_t milliseconds) = 0;
    // Flushes the encoder and writes the file's end.
    virtual bool finish() = 0;
};

// The pictures a camera delivers.
enum class zeCameraPicture : int {
    Unconvertible,
    Mjpeg,  // one JPEG per frame
    Yuyv422,
    Uyvy422,
    Bgr24,
    Rgb24,
    Bgrx32,  // bytes B, G, R, unused
    Rgb565,
    Rgb555,
    Yuv420p,
    Nv12,
    Gray8,
};

// Converts the delivered buffers of one camera into the layout asked for.
class zeiCameraDecoder {
public:
    virtual ~zeiCameraDecoder() = default;
    // rowStep bytes per destination row (planar layouts: packed planes);
    // false when the buffer is short or damaged.
    virtual bool convert(const uint8_t* bytes, size_t count, uint8_t* destination, size_t rowStep) = 0;
};

class zeiVideoCodecs {
public:
    // Null when the media cannot be read (logged).
    virtual std::unique_ptr<zeiMediaDecoder> openMedia(const zesMediaInput& input) const = 0;
    // Null when the media has no sound track (not logged) or it cannot be read (logged).
    virtual std::unique_ptr<zeiSoundDecoder> openSound(const zesMediaInput& input) const = 0;
    // Creates the file in the settings' form and writes its header; null when it cannot (logged).
    virtual std::unique_ptr<zeiVideoEncoder> createVideoFile(const std::string& path,
                                                             const zesVideoWriterSettings& settings) const = 0;
    // The device's pictures of width x height, rows stride bytes apart (planar
    // pictures: the first plane's; I420's chroma rows are half as long, NV12's
    // as long); null when no decoder can be made for them or a plane's rows
    // are narrower than the picture.
    virtual std::unique_ptr<zeiCameraDecoder> createCameraDecoder(zeCameraPicture picture, int width, int height,
                                                                  int stride, zePixelLayout layout) const = 0;

protected:
    ~zeiVideoCodecs() = default;
};

constexpr const char* kVideoCodecsModuleFile = "libkelvra_videocodecs.so";
constexpr const char* kVideoCodecsSymbol = "kelvraVideoCodecs";

}  // namespace zePlatform
}  // namespace ZE

extern "C" {

// The module's codecs, logging through the host; the same object on every call.
KELVRA_VIDEOCODECS_EXPORT const ZE::zePlatform::zeiVideoCodecs* kelvraVideoCodecs(
    const ZE::zePlatform::zesVideoCodecsHost* host);

}  // extern "C"
