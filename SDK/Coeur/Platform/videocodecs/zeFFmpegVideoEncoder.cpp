#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

// Frame times reach the encoder and the container in milliseconds, the unit of ASF.
const AVRational kMilliseconds = {1, 1000};

class zecFFmpegWmvEncoder final : public zeiVideoEncoder {
public:
    explicit zecFFmpegWmvEncoder(std::string path) : m_path(std::move(path)) {}

    ~zecFFmpegWmvEncoder() override {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        if (m_format != nullptr) {
            if (m_format->pb != nullptr) avio_closep(&m_format->pb);
            avformat_free_context(m_format);
        }
    }

    bool open(const zesVideoWriterSettings& settings);

    int width() const override { return m_codec->width; }
    int height() const override { return m_codec->height; }

    bool writeFrame(const uint8_t* pixels, zePixelLayout layout, int64_t milliseconds) override {
        const int result = av_frame_make_writable(m_frame);
        if (result < 0) return fail("no memory for a picture", result);
        if (!m_converter.convertInto(pixels, layout, m_codec->width, m_codec->height, *m_frame)) {
            return fail("cannot convert a frame", AVERROR(EINVAL));
        }
        m_frame->pts = milliseconds;
        return encode(m_frame);
    }

    bool finish() override {
        bool finished = encode(nullptr);
        const int result = av_write_trailer(m_format);
        if (result < 0) finished = fail("cannot finish the file", result);
        return finished;
    }

private:
    bool fail(const char* what, int error) {
        logError("Cannot write video %s: %s (%s)", m_path.c_str(), what, ffmpegErrorText(error).c_str());
        return false;
    }

    // Sends one frame (null: the end) and writes every packet the encoder gives back.
    bool encode(const AVFrame* picture) {
        int result = avcodec_send_frame(m_codec, picture);
        if (result < 0) return fail("the encoder refused a frame", result);
        for (;;) {
            result = avcodec_receive_packet(m_codec, m_packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return fail("the encoder failed", result);
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            result = av_interleaved_write_frame(m_format, m_packet);
            if (result < 0) return fail("cannot write a frame", result);
        }
    }

    std::string m_path;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    zecPictureConverter m_converter;
};

bool zecFFmpegWmvEncoder::open(const zesVideoWriterSettings& settings) {
    quietFFmpegLog();
    const int width = settings.width & ~1;
    const int height = settings.height & ~1;
    if (width <= 0 || height <= 0 || !(settings.rate > 0.0) || settings.bitRate <= 0) {
        return fail("the picture size, rate or bit rate is not positive", AVERROR(EINVAL));
    }
    int result = avformat_alloc_output_context2(&m_format, nullptr, "asf", nullptr);
    if (result < 0) return fail("no ASF container", result);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (encoder == nullptr) return fail("no wmv2 encoder", AVERROR_ENCODER_NOT_FOUND);
    m_stream = avformat_new_stream(m_format, nullptr);
    m_codec = avcodec_alloc_context3(encoder);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (m_stream == nullptr || m_codec == nullptr || m_frame == nullptr || m_packet == nullptr) {
        return fail("no memory for the encoder", AVERROR(ENOMEM));
    }
    AVCodecContext* codec = m_codec;
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = kMilliseconds;
    codec->framerate = av_d2q(settings.rate, 100000);
    codec->bit_rate = settings.bitRate;
    codec->gop_size = std::max(1, static_cast<int>(std::lround(settings.rate)));
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(codec, encoder, nullptr);
    if (result < 0) return fail("cannot open the wmv2 encoder", result);
    result = avcodec_parameters_from_context(m_stream->codecpar, codec);
    if (result < 0) return fail("cannot describe the video stream", result);
    m_stream->time_base = kMilliseconds;
    m_stream->avg_frame_rate = codec->framerate;

    m_frame->format = codec->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    result = av_frame_get_buffer(m_frame, 0);
    if (result < 0) return fail("no memory for a picture", result);

    result = avio_open(&m_format->pb, m_path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return fail("cannot create the file", result);
    result = avformat_write_header(m_format, nullptr);
    if (result < 0) return fail("cannot write the file's header", result);
    return true;
}

}  // namespace

std::unique_ptr<zeiVideoEncoder> createFFmpegWmvFile(const std::string& path, const zesVideoWriterSettings& settings) {
    auto encoder = std::make_unique<zecFFmpegWmvEncoder>(path);
    if (!encoder->open(settings)) return nullptr;
    return encoder;
}

}  // namespace zePlatform
}  // namespace ZE
