#pragma once
// One stream of a media input opened for decoding, as the module's video and
// sound decoders share it: the input's demuxer (reading served bytes when the
// input has a source), the stream's decoder, and the packet and frame they use.

#include <cstdint>  // before FFmpeg's headers, which need its constant macros

extern "C" {
#include <libavutil/avutil.h>
}

#include "Coeur/Platform/videocodecs/zeVideoCodecsModule.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace ZE {
namespace zePlatform {

class zecFFmpegStreamDecoder {
public:
    zecFFmpegStreamDecoder() = default;
    ~zecFFmpegStreamDecoder();
    zecFFmpegStreamDecoder(const zecFFmpegStreamDecoder&) = delete;
    zecFFmpegStreamDecoder& operator=(const zecFFmpegStreamDecoder&) = delete;

    // Opens the input and its best stream of that type with its decoder: 0, or
    // the error with *failure naming the step that failed ("cannot open it",
    // ...); *failure is null when the input holds no such stream.
    int open(const zesMediaInput& input, AVMediaType type, const char** failure);

    // Decodes the stream's next frame into frame(): 0, AVERROR_EOF at the end,
    // or the error. Packets the decoder refuses are skipped; the end of the
    // packets, or a damaged rest of the file, drains what the decoder holds.
    int decode();
    // Forgets what the decoder holds, before a seek.
    void flush();

    AVFormatContext* format() const { return m_format; }
    AVCodecContext* codec() const { return m_codec; }
    AVStream* stream() const { return m_stream; }
    int index() const { return m_index; }
    AVPacket* packet() const { return m_packet; }
    AVFrame* frame() const { return m_frame; }

private:
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_index = -1;
    bool m_drained = false;  // the end of the packets was sent to the decoder
};

}  // namespace zePlatform
}  // namespace ZE
