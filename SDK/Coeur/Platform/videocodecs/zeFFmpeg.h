#pragma once
// What the video codecs module's decoders and encoder share of FFmpeg: the
// pixel layouts as FFmpeg formats, error texts, the host's log, and one
// picture converter.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <string>

#include "Coeur/Platform/videocodecs/zeVideoCodecsModule.h"
#include "Coeur/Platform/zePlatformPixelLayout.h"

struct AVFrame;
struct SwsContext;

namespace ZE {
namespace zePlatform {

AVPixelFormat ffmpegPixelFormat(zePixelLayout layout);
// AV_PIX_FMT_NONE for compressed and unconvertible pictures.
AVPixelFormat ffmpegPixelFormat(zeCameraPicture picture);

// Hands one formatted line to the host's log (set when the module is first asked for).
void setHost(const zesVideoCodecsHost& host);
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// FFmpeg's text of an error code.
std::string ffmpegErrorText(int error);

// The protocols a file name may reach; "concat:", "pipe:", "subfile:" and the
// like stay closed to names that come from scenarios.
extern const char kProtocolWhitelist[];

// Lowers FFmpeg's own console output to its errors, once per process.
void quietFFmpegLog();

// Converts pictures of any FFmpeg format and size into a layout at a size,
// scaling when the sizes differ. The conversion context is kept between calls
// with the same formats and sizes.
class zecPictureConverter {
public:
    zecPictureConverter() = default;
    ~zecPictureConverter();
    zecPictureConverter(const zecPictureConverter&) = delete;
    zecPictureConverter& operator=(const zecPictureConverter&) = delete;

    // From a decoded frame into memory of rows rowStep bytes apart (0: packed;
    // planar layouts are always packed).
    bool convert(const AVFrame& source, zePixelLayout layout, int width, int height, uint8_t* destination,
                 size_t rowStep = 0);
    // From packed memory into a frame whose format, width, height and planes are set.
    bool convertInto(const uint8_t* source, zePixelLayout layout, int width, int height, AVFrame& destination);

private:
    bool scale(const uint8_t* const sourcePlanes[], const int sourceStrides[], AVPixelFormat sourceFormat,
               int sourceWidth, int sourceHeight, uint8_t* const destinationPlanes[], const int destinationStrides[],
               AVPixelFormat destinationFormat, int destinationWidth, int destinationHeight);

    SwsContext* m_context = nullptr;
};

}  // namespace zePlatform
}  // namespace ZE
