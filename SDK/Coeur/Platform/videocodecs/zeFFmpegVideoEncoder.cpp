/*
 * Writes a video file picture by picture: WMV2 with optional WMA sound in an ASF container, or
 * soundless Motion JPEG in AVI. open() sets up the encoders and streams and writes the header;
 * writeFrame() and writeAudio() follow, and finish() drains the encoders and writes the trailer.
 * Both tracks pass through encode(), which uses one shared packet and lets the muxer interleave
 * them. Sound waits in m_pending until it fills an encoder frame, and m_audioNext ties the queue
 * to the time line.
 */
#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

// Frame times reach the encoder in milliseconds, the unit of ASF; AVI counts frame periods.
const AVRational kMilliseconds = {1, 1000};
// JPEG quality of AVI frames (2 best .. 31 worst).
const int kMjpegQuality = 3;
// Bits per second of the sound track, per channel.
const int64_t kAudioBitRatePerChannel = 64000;
// A gap in the sound longer than this is not filled with silence: the sound goes on at its time.
const int64_t kLongestSilenceMilliseconds = 10000;

class zecFFmpegVideoEncoder final : public zeiVideoEncoder {
public:
    explicit zecFFmpegVideoEncoder(std::string path) : m_path(std::move(path)) {}

    ~zecFFmpegVideoEncoder() override {
        av_frame_free(&m_frame);
        av_frame_free(&m_audioFrame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avcodec_free_context(&m_audioCodec);
        if (m_format != nullptr) {
            // The file is closed here, also after finish(); without finish() it has no trailer.
            if (m_format->pb != nullptr) avio_closep(&m_format->pb);
            avformat_free_context(m_format);
        }
    }

    bool open(const zesVideoWriterSettings& settings);

    int width() const override { return m_codec->width; }
    int height() const override { return m_codec->height; }

    bool writeFrame(const uint8_t* pixels, zePixelLayout layout, int64_t milliseconds) override {
        // The encoder may still hold a reference to the last picture, so its buffer must not be
        // overwritten in place.
        const int result = av_frame_make_writable(m_frame);
        if (result < 0) return fail("no memory for a picture", result);
        if (!m_converter.convertInto(pixels, layout, m_codec->width, m_codec->height, *m_frame)) {
            return fail("cannot convert a frame", AVERROR(EINVAL));
        }
        // Time stamps must rise from picture to picture. In AVI at 25 frames per second, pictures
        // at 40 and 50 ms both round to period 1, so the second one gets 2.
        int64_t stamp = av_rescale_q(milliseconds, kMilliseconds, m_codec->time_base);
        if (m_lastPts >= 0 && stamp <= m_lastPts) stamp = m_lastPts + 1;  // frames closer than one period
        m_frame->pts = m_lastPts = stamp;
        // AVI pictures are encoded at a fixed quality, which the encoder takes from each frame.
        m_frame->quality = m_codec->global_quality;
        return encode(m_codec, m_stream, m_frame);
    }

    bool hasAudio() const override { return m_audioCodec != nullptr; }

    // Places the samples by their time, so that the sound stays aligned with the pictures: a gap
    // is filled with zeros, and sound that overlaps what was already taken loses its start. Call
    // it only when hasAudio() is true, as it uses the sound encoder unchecked.
    bool writeAudio(const int16_t* samples, int frames, int64_t milliseconds) override {
        const int channels = m_audioCodec->ch_layout.nb_channels;
        const int rate = m_audioCodec->sample_rate;
        // Counted per channel: at 44100 Hz, 1000 ms is sample 44100. If the queue ends at 43100, a
        // stereo track gets 2000 zeros; if it ends at 44200, the first 100 samples per channel are
        // skipped.
        const int64_t at = milliseconds * rate / 1000;
        if (m_audioNext < 0) m_audioNext = at;
        const int64_t end = m_audioNext + static_cast<int64_t>(m_pending.size()) / channels;
        if (at > end) {
            if (at - end <= kLongestSilenceMilliseconds * rate / 1000) {
                m_pending.resize(m_pending.size() + static_cast<size_t>((at - end) * channels), 0.0f);
            } else {
                // Too long a gap: what is waiting is written and the sound goes on at its time.
                if (!encodePending(true)) return false;
                // Encoding the rest may have moved this on by a padded frame; the coming samples
                // set it anew.
                m_audioNext = at;
            }
        }
        // Capped at the chunk's length, so a chunk that lies wholly in the past adds nothing.
        const int64_t skipped = std::min<int64_t>(frames, std::max<int64_t>(0, end - at));
        for (int64_t i = skipped * channels; i < static_cast<int64_t>(frames) * channels; ++i) {
            m_pending.push_back(samples[i] / 32768.0f);
        }
        return encodePending(false);
    }

    bool finish() override {
        bool finished = !hasAudio() || flushPending();
        // The picture encoder is drained even when the sound failed, because encode() stands
        // before the &&. The trailer is written in either case, and a failure at any step still
        // gives false.
        finished = encode(m_codec, m_stream, nullptr) && finished;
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
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        int result = avcodec_send_frame(codec, frame);
        if (result < 0) return fail("the encoder refused a frame", result);
        for (;;) {
            result = avcodec_receive_packet(codec, m_packet);
            // EAGAIN means the encoder wants another frame, AVERROR_EOF that it is drained.
            // Reading until then leaves it ready to accept the next send.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
            if (result < 0) return fail("the encoder failed", result);
            // The muxer may have changed the stream's time base when it wrote the header, so the
            // encoder's stamps are converted.
            av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            // This takes over the packet's data and leaves m_packet blank, ready for the next
            // receive.
            result = av_interleaved_write_frame(m_format, m_packet);
            if (result < 0) return fail("cannot write a frame", result);
        }
    }

    // Encodes the waiting sound in whole encoder frames; at the end the rest, padded with silence.
    bool encodePending(bool last) {
        const int channels = m_audioCodec->ch_layout.nb_channels;
        const size_t frameSamples = static_cast<size_t>(m_audioCodec->frame_size) * channels;
        size_t used = 0;
        // With a frame size of 2048 in stereo, a frame takes 4096 values: of 5000 waiting, 904
        // stay for later. With last set they go out as a second frame, 452 per channel followed by
        // 1596 zeros.
        while (m_pending.size() - used >= frameSamples || (last && m_pending.size() > used)) {
            const int result = av_frame_make_writable(m_audioFrame);
            if (result < 0) return fail("no memory for the sound", result);
            const size_t available = std::min(frameSamples, m_pending.size() - used);
            for (int c = 0; c < channels; ++c) {
                float* plane = reinterpret_cast<float*>(m_audioFrame->data[c]);
                for (int i = 0; i < m_audioCodec->frame_size; ++i) {
                    // The queue is interleaved, while the encoder takes one plane per channel.
                    const size_t index = static_cast<size_t>(i) * channels + c;
                    plane[i] = index < available ? m_pending[used + index] : 0.0f;
                }
            }
            m_audioFrame->pts = m_audioNext;
            if (!encode(m_audioCodec, m_audioStream, m_audioFrame)) return false;
            m_audioNext += m_audioCodec->frame_size;
            used += available;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    // At the end: the waiting sound and the encoder's own delay written out.
    bool flushPending() { return encodePending(true) && encode(m_audioCodec, m_audioStream, nullptr); }

    bool openAudio(const zesVideoWriterSettings& settings);

    std::string m_path;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    zecPictureConverter m_converter;
    AVCodecContext* m_audioCodec = nullptr;  // null without a sound track
    AVStream* m_audioStream = nullptr;
    AVFrame* m_audioFrame = nullptr;
    std::vector<float> m_pending;  // interleaved samples not encoded yet
    int64_t m_audioNext = -1;  // sample number of the first one waiting
    int64_t m_lastPts = -1;  // of the last picture, in the codec's time base
};

// Runs before the header is written, because the muxer must know its streams by then. What was
// allocated before a failure is left to the destructor.
bool zecFFmpegVideoEncoder::openAudio(const zesVideoWriterSettings& settings) {
    if (settings.audioChannels < 1 || settings.audioChannels > 2 || settings.audioRate <= 0) {
        return fail("the sound is neither mono nor stereo, or has no rate", AVERROR(EINVAL));
    }
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (encoder == nullptr) return fail("no wmav2 encoder", AVERROR_ENCODER_NOT_FOUND);
    m_audioStream = avformat_new_stream(m_format, nullptr);
    m_audioCodec = avcodec_alloc_context3(encoder);
    m_audioFrame = av_frame_alloc();
    if (m_audioStream == nullptr || m_audioCodec == nullptr || m_audioFrame == nullptr) {
        return fail("no memory for the sound encoder", AVERROR(ENOMEM));
    }
    AVCodecContext* codec = m_audioCodec;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = settings.audioRate;
    av_channel_layout_default(&codec->ch_layout, settings.audioChannels);
    codec->bit_rate = kAudioBitRatePerChannel * settings.audioChannels;
    codec->time_base = AVRational{1, settings.audioRate};
    // Such containers keep the codec's setup data in their header; the flag must be set before the
    // encoder opens.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(codec, encoder, nullptr);
    if (result < 0) return fail("cannot open the wmav2 encoder", result);
    // Copied after opening, because the encoder fills in its setup data then.
    result = avcodec_parameters_from_context(m_audioStream->codecpar, codec);
    if (result < 0) return fail("cannot describe the sound stream", result);
    m_audioStream->time_base = codec->time_base;
    m_audioFrame->format = codec->sample_fmt;
    m_audioFrame->sample_rate = codec->sample_rate;
    // The encoder settles its frame size on opening, so the buffer cannot be made earlier.
    m_audioFrame->nb_samples = codec->frame_size;
    result = av_channel_layout_copy(&m_audioFrame->ch_layout, &codec->ch_layout);
    if (result >= 0) result = av_frame_get_buffer(m_audioFrame, 0);
    if (result < 0) return fail("no memory for the sound", result);
    return true;
}

bool zecFFmpegVideoEncoder::open(const zesVideoWriterSettings& settings) {
    quietFFmpegLog();
    const bool avi = settings.form == zeVideoFileForm::AviMjpeg;
    // 4:2:0 pictures halve both sides for colour, so odd sizes are cut by one: 641 becomes 640,
    // while 1 becomes 0 and is refused.
    const int width = settings.width & ~1;
    const int height = settings.height & ~1;
    // The negated comparison also refuses a NaN rate. The bit rate must be positive even for AVI,
    // which does not use it.
    if (width <= 0 || height <= 0 || !(settings.rate > 0.0) || settings.bitRate <= 0) {
        return fail("the picture size, rate or bit rate is not positive", AVERROR(EINVAL));
    }
    if (avi && settings.audioRate > 0) return fail("AVI files are written without sound", AVERROR(EINVAL));
    int result = avformat_alloc_output_context2(&m_format, nullptr, avi ? "avi" : "asf", nullptr);
    if (result < 0) return fail(avi ? "no AVI container" : "no ASF container", result);
    const AVCodec* encoder = avcodec_find_encoder(avi ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_WMV2);
    if (encoder == nullptr) return fail(avi ? "no mjpeg encoder" : "no wmv2 encoder", AVERROR_ENCODER_NOT_FOUND);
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
    codec->framerate = av_d2q(settings.rate, 100000);
    if (avi) {
        codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
        codec->color_range = AVCOL_RANGE_JPEG;
        // One unit per frame period: 25 frames per second gives 1/25.
        codec->time_base = av_inv_q(codec->framerate);
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * kMjpegQuality;
    } else {
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = kMilliseconds;
        codec->bit_rate = settings.bitRate;
        // About one key frame a second, which bounds how far back a player must go to seek: 29.97
        // gives 30, while 0.4 rounds to 0 and is raised to 1.
        codec->gop_size = std::max(1, static_cast<int>(std::lround(settings.rate)));
    }
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(codec, encoder, nullptr);
    if (result < 0) return fail(avi ? "cannot open the mjpeg encoder" : "cannot open the wmv2 encoder", result);
    result = avcodec_parameters_from_context(m_stream->codecpar, codec);
    if (result < 0) return fail("cannot describe the video stream", result);
    m_stream->time_base = codec->time_base;
    m_stream->avg_frame_rate = codec->framerate;
    if (settings.audioRate > 0 && !openAudio(settings)) return false;

    m_frame->format = codec->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    result = av_frame_get_buffer(m_frame, 0);
    if (result < 0) return fail("no memory for a picture", result);

    // The file is created only after the encoders are open, so refused settings leave an existing
    // file at this path untouched.
    result = avio_open(&m_format->pb, m_path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return fail("cannot create the file", result);
    result = avformat_write_header(m_format, nullptr);
    if (result < 0) return fail("cannot write the file's header", result);
    return true;
}

}  // namespace

// A failed open() has logged its reason; destroying the encoder then releases what it had made.
std::unique_ptr<zeiVideoEncoder> createFFmpegVideoFile(const std::string& path,
                                                       const zesVideoWriterSettings& settings) {
    auto encoder = std::make_unique<zecFFmpegVideoEncoder>(path);
    if (!encoder->open(settings)) return nullptr;
    return encoder;
}

}  // namespace zePlatform
}  // namespace ZE
