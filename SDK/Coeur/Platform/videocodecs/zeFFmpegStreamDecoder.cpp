/*
 * Opens a media input through FFmpeg's demuxer and hands out the decoded frames of one of its
 * streams. open() comes first, once per object; decode() then moves packets from the demuxer into
 * the decoder until a frame comes out. After a jump in the input, flush() readies the decoder for
 * packets from the new place. What open() allocated, even when it failed halfway, is released by
 * the destructor.
 */
#include "Coeur/Platform/videocodecs/zeFFmpegStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"
#include "Coeur/Platform/zePlatformMediaReader.h"

namespace ZE {
namespace zePlatform {

namespace {

const int kIoBufferSize = 32768;

// FFmpeg expects its read callback to report the end as AVERROR_EOF, not as 0; a negative result
// from the source becomes a general read error.
int readSource(void* opaque, uint8_t* buffer, int size) {
    const int count = static_cast<zecMediaByteSource*>(opaque)->read(buffer, size);
    if (count == 0) return AVERROR_EOF;
    return count < 0 ? AVERROR(EIO) : count;
}

// FFmpeg also asks for the total size through this callback. The force bit is only a hint and is
// removed, so that the source sees a plain whence.
int64_t seekSource(void* opaque, int64_t offset, int whence) {
    zecMediaByteSource* source = static_cast<zecMediaByteSource*>(opaque);
    if (whence & AVSEEK_SIZE) return source->size();
    return source->seek(offset, whence & ~AVSEEK_FORCE);
}

}  // namespace

zecFFmpegStreamDecoder::~zecFFmpegStreamDecoder() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
    // The demuxer is closed first because it may still use this reader, and it does not free a
    // custom one. The buffer is taken from m_io because FFmpeg may have replaced the one given at
    // creation.
    if (m_io != nullptr) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

int zecFFmpegStreamDecoder::open(const zesMediaInput& input, AVMediaType type, const char** failure) {
    quietFFmpegLog();
    *failure = "no memory for its reader";
    if (input.source != nullptr) {
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (buffer != nullptr) {
            m_io = avio_alloc_context(buffer, kIoBufferSize, 0, input.source, readSource, nullptr, seekSource);
        }
        if (m_io == nullptr) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
    }
    m_format = avformat_alloc_context();
    if (m_format == nullptr) return AVERROR(ENOMEM);
    if (m_io != nullptr) {
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    if (input.startNumber >= 0) av_dict_set_int(&options, "start_number", input.startNumber, 0);
    const AVInputFormat* demuxer = input.demuxer != nullptr ? av_find_input_format(input.demuxer) : nullptr;
    // On failure this frees the context and sets m_format to null, so the destructor does not
    // close it again.
    int result = avformat_open_input(&m_format, input.url.c_str(), demuxer, &options);
    av_dict_free(&options);
    *failure = "cannot open it";
    if (result < 0) return result;
    result = avformat_find_stream_info(m_format, nullptr);
    *failure = "cannot find its streams";
    if (result < 0) return result;

    const AVCodec* decoder = nullptr;
    m_index = av_find_best_stream(m_format, type, -1, -1, &decoder, 0);
    *failure = nullptr;
    if (m_index < 0) return m_index;
    m_stream = m_format->streams[m_index];
    m_codec = avcodec_alloc_context3(decoder);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    *failure = "no memory for its decoder";
    if (m_codec == nullptr || m_packet == nullptr || m_frame == nullptr) return AVERROR(ENOMEM);
    result = avcodec_parameters_to_context(m_codec, m_stream->codecpar);
    if (result >= 0) result = avcodec_open2(m_codec, decoder, nullptr);
    *failure = "cannot open its decoder";
    if (result < 0) return result;
    *failure = nullptr;
    return 0;
}

int zecFFmpegStreamDecoder::decode() {
    for (;;) {
        int result = avcodec_receive_frame(m_codec, m_frame);
        if (result != AVERROR(EAGAIN)) return result;
        if (m_drained) return AVERROR_EOF;
        result = av_read_frame(m_format, m_packet);
        if (result < 0) {
            m_drained = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        // Packets of other streams are dropped. The send needs no retry, since the decoder has
        // just asked for input.
        if (m_packet->stream_index == m_index) avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
}

void zecFFmpegStreamDecoder::flush() {
    avcodec_flush_buffers(m_codec);
    // Left set, this would make decode() report the end at the decoder's next request for input.
    m_drained = false;
}

}  // namespace zePlatform
}  // namespace ZE
