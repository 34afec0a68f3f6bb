#include "Coeur/Platform/zePlatformVideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

// Frame times reach the encoder and the container in milliseconds, the unit of ASF.
const AVRational kMilliseconds = {1, 1000};
const int64_t kHundredNanosecondsPerMillisecond = 10000;

}  // namespace

struct zecVideoWriter::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    zecPictureConverter converter;
    int64_t lastStamp = AV_NOPTS_VALUE;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool fail(const char* what, int error) {
        ZE_LOG_ERROR("Cannot write video %s: %s (%s)", path.c_str(), what, ffmpegErrorText(error).c_str());
        return false;
    }

    // Sends one frame (null: the end) and writes every packet the encoder gives back.
    bool encode(const AVFrame* picture) {
        int result = avcodec_send_frame(codec, picture);
        if (result < 0) return fail("the encoder refused a frame", result);
        for (;;) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return fail("the encoder failed", result);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(format, packet);
            if (result < 0) return fail("cannot write a frame", result);
        }
    }
};

zecVideoWriter::zecVideoWriter() = default;
zecVideoWriter::~zecVideoWriter() { close(); }

bool zecVideoWriter::open(const std::string& path, const zesVideoWriterSettings& settings) {
    close();
    quietFFmpegLog();
    std::unique_ptr<State> state = std::make_unique<State>();
    state->path = path;
    const int width = settings.width & ~1;
    const int height = settings.height & ~1;
    if (width <= 0 || height <= 0 || !(settings.rate > 0.0) || settings.bitRate <= 0) {
        return state->fail("the picture size, rate or bit rate is not positive", AVERROR(EINVAL));
    }
    int result = avformat_alloc_output_context2(&state->format, nullptr, "asf", nullptr);
    if (result < 0) return state->fail("no ASF container", result);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (encoder == nullptr) return state->fail("no wmv2 encoder", AVERROR_ENCODER_NOT_FOUND);
    state->stream = avformat_new_stream(state->format, nullptr);
    state->codec = avcodec_alloc_context3(encoder);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (state->stream == nullptr || state->codec == nullptr || state->frame == nullptr || state->packet == nullptr) {
        return state->fail("no memory for the encoder", AVERROR(ENOMEM));
    }
    AVCodecContext* codec = state->codec;
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = kMilliseconds;
    codec->framerate = av_d2q(settings.rate, 100000);
    codec->bit_rate = settings.bitRate;
    codec->gop_size = std::max(1, static_cast<int>(std::lround(settings.rate)));
    if (state->format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(codec, encoder, nullptr);
    if (result < 0) return state->fail("cannot open the wmv2 encoder", result);
    result = avcodec_parameters_from_context(state->stream->codecpar, codec);
    if (result < 0) return state->fail("cannot describe the video stream", result);
    state->stream->time_base = kMilliseconds;
    state->stream->avg_frame_rate = codec->framerate;

    state->frame->format = codec->pix_fmt;
    state->frame->width = width;
    state->frame->height = height;
    result = av_frame_get_buffer(state->frame, 0);
    if (result < 0) return state->fail("no memory for a picture", result);

    result = avio_open(&state->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return state->fail("cannot create the file", result);
    result = avformat_write_header(state->format, nullptr);
    if (result < 0) return state->fail("cannot write the file's header", result);
    m_state = std::move(state);
    return true;
}

bool zecVideoWriter::isOpen() const { return m_state != nullptr; }
int zecVideoWriter::width() const { return isOpen() ? m_state->codec->width : 0; }
int zecVideoWriter::height() const { return isOpen() ? m_state->codec->height : 0; }

bool zecVideoWriter::writeFrame(const uint8_t* pixels, zePixelLayout layout, int width, int height, int64_t time100ns) {
    if (!isOpen()) return false;
    State& state = *m_state;
    if (pixels == nullptr || width != state.codec->width || height != state.codec->height) {
        ZE_LOG_ERROR("Cannot write video %s: a frame of %d x %d for a file of %d x %d", state.path.c_str(), width,
                     height, state.codec->width, state.codec->height);
        return false;
    }
    const int64_t stamp = time100ns / kHundredNanosecondsPerMillisecond;
    if (state.lastStamp != AV_NOPTS_VALUE && stamp <= state.lastStamp) {
        ZE_LOG_ERROR("Cannot write video %s: a frame at %lld ms after one at %lld ms", state.path.c_str(),
                     static_cast<long long>(stamp), static_cast<long long>(state.lastStamp));
        return false;
    }
    int result = av_frame_make_writable(state.frame);
    if (result < 0) return state.fail("no memory for a picture", result);
    if (!state.converter.convertInto(pixels, layout, width, height, *state.frame)) {
        return state.fail("cannot convert a frame", AVERROR(EINVAL));
    }
    state.frame->pts = stamp;
    state.lastStamp = stamp;
    return state.encode(state.frame);
}

bool zecVideoWriter::close() {
    if (!isOpen()) return true;
    std::unique_ptr<State> state = std::move(m_state);
    bool finished = state->encode(nullptr);
    const int result = av_write_trailer(state->format);
    if (result < 0) finished = state->fail("cannot finish the file", result);
    return finished;
}

}  // namespace zePlatform
}  // namespace ZE
