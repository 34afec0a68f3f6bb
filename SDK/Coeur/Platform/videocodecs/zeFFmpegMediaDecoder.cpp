/*
 * Reads numbered frames from a video, in order or by jumping. open takes the size, rate, time base
 * and frame count from the stream and proves that a first frame decodes; readFrame then has
 * decodeFrame bring the wanted frame into m_input, and converts it. m_next ties the calls
 * together: it holds the number expected from the next decode, or -1 when a seek has made it
 * unknown. Reading in sequence therefore needs no seek, while any other number causes one.
 */
#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"
#include "Coeur/Platform/videocodecs/zeFFmpegStreamDecoder.h"

namespace ZE {
namespace zePlatform {

namespace {

class zecFFmpegMediaDecoder final : public zeiMediaDecoder {
public:
    explicit zecFFmpegMediaDecoder(std::string name) : m_name(std::move(name)) {}

    bool open(const zesMediaInput& input);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    double rate() const override { return m_rate; }
    int64_t frameCount() const override { return m_frameCount; }
    int64_t nextFrame() const override { return m_next; }

    bool readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination) override {
        if (!decodeFrame(frame)) return false;
        // The result is packed and has the size found by open, even if a later frame of the stream
        // is of another size.
        if (!m_converter.convert(*m_input.frame(), layout, m_width, m_height, destination)) {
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
        // With a time base of 1/1000 and 30 frames a second, frame 1 is stamped 33, which gives
        // 0.99; rounding makes it 1 where truncation would give 0.
        return std::llround(static_cast<double>(stamp - m_startTime) * m_timeBase * m_rate);
    }

    bool seekToStart() {
        m_input.flush();
        m_next = 0;
        if (av_seek_frame(m_input.format(), m_input.index(), m_startTime, AVSEEK_FLAG_BACKWARD) >= 0) return true;
        // For inputs that cannot seek by time stamp, going back to byte 0 is the second try.
        return av_seek_frame(m_input.format(), -1, 0, AVSEEK_FLAG_BYTE) >= 0 ||
               fail("cannot seek to its start", AVERROR(EIO));
    }

    // Decodes up to the frame of that number, from the key frame before it.
    bool decodeFrame(int64_t wanted) {
        if (wanted != m_next) {
            // The reverse of numberOf: at 25 frames a second and a time base of 1/90000, frame 50
            // lies 180000 units after m_startTime. The backward flag picks a point at or before
            // it, and the loop below decodes and drops the frames between.
            const int64_t stamp = m_startTime + std::llround(static_cast<double>(wanted) / m_rate / m_timeBase);
            m_input.flush();
            if (wanted == 0 || av_seek_frame(m_input.format(), m_input.index(), stamp, AVSEEK_FLAG_BACKWARD) < 0) {
                if (!seekToStart()) return false;
            }
            m_next = -1;  // known again from the first decoded frame's time stamp
        }
        for (bool restarted = false;;) {
            const int result = m_input.decode();
            // The end of the stream is an ordinary outcome and is not logged; other errors are.
            if (result < 0) return result == AVERROR_EOF ? false : fail("cannot decode a frame", result);
            const int64_t number = numberOf(*m_input.frame());
            m_next = number + 1;
            if (number == wanted) return true;
            // A negative number also comes from a frame without a time stamp after a seek.
            // seekToStart sets m_next to 0, so the second pass can simply count. The flag allows
            // one restart only; without it, a number that the stamps skip would be sought forever.
            if (number > wanted || number < 0) {
                // The seek landed past the frame: read it from the start once.
                if (restarted || !seekToStart()) return false;
                restarted = true;
            }
        }
    }

    // Reads every packet to the end without decoding and takes each one of the video stream as a
    // frame. It leaves the input at its end, so open has to seek back before it decodes.
    int64_t countFrames() {
        int64_t count = 0;
        AVPacket* packet = m_input.packet();
        while (av_read_frame(m_input.format(), packet) >= 0) {
            if (packet->stream_index == m_input.index()) ++count;
            // Packets of other streams hold data too, so each one is released, counted or not.
            av_packet_unref(packet);
        }
        return count;
    }

    std::string m_name;
    zecFFmpegStreamDecoder m_input;
    zecPictureConverter m_converter;
    int m_width = 0;
    int m_height = 0;
    double m_rate = 0.0;
    double m_timeBase = 0.0;  // seconds per time-stamp unit
    int64_t m_startTime = 0;  // time stamp of frame 0
    int64_t m_frameCount = 0;
    int64_t m_next = 0;  // number of the frame readNextFrame gives
};

bool zecFFmpegMediaDecoder::open(const zesMediaInput& input) {
    const char* failure = nullptr;
    int result = m_input.open(input, AVMEDIA_TYPE_VIDEO, &failure);
    if (result < 0) return fail(failure != nullptr ? failure : "it holds no video stream", result);
    const AVStream* stream = m_input.stream();
    m_width = stream->codecpar->width;
    m_height = stream->codecpar->height;
    if (m_width <= 0 || m_height <= 0) return fail("its pictures have no size", AVERROR_INVALIDDATA);

    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    // An unknown rate becomes 0, which makes numberOf count frames instead of using time stamps.
    m_rate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    m_timeBase = av_q2d(stream->time_base);
    m_startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Containers that do not state their number of frames give 0 here, and the whole input is read
    // to count them.
    m_frameCount = stream->nb_frames > 0 ? stream->nb_frames : countFrames();

    // The first picture must decode, or the file is refused.
    if (!seekToStart()) return false;
    result = m_input.decode();
    if (result < 0) return fail("its first frame cannot be decoded", result);
    // The trial decode used up frame 0. Seeking back also resets m_next to 0, so a first read of
    // frame 0 goes ahead without another seek.
    if (m_frameCount <= 0 || !seekToStart()) return fail("it holds no frame", AVERROR_INVALIDDATA);
    return true;
}

}  // namespace

std::unique_ptr<zeiMediaDecoder> openFFmpegMediaDecoder(const zesMediaInput& input) {
    auto decoder = std::make_unique<zecFFmpegMediaDecoder>(input.name);
    // open has already logged the reason where it fails, so null is all the caller gets.
    if (!decoder->open(input)) return nullptr;
    return decoder;
}

}  // namespace zePlatform
}  // namespace ZE
