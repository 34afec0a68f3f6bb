/*
 * Gives the codecs their common ground with FFmpeg: format translation, error reporting and
 * picture conversion. Both public conversions describe the packed side as planes and strides, take
 * the other side from an AVFrame, and meet in scale, which runs libswscale. Each converter keeps
 * one scaling context from call to call, so it must not be used by two threads at once. The host's
 * log callback is shared by the whole module and has to be set before logError can print anything.
 */
#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ZE {
namespace zePlatform {

AVPixelFormat ffmpegPixelFormat(zePixelLayout layout) {
    switch (layout) {
        case zePixelLayout::Gray8: return AV_PIX_FMT_GRAY8;
        case zePixelLayout::Rgb24: return AV_PIX_FMT_RGB24;
        case zePixelLayout::Bgr24: return AV_PIX_FMT_BGR24;
        case zePixelLayout::Rgba32: return AV_PIX_FMT_RGBA;
        case zePixelLayout::Bgra32: return AV_PIX_FMT_BGRA;
        case zePixelLayout::Argb32: return AV_PIX_FMT_ARGB;
        case zePixelLayout::Abgr32: return AV_PIX_FMT_ABGR;
        // The 16-bit layouts name the little-endian formats outright, so their byte order does not
        // follow the machine's.
        case zePixelLayout::Rgb565: return AV_PIX_FMT_RGB565LE;
        case zePixelLayout::Bgr565: return AV_PIX_FMT_BGR565LE;
        case zePixelLayout::Rgb555: return AV_PIX_FMT_RGB555LE;
        case zePixelLayout::Bgr555: return AV_PIX_FMT_BGR555LE;
        case zePixelLayout::Yuyv422: return AV_PIX_FMT_YUYV422;
        case zePixelLayout::Uyvy422: return AV_PIX_FMT_UYVY422;
        case zePixelLayout::Yuv420p: return AV_PIX_FMT_YUV420P;
        case zePixelLayout::Nv12: return AV_PIX_FMT_NV12;
    }
    return AV_PIX_FMT_NONE;
}

AVPixelFormat ffmpegPixelFormat(zeCameraPicture picture) {
    switch (picture) {
        // Two different cases share AV_PIX_FMT_NONE, so a caller that can decode JPEG must look at
        // the picture kind as well, as createFFmpegCameraDecoder does.
        case zeCameraPicture::Unconvertible:
        case zeCameraPicture::Mjpeg: return AV_PIX_FMT_NONE;
        case zeCameraPicture::Yuyv422: return AV_PIX_FMT_YUYV422;
        case zeCameraPicture::Uyvy422: return AV_PIX_FMT_UYVY422;
        case zeCameraPicture::Bgr24: return AV_PIX_FMT_BGR24;
        case zeCameraPicture::Rgb24: return AV_PIX_FMT_RGB24;
        // BGR0 treats the fourth byte as padding, where BGRA would read it as alpha.
        case zeCameraPicture::Bgrx32: return AV_PIX_FMT_BGR0;
        case zeCameraPicture::Rgb565: return AV_PIX_FMT_RGB565LE;
        case zeCameraPicture::Rgb555: return AV_PIX_FMT_RGB555LE;
        case zeCameraPicture::Yuv420p: return AV_PIX_FMT_YUV420P;
        case zeCameraPicture::Nv12: return AV_PIX_FMT_NV12;
        case zeCameraPicture::Gray8: return AV_PIX_FMT_GRAY8;
    }
    return AV_PIX_FMT_NONE;
}

namespace {
// Until setHost fills this in, the callback is null and logError drops its lines.
zesVideoCodecsHost g_host = {nullptr};
}  // namespace

void setHost(const zesVideoCodecsHost& host) { g_host = host; }

void logError(const char* format, ...) {
    if (g_host.logError == nullptr) return;
    va_list args;
    va_start(args, format);
    // Formatting takes two passes, and the first uses up its argument list, so it works on a copy.
    // For "frame %d" with 12 it measures 8 characters; the second pass then writes 8 and a
    // terminating zero, which lands on the terminator the string already has. A negative length, a
    // formatting error, counts as 0.
    va_list measuring;
    va_copy(measuring, args);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    g_host.logError(text.c_str());
}

std::string ffmpegErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored: for a code it does not know, av_strerror still writes a generic
    // text.
    av_strerror(error, text, sizeof(text));
    return text;
}

// FFmpeg applies the list to nested protocols too. https runs over tls and tls over tcp, so
// removing either of those would also close https.
const char kProtocolWhitelist[] = "file,http,https,tcp,tls";

void quietFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

zecPictureConverter::~zecPictureConverter() { sws_freeContext(m_context); }

bool zecPictureConverter::scale(const uint8_t* const sourcePlanes[], const int sourceStrides[],
                                AVPixelFormat sourceFormat, int sourceWidth, int sourceHeight,
                                uint8_t* const destinationPlanes[], const int destinationStrides[],
                                AVPixelFormat destinationFormat, int destinationWidth, int destinationHeight) {
    // Returns the same context when the formats and sizes match, and otherwise frees it and makes
    // another. The result must therefore replace m_context even when it is null, or the destructor
    // would free the old context again.
    m_context = sws_getCachedContext(m_context, sourceWidth, sourceHeight, sourceFormat, destinationWidth,
                                     destinationHeight, destinationFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_context == nullptr) return false;
    // The source goes in as a single slice from row 0, so a complete conversion reports every
    // destination row.
    return sws_scale(m_context, sourcePlanes, sourceStrides, 0, sourceHeight, destinationPlanes, destinationStrides) ==
           destinationHeight;
}

bool zecPictureConverter::convert(const AVFrame& source, zePixelLayout layout, int width, int height,
                                  uint8_t* destination, size_t rowStep) {
    uint8_t* planes[4] = {};
    int strides[4] = {};
    const AVPixelFormat format = ffmpegPixelFormat(layout);
    // An alignment of 1 means rows without padding. Only pointers and strides are computed, so the
    // caller must supply a destination large enough: 640 x 480 in Yuv420p takes 460800 bytes.
    if (av_image_fill_arrays(planes, strides, destination, format, width, height, 1) < 0) return false;
    // No second plane means a single-plane layout, the only kind that takes a row step. Rgb24 at
    // width 100 needs 300 bytes a row: a step of 304 replaces the stride, while 299 is refused
    // because rows would overlap.
    if (rowStep > 0 && planes[1] == nullptr) {
        if (rowStep < static_cast<size_t>(strides[0])) return false;
        strides[0] = static_cast<int>(rowStep);
    }
    return scale(source.data, source.linesize, static_cast<AVPixelFormat>(source.format), source.width, source.height,
                 planes, strides, format, width, height);
}

bool zecPictureConverter::convertInto(const uint8_t* source, zePixelLayout layout, int width, int height,
                                      AVFrame& destination) {
    uint8_t* planes[4] = {};
    int strides[4] = {};
    const AVPixelFormat format = ffmpegPixelFormat(layout);
    if (av_image_fill_arrays(planes, strides, source, format, width, height, 1) < 0) return false;
    return scale(planes, strides, format, width, height, destination.data, destination.linesize,
                 static_cast<AVPixelFormat>(destination.format), destination.width, destination.height);
}

}  // namespace zePlatform
}  // namespace ZE
