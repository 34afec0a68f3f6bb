/*
 * Turns the audio track of a media input into interleaved 16-bit samples, mono or stereo, at the
 * track's own rate. open() must succeed first, since it sets the rate, channel count and resampler
 * that the other calls rely on. read() empties m_pending and, when that runs dry, has decode()
 * fetch a frame and convert() refill it. Positions are sample numbers per channel, counted from
 * the track's start. seek() lands at or before its target and leaves convert() to drop the
 * surplus.
 */
#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"
#include "Coeur/Platform/videocodecs/zeFFmpegStreamDecoder.h"

namespace ZE {
namespace zePlatform {

namespace {

class zecFFmpegSoundDecoder final : public zeiSoundDecoder {
public:
    explicit zecFFmpegSoundDecoder(std::string name) : m_name(std::move(name)) {}

    ~zecFFmpegSoundDecoder() override { swr_free(&m_resampler); }

    // False without a sound track, or when it cannot be read (logged).
    bool open(const zesMediaInput& input);

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    double position() const override { return static_cast<double>(m_next) / m_rate; }

    // Gives fewer samples per channel than asked at the end or on an error, and 0 once nothing is
    // left. An error after some samples were copied returns those; with none copied it returns -1.
    int read(int16_t* samples, int frames) override {
        int given = 0;
        while (given < frames) {
            const size_t waiting = (m_pending.size() - m_used) / m_channels;
            if (waiting == 0) {
                const int result = decode();
                if (result == AVERROR_EOF) break;
                if (result < 0) return given > 0 ? given : -1;
                // A decoded frame may leave nothing to read, because the resampler gave no samples
                // or because all of them lie before the seek target, so the waiting count is taken
                // again.
                continue;
            }
            const size_t taken = std::min<size_t>(waiting, static_cast<size_t>(frames - given));
            std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(m_used), taken * m_channels,
                        samples + static_cast<size_t>(given) * m_channels);
            m_used += taken * m_channels;
            given += static_cast<int>(taken);
            m_next += static_cast<int64_t>(taken);
        }
        return given;
    }

    bool seek(double seconds) override {
        const int64_t target = std::llround(seconds * m_rate);
        // Sample numbers and stream time stamps use different units: at 48000 Hz with a time base
        // of 1/1000, 1.5 seconds is sample 72000 and stamp m_startTime + 1500.
        const int64_t stamp = m_startTime + std::llround(seconds / m_timeBase);
        m_input.flush();
        AVFormatContext* format = m_input.format();
        // The backward flag asks for a place at or before the stamp. If that is refused, the
        // track's start is tried, from which convert() drops everything up to the target.
        if (av_seek_frame(format, m_input.index(), stamp, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, m_input.index(), m_startTime, AVSEEK_FLAG_BACKWARD) < 0) {
            return fail("cannot seek in its sound", AVERROR(EIO));
        }
        // Closing and initialising again empties the resampler of samples from the old position
        // but keeps its settings.
        swr_close(m_resampler);
        const int result = swr_init(m_resampler);
        if (result < 0) return fail("cannot convert its sound", result);
        m_pending.clear();
        m_used = 0;
        m_decodedEnd = -1;  // known again from the next frame's time stamp
        m_skipBefore = target;
        m_next = target;
        return true;
    }

private:
    bool fail(const char* what, int error) {
        logError("Cannot read the sound of %s: %s (%s)", m_name.c_str(), what, ffmpegErrorText(error).c_str());
        return false;
    }

    // Decodes the next frame of the track into the waiting samples: 0, AVERROR_EOF at the end, or the error.
    int decode() {
        const int result = m_input.decode();
        return result < 0 ? result : convert();
    }

    int convert() {
        AVFrame* const frame = m_input.frame();
        int64_t first = m_decodedEnd;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            first = std::llround(static_cast<double>(frame->best_effort_timestamp - m_startTime) * m_timeBase * m_rate);
        }
        // A stamp before the track's start, or a frame without a stamp right after a seek, counts
        // as sample 0.
        if (first < 0) first = 0;
        // This is an upper bound, so m_pending is grown by it and cut back to what swr_convert()
        // really gave.
        const int room = swr_get_out_samples(m_resampler, frame->nb_samples);
        if (room < 0) return room;
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_used));
        m_used = 0;
        const size_t kept = m_pending.size();
        m_pending.resize(kept + static_cast<size_t>(room) * m_channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(m_pending.data() + kept);
        const int got = swr_convert(m_resampler, &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        av_frame_unref(frame);
        if (got < 0) {
            m_pending.resize(kept);
            return got;
        }
        m_pending.resize(kept + static_cast<size_t>(got) * m_channels);
        m_decodedEnd = first + got;
        // After a seek, the samples before the time asked for are dropped.
        if (m_skipBefore > first) {
            // With target 72000, a frame of 1024 samples starting at 71664 drops 336, so a stereo
            // track is read from index 672. A frame wholly before the target is dropped whole.
            // Counting from index 0 works because read() decodes only when nothing is waiting.
            const size_t drop = static_cast<size_t>(std::min<int64_t>(m_skipBefore - first, got));
            m_used = drop * m_channels;
        }
        if (m_decodedEnd >= m_skipBefore) m_skipBefore = 0;
        return 0;
    }

    std::string m_name;
    zecFFmpegStreamDecoder m_input;
    SwrContext* m_resampler = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    double m_timeBase = 0.0;  // seconds per time-stamp unit
    int64_t m_startTime = 0;  // time stamp of the track's start
    std::vector<int16_t> m_pending;  // converted samples not read yet, from m_used on
    size_t m_used = 0;
    int64_t m_next = 0;  // sample number of the next one read
    int64_t m_decodedEnd = 0;  // sample number after the last one decoded; -1 after a seek
    int64_t m_skipBefore = 0;  // after a seek: the first sample wanted
};

bool zecFFmpegSoundDecoder::open(const zesMediaInput& input) {
    const char* failure = nullptr;
    int result = m_input.open(input, AVMEDIA_TYPE_AUDIO, &failure);
    if (result < 0) return failure != nullptr && fail(failure, result);  // no sound track: nothing to tell
    AVCodecContext* const codec = m_input.codec();
    m_rate = codec->sample_rate;
    if (m_rate <= 0 || codec->ch_layout.nb_channels <= 0) return fail("its sound has no rate", AVERROR_INVALIDDATA);
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // The count is read before the uninit clears it; the default layout for that count gives
        // the resampler speaker positions to mix from.
        const int count = codec->ch_layout.nb_channels;
        av_channel_layout_uninit(&codec->ch_layout);
        av_channel_layout_default(&codec->ch_layout, count);
    }
    // More than two channels are mixed down to stereo. Input and output rates are equal, so a
    // sample number means the same before and after conversion.
    m_channels = codec->ch_layout.nb_channels >= 2 ? 2 : 1;
    AVChannelLayout out;
    av_channel_layout_default(&out, m_channels);
    result = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, m_rate, &codec->ch_layout,
                                 codec->sample_fmt, m_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (result >= 0) result = swr_init(m_resampler);
    if (result < 0) return fail("cannot convert its sound", result);
    const AVStream* stream = m_input.stream();
    m_timeBase = av_q2d(stream->time_base);
    m_startTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return true;
}

}  // namespace

std::unique_ptr<zeiSoundDecoder> openFFmpegSoundDecoder(const zesMediaInput& input) {
    auto decoder = std::make_unique<zecFFmpegSoundDecoder>(input.name);
    if (!decoder->open(input)) return nullptr;
    return decoder;
}

}  // namespace zePlatform
}  // namespace ZE
