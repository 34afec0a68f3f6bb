#include "Coeur/Platform/zePlatformMediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

// The protocols a file name may reach; "concat:", "pipe:", "subfile:" and the
// like stay closed to names that come from scenarios.
const char kProtocolWhitelist[] = "file,http,https,tcp,tls";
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

}  // namespace

int zecMemoryByteSource::read(uint8_t* buffer, int size) {
    const size_t count = std::min(static_cast<size_t>(std::max(size, 0)), m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

int64_t zecMemoryByteSource::seek(int64_t offset, int whence) {
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    const int64_t origin = whence == SEEK_CUR   ? static_cast<int64_t>(m_position)
                           : whence == SEEK_END ? static_cast<int64_t>(m_bytes.size())
                                                : 0;
    const int64_t target = origin + offset;
    if (target < 0 || target > static_cast<int64_t>(m_bytes.size())) return -1;
    m_position = static_cast<size_t>(target);
    return target;
}

struct zecMediaReader::State {
    std::string name;
    std::unique_ptr<zecMediaByteSource> source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    zecPictureConverter converter;
    int stream = -1;
    int width = 0;
    int height = 0;
    double rate = 0.0;
    double timeBase = 0.0;  // seconds per time-stamp unit
    int64_t startTime = 0;  // time stamp of frame 0
    int64_t frameCount = 0;
    int64_t next = 0;  // number of the frame readNextFrame gives
    bool decoderFlushed = false;  // the end of the packets was sent to the decoder

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool fail(const char* what, int error) {
        ZE_LOG_ERROR("Cannot read video %s: %s (%s)", name.c_str(), what, ffmpegErrorText(error).c_str());
        return false;
    }

    // The number of the decoded frame, from its time stamp when it has one.
    int64_t numberOf(const AVFrame& decoded) const {
        const int64_t stamp = decoded.best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE || rate <= 0.0) return next;  // -1 after a seek: unknown
        return std::llround(static_cast<double>(stamp - startTime) * timeBase * rate);
    }

    // Decodes the next frame into `frame`: 0, AVERROR_EOF at the end, or the error.
    int decode() {
        for (;;) {
            int result = avcodec_receive_frame(codec, frame);
            if (result != AVERROR(EAGAIN)) return result;
            if (decoderFlushed) return AVERROR_EOF;
            result = av_read_frame(format, packet);
            if (result < 0) {
                // The end of the file, or a damaged rest of it: the decoder gives what it holds.
                decoderFlushed = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                // A packet the decoder refuses is skipped; the next key frame resumes the picture.
                avcodec_send_packet(codec, packet);
            }
            av_packet_unref(packet);
        }
    }

    bool seekToStart() {
        decoderFlushed = false;
        next = 0;
        avcodec_flush_buffers(codec);
        if (av_seek_frame(format, stream, startTime, AVSEEK_FLAG_BACKWARD) >= 0) return true;
        return av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0 || fail("cannot seek to its start", AVERROR(EIO));
    }

    // Decodes up to the frame of that number, from the key frame before it.
    bool decodeFrame(int64_t wanted) {
        if (wanted != next) {
            const int64_t stamp = startTime + std::llround(static_cast<double>(wanted) / rate / timeBase);
            decoderFlushed = false;
            avcodec_flush_buffers(codec);
            if (wanted == 0 || av_seek_frame(format, stream, stamp, AVSEEK_FLAG_BACKWARD) < 0) {
                if (!seekToStart()) return false;
            }
            next = -1;  // known again from the first decoded frame's time stamp
        }
        for (bool restarted = false;;) {
            const int result = decode();
            if (result < 0) return result == AVERROR_EOF ? false : fail("cannot decode a frame", result);
            const int64_t number = numberOf(*frame);
            next = number + 1;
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
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) ++count;
            av_packet_unref(packet);
        }
        return count;
    }
};

zecMediaReader::zecMediaReader() = default;
zecMediaReader::~zecMediaReader() = default;

bool zecMediaReader::openFile(const std::string& path) {
    const bool address = path.find("://") != std::string::npos;
    return openWith(std::make_unique<State>(), address ? path : "file:" + path, nullptr, path, -1);
}

bool zecMediaReader::openSequence(const std::string& pattern, int startNumber) {
    return openWith(std::make_unique<State>(), "file:" + pattern, "image2", pattern, startNumber);
}

