/*
 * Reads the sound of a media file through a decoder that the loaded video codecs supply. Both ways
 * of opening end in open, which replaces whatever was open before; later calls pass to the
 * decoder. Without one, the queries answer zero, and reading and seeking fail.
 */
#include "Coeur/Platform/zePlatformMediaSound.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformMediaReader.h"
#include "Coeur/Platform/zePlatformVideoCodecs.h"

namespace ZE {
namespace zePlatform {

zecMediaSoundReader::zecMediaSoundReader() = default;
zecMediaSoundReader::~zecMediaSoundReader() = default;

bool zecMediaSoundReader::openFile(const std::string& path) { return open(zesMediaInput::file(path), nullptr); }

bool zecMediaSoundReader::openStream(std::unique_ptr<zecMediaByteSource> source, const std::string& name) {
    // The input takes the raw pointer before the move, because source is null once it has been
    // handed on.
    const zesMediaInput input = zesMediaInput::served(source.get(), name);
    return open(input, std::move(source));
}

bool zecMediaSoundReader::open(const zesMediaInput& input, std::unique_ptr<zecMediaByteSource> source) {
    // The old decoder goes before the source it reads. A failed open therefore leaves the reader
    // closed, not on the previous file.
    m_decoder.reset();
    m_source.reset();
    const zeiVideoCodecs* codecs = videoCodecs();
    if (codecs == nullptr) {
        ZE_LOG_ERROR("Cannot read the sound of %s: the video codecs are not loaded", input.name.c_str());
        return false;
    }
    m_decoder = codecs->openSound(input);
    // Without a decoder the source is not kept and dies with the parameter.
    if (m_decoder != nullptr) m_source = std::move(source);
    return m_decoder != nullptr;
}

bool zecMediaSoundReader::isOpen() const { return m_decoder != nullptr; }
int zecMediaSoundReader::rate() const { return m_decoder ? m_decoder->rate() : 0; }
int zecMediaSoundReader::channels() const { return m_decoder ? m_decoder->channels() : 0; }

int zecMediaSoundReader::read(int16_t* samples, int frames) {
    if (!m_decoder || samples == nullptr || frames < 0) return ZE::ZE_FAILED;
    return m_decoder->read(samples, frames);
}

bool zecMediaSoundReader::seek(double seconds) { return m_decoder && m_decoder->seek(seconds < 0.0 ? 0.0 : seconds); }

double zecMediaSoundReader::position() const { return m_decoder ? m_decoder->position() : 0.0; }

}  // namespace zePlatform
}  // namespace ZE
