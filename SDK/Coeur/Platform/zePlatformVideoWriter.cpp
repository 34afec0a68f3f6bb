/*
 * Guards a video encoder from the codecs module with checks on size, order and state. open()
 * obtains the encoder, frames and sound then pass through with times converted from 100 ns units
 * to milliseconds, and close() finishes the file. An open file is exactly a non-null m_encoder,
 * which the other methods test first.
 */
#include "Coeur/Platform/zePlatformVideoWriter.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformVideoCodecs.h"

namespace ZE {
namespace zePlatform {

namespace {

const int64_t kHundredNanosecondsPerMillisecond = 10000;

}  // namespace

zecVideoWriter::zecVideoWriter() = default;
zecVideoWriter::~zecVideoWriter() { close(); }

bool zecVideoWriter::open(const std::string& path, const zesVideoWriterSettings& settings) {
    close();
    const zeiVideoCodecs* codecs = videoCodecs();
    if (codecs == nullptr) {
        ZE_LOG_ERROR("Cannot write video %s: the video codecs are not loaded", path.c_str());
        return false;
    }
    m_encoder = codecs->createVideoFile(path, settings);
    if (m_encoder == nullptr) return false;
    m_path = path;
    // m_lastStamp may still hold the previous file's time; clearing this flag keeps it from being
    // compared with the first frame.
    m_hasFrame = false;
    return true;
}

bool zecVideoWriter::isOpen() const { return m_encoder != nullptr; }
int zecVideoWriter::width() const { return isOpen() ? m_encoder->width() : 0; }
int zecVideoWriter::height() const { return isOpen() ? m_encoder->height() : 0; }

bool zecVideoWriter::writeFrame(const uint8_t* pixels, zePixelLayout layout, int width, int height, int64_t time100ns) {
    if (!isOpen()) return false;
    if (pixels == nullptr || width != m_encoder->width() || height != m_encoder->height()) {
        ZE_LOG_ERROR("Cannot write video %s: a frame of %d x %d for a file of %d x %d", m_path.c_str(), width, height,
                     m_encoder->width(), m_encoder->height());
        return false;
    }
    // The division drops the rest: times 400000 and 405000 both give 40 ms, so the second frame is
    // refused.
    const int64_t stamp = time100ns / kHundredNanosecondsPerMillisecond;
    if (m_hasFrame && stamp <= m_lastStamp) {
        ZE_LOG_ERROR("Cannot write video %s: a frame at %lld ms after one at %lld ms", m_path.c_str(),
                     static_cast<long long>(stamp), static_cast<long long>(m_lastStamp));
        return false;
    }
    if (!m_encoder->writeFrame(pixels, layout, stamp)) return false;
    // Recorded only after the encoder took the frame, so a failed one leaves its time free.
    m_lastStamp = stamp;
    m_hasFrame = true;
    return true;
}

bool zecVideoWriter::hasAudio() const { return isOpen() && m_encoder->hasAudio(); }

bool zecVideoWriter::writeAudio(const int16_t* samples, int frames, int64_t time100ns) {
    if (!hasAudio() || samples == nullptr || frames < 0) return false;
    // Zero frames succeed without reaching the encoder.
    return frames == 0 || m_encoder->writeAudio(samples, frames, time100ns / kHundredNanosecondsPerMillisecond);
}

bool zecVideoWriter::close() {
    if (!isOpen()) return true;
    // Moving the encoder out closes the writer before finish() runs, so it ends closed even when
    // finishing fails; the encoder is destroyed on return.
    const std::unique_ptr<zeiVideoEncoder> encoder = std::move(m_encoder);
    return encoder->finish();
}

}  // namespace zePlatform
}  // namespace ZE