bool zecMediaReader::openStream(std::unique_ptr<zecMediaByteSource> source, const std::string& name) {
    std::unique_ptr<State> state = std::make_unique<State>();
    state->source = std::move(source);
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer != nullptr) {
        state->io = avio_alloc_context(buffer, kIoBufferSize, 0, state->source.get(), readSource, nullptr, seekSource);
    }
    if (state->io == nullptr) {
        av_free(buffer);
        close();
        state->name = name;
        return state->fail("no memory for its reader", AVERROR(ENOMEM));
    }
    return openWith(std::move(state), "", nullptr, name, -1);
}

bool zecMediaReader::openWith(std::unique_ptr<State> state, const std::string& url, const char* formatName,
                              const std::string& name, int startNumber) {
    quietFFmpegLog();
    close();
    state->name = name;

    state->format = avformat_alloc_context();
    if (state->format == nullptr) return state->fail("no memory for its reader", AVERROR(ENOMEM));
    if (state->io != nullptr) {
        state->format->pb = state->io;
        state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    if (startNumber >= 0) av_dict_set_int(&options, "start_number", startNumber, 0);
    const AVInputFormat* format = formatName != nullptr ? av_find_input_format(formatName) : nullptr;
    int result = avformat_open_input(&state->format, url.c_str(), format, &options);
    av_dict_free(&options);
    if (result < 0) return state->fail("cannot open it", result);
    result = avformat_find_stream_info(state->format, nullptr);
    if (result < 0) return state->fail("cannot find its streams", result);

    const AVCodec* decoder = nullptr;
    state->stream = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0) return state->fail("it holds no video stream", state->stream);
    AVStream* stream = state->format->streams[state->stream];
    state->codec = avcodec_alloc_context3(decoder);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (state->codec == nullptr || state->packet == nullptr || state->frame == nullptr) {
        return state->fail("no memory for its decoder", AVERROR(ENOMEM));
    }
    result = avcodec_parameters_to_context(state->codec, stream->codecpar);
    if (result >= 0) result = avcodec_open2(state->codec, decoder, nullptr);
    if (result < 0) return state->fail("cannot open its decoder", result);
    state->width = stream->codecpar->width;
    state->height = stream->codecpar->height;
    if (state->width <= 0 || state->height <= 0) return state->fail("its pictures have no size", AVERROR_INVALIDDATA);

    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    state->rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    state->timeBase = av_q2d(stream->time_base);
    state->startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    state->frameCount = stream->nb_frames > 0 ? stream->nb_frames : state->countFrames();

    // The first picture must decode, or the file is refused.
    if (!state->seekToStart()) return false;
    result = state->decode();
    if (result < 0) return state->fail("its first frame cannot be decoded", result);
    if (state->frameCount <= 0 || !state->seekToStart()) return state->fail("it holds no frame", AVERROR_INVALIDDATA);
    m_state = std::move(state);
    return true;
}

void zecMediaReader::close() { m_state.reset(); }

bool zecMediaReader::isOpen() const { return m_state != nullptr && m_state->codec != nullptr; }
int zecMediaReader::width() const { return isOpen() ? m_state->width : 0; }
int zecMediaReader::height() const { return isOpen() ? m_state->height : 0; }
double zecMediaReader::rate() const { return isOpen() ? m_state->rate : 0.0; }
int64_t zecMediaReader::frameCount() const { return isOpen() ? m_state->frameCount : 0; }
int64_t zecMediaReader::nextFrame() const { return isOpen() ? m_state->next : 0; }

bool zecMediaReader::readNextFrame(zePixelLayout layout, uint8_t* destination) {
    if (!isOpen()) return false;
    return readFrame(m_state->next < 0 ? 0 : m_state->next, layout, destination);
}

bool zecMediaReader::readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination) {
    if (!isOpen() || frame < 0 || frame >= m_state->frameCount) return false;
    if (!m_state->decodeFrame(frame)) return false;
    if (!m_state->converter.convert(*m_state->frame, layout, m_state->width, m_state->height, destination)) {
        return m_state->fail("cannot convert a frame", AVERROR(EINVAL));
    }
    return true;
}

bool zecMediaReader::rewind() { return isOpen() && m_state->seekToStart(); }

}  // namespace zePlatform
}  // namespace ZE
