/*
 * Reads video frames through a decoder obtained from the loaded codecs. The public open calls each
 * describe their input and meet in the private open, which drops the previous video and then takes
 * over source and decoder together. Reads end in a frame number checked against the frame count,
 * and the size, rate and frame queries answer 0 while nothing is open. The memory source is a
 * bounded cursor over shared bytes.
 */
#include "Coeur/Platform/zePlatformMediaReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformVideoCodecs.h"

namespace ZE {
namespace zePlatform {

int zecMemoryByteSource::read(uint8_t* buffer, int size) {
    // A negative size becomes 0 before the unsigned cast, and seek keeps m_position within the
    // bytes, so the subtraction cannot wrap. With 10 bytes and position 8, a request for 4 copies
    // 2 and the next returns 0.
    const size_t count = std::min(static_cast<size_t>(std::max(size, 0)), m_bytes->size() - m_position);
    std::memcpy(buffer, m_bytes->data() + m_position, count);
    m_position += count;
    return static_cast<int>(count);
}

int64_t zecMemoryByteSource::seek(int64_t offset, int whence) {
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return ZE_FAILED;
    const int64_t origin = whence == SEEK_CUR   ? static_cast<int64_t>(m_position)
                           : whence == SEEK_END ? static_cast<int64_t>(m_bytes->size())
                                                : 0;
    const int64_t target = origin + offset;
    // The end itself is a valid position, where read returns 0. A refused seek leaves the position
    // unchanged.
    if (target < 0 || target > static_cast<int64_t>(m_bytes->size())) return ZE_FAILED;
    m_position = static_cast<size_t>(target);
    return target;
}

zecMediaReader::zecMediaReader() = default;
zecMediaReader::~zecMediaReader() = default;

bool zecMediaReader::openFile(const std::string& path) { return open(zesMediaInput::file(path), nullptr); }

bool zecMediaReader::openSequence(const std::string& pattern, int startNumber) {
    zesMediaInput input;
    input.url = "file:" + pattern;
    input.demuxer = "image2";
    input.startNumber = startNumber;
    input.name = pattern;
    return open(input, nullptr);
}

bool zecMediaReader::openStream(std::unique_ptr<zecMediaByteSource> source, const std::string& name) {
    // The raw pointer must be taken before the move below, which empties source.
    const zesMediaInput input = zesMediaInput::served(source.get(), name);
    return open(input, std::move(source));
}

bool zecMediaReader::open(const zesMediaInput& input, std::unique_ptr<zecMediaByteSource> source) {
    // Comes first, so a failed open also leaves the earlier video closed.
    close();
    const zeiVideoCodecs* codecs = videoCodecs();
    if (codecs == nullptr) {
        ZE_LOG_ERROR("Cannot read video %s: the video codecs are not loaded", input.name.c_str());
        return false;
    }
    std::unique_ptr<zeiMediaDecoder> decoder = codecs->openMedia(input);
    if (decoder == nullptr) return false;
    m_source = std::move(source);
    m_decoder = std::move(decoder);
    return true;
}

void zecMediaReader::close() {
    // The decoder goes first because it may still refer to the source.
    m_decoder.reset();
    m_source.reset();
}

bool zecMediaReader::isOpen() const { return m_decoder != nullptr; }
int zecMediaReader::width() const { return isOpen() ? m_decoder->width() : 0; }
int zecMediaReader::height() const { return isOpen() ? m_decoder->height() : 0; }
double zecMediaReader::rate() const { return isOpen() ? m_decoder->rate() : 0.0; }
int64_t zecMediaReader::frameCount() const { return isOpen() ? m_decoder->frameCount() : 0; }
int64_t zecMediaReader::nextFrame() const { return isOpen() ? m_decoder->nextFrame() : 0; }

bool zecMediaReader::readNextFrame(zePixelLayout layout, uint8_t* destination) {
    if (!isOpen()) return false;
    const int64_t next = m_decoder->nextFrame();
    // A negative number from the decoder starts at frame 0; the end is caught by the range check
    // in readFrame.
    return readFrame(next < 0 ? 0 : next, layout, destination);
}

bool zecMediaReader::readFrame(int64_t frame, zePixelLayout layout, uint8_t* destination) {
    if (!isOpen() || frame < 0 || frame >= m_decoder->frameCount()) return false;
    return m_decoder->readFrame(frame, layout, destination);
}

bool zecMediaReader::rewind() { return isOpen() && m_decoder->rewind(); }

}  // namespace zePlatform
}  // namespace ZE
