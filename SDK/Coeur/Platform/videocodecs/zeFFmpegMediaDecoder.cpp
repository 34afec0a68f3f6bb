#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <cstdio>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

const int kIoBufferSize = 32768;

int readSource(void* opaque, uint8_t* buffer, int size) {
    const int count = static_cast<zecMediaByteSource*>(opaque)->read(buffer, size);
    if (count == 0) return AVERROR_EOF;
    return count < 0 ? AVERROR(EIO) : count;
}

int64_t seekSource(void* opaque, int64_t offset, int whence) {
    zecMediaByteSource* source = static_cast<zecMediaByteSource*>(opaque);
    if (whence & AVSEEK_SIZE) return source->size();
    return source->seek(offset, whence & ~AVSEEK_FORCE);
}

class zecFFmpegMediaDecoder final : public zeiMediaDecoder {
public:
    explicit zecFFmpegMediaDecoder(std::string name) : m_name(std::move(name)) {}

    ~zecFFmpegMediaDecoder() override {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        if (m_io != nullptr) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }

    bool open(const zesMediaInput& input);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    double rate() const override { return m_rate; }
    int64_t frameCount() const override { return m_frameCount; }
    int64_t nextFrame() const override { return m_next; }

    bool readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination) override {
        if (!decodeFrame(frame)) return false;
        if (!m_converter.convert(*m_frame, layout, m_width, m_height, destination)) {
            return fail("cannot convert a frame", AVERROR(EINVAL));
        }
        return true;
    }

    bool rewind() override { return seekToStart(); }

private:
    bool fail(const char* what, int error) {
        logError("Cannot read video %s: %s (%s)", m_name.c_str(), what, ffmpegErrorText(error).c_str());
        return false;
    }

    // The number of the decoded frame, from its time stamp when it has one.
    int64_t numberOf(const AVFrame& decoded) const {
        const int64_t stamp = decoded.best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE || m_rate <= 0.0) return m_next;  // -1 after a seek: unknown
        return std::llround(static_cast<double>(stamp - m_startTime) * m_timeBase * m_rate);
    }

    // Decodes the next frame into m_frame: 0, AVERROR_EOF at the end, or the error.
    int decode() {
        for (;;) {
            int result = avcodec_receive_frame(m_codec, m_frame);
            if (result != AVERROR(EAGAIN)) return result;
            if (m_decoderFlushed) return AVERROR_EOF;
            result = av_read_frame(m_format, m_packet);
            if (result < 0) {
                // The end of the file, or a damaged rest of it: the decoder gives what it holds.
                m_decoderFlushed = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream) {
                // A packet the decoder refuses is skipped; the next key frame resumes the picture.
                avcodec_send_packet(m_codec, m_packet);
            }
            av_packet_unref(m_packet);
        }
    }

    bool seekToStart() {
        m_decoderFlushed = false;
        m_next = 0;
        avcodec_flush_buffers(m_codec);
        if (av_seek_frame(m_format, m_stream, m_startTime, AVSEEK_FLAG_BACKWARD) >= 0) return true;
        return av_seek_frame(m_format, -1, 0, AVSEEK_FLAG_BYTE) >= 0 || fail("cannot seek to its start", AVERROR(EIO));
    }

    // Decodes up to the frame of that number, from the key frame before it.
    bool decodeFrame(int64_t wanted) {
        if (wanted != m_next) {
            const int64_t stamp = m_startTime + std::llround(static_cast<double>(wanted) / m_rate / m_timeBase);
            m_decoderFlushed = false;
            avcodec_flush_buffers(m_codec);
            if (wanted == 0 || av_seek_frame(m_format, m_stream, stamp, AVSEEK_FLAG_BACKWARD) < 0) {
                if (!seekToStart()) return false;
            }
            m_next = -1;  // known again from the first decoded frame's time stamp
        }
        for (bool restarted = false;;) {
            const int result = decode();
            if (result < 0) return result == AVERROR_EOF ? false : fail("cannot decode a frame", result);
            const int64_t number = numberOf(*m_frame);
            m_next = number + 1;
            if (number == wanted) return true;
            if (number > wanted || number < 0) {
                // The seek landed past the frame: read it from the start once.
                if (restarted || !seekToStart()) return false;
                restarted = true;
            }
        }
    }

    int64_t countFrames() {
        int64_t count = 0;
        while (av_read_frame(m_format, m_packet) >= 0) {
            if (m_packet->stream_index == m_stream) ++count;
            av_packet_unref(m_packet);
        }
        return count;
    }

    std::string m_name;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    zecPictureConverter m_converter;
    int m_stream = -1;
    int m_width = 0;
    int m_height = 0;
    double m_rate = 0.0;
    double m_timeBase = 0.0;  // seconds per time-stamp unit
    int64_t m_startTime = 0;  // time stamp of frame 0
    int64_t m_frameCount = 0;
    int64_t m_next = 0;  // number of the frame readNextFrame gives
    bool m_decoderFlushed = false;  // the end of the packets was sent to the decoder
};

bool zecFFmpegMediaDecoder::open(const zesMediaInput& input) {
    quietFFmpegLog();
    if (input.source != nullptr) {
        uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (buffer != nullptr) {
            m_io = avio_alloc_context(buffer, kIoBufferSize, 0, input.source, readSource, nullptr, seekSource);
        }
        if (m_io == nullptr) {
            av_free(buffer);
            return fail("no memory for its reader", AVERROR(ENOMEM));
        }
    }

    m_format = avformat_alloc_context();
    if (m_format == nullptr) return fail("no memory for its reader", AVERROR(ENOMEM));
    if (m_io != nullptr) {
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    if (input.startNumber >= 0) av_dict_set_int(&options, "start_number", input.startNumber, 0);
    const AVInputFormat* demuxer = input.demuxer != nullptr ? av_find_input_format(input.demuxer) : nullptr;
    int result = avformat_open_input(&m_format, input.url.c_str(), demuxer, &options);
    av_dict_free(&options);
    if (result < 0) return fail("cannot open it", result);
    result = avformat_find_stream_info(m_format, nullptr);
    if (result < 0) return fail("cannot find its streams", result);

    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0) return fail("it holds no video stream", m_stream);
    AVStream* stream = m_format->streams[m_stream];
    m_codec = avcodec_alloc_context3(decoder);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (m_codec == nullptr || m_packet == nullptr || m_frame == nullptr) {
        return fail("no memory for its decoder", AVERROR(ENOMEM));
    }
    result = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (result >= 0) result = avcodec_open2(m_codec, decoder, nullptr);
    if (result < 0) return fail("cannot open its decoder", result);
    m_width = stream->codecpar->width;
    m_height = stream->codecpar->height;
    if (m_width <= 0 || m_height <= 0) return fail("its pictures have no size", AVERROR_INVALIDDATA);

    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    m_timeBase = av_q2d(stream->time_base);
    m_startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    m_frameCount = stream->nb_frames > 0 ? stream->nb_frames : countFrames();

    // The first picture must decode, or the file is refused.
    if (!seekToStart()) return false;
    result = decode();
    if (result < 0) return fail("its first frame cannot be decoded", result);
    if (m_frameCount <= 0 || !seekToStart()) return fail("it holds no frame", AVERROR_INVALIDDATA);
    return true;
}

}  // namespace

std::unique_ptr<zeiMediaDecoder> openFFmpegMediaDecoder(const zesMediaInput& input) {
    auto decoder = std::make_unique<zecFFmpegMediaDecoder>(input.name);
    if (!decoder->open(input)) return nullptr;
    return decoder;
}

}  // namespace zePlatform
}  // namespace ZE
