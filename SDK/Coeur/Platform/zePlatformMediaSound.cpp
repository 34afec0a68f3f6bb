#include "Coeur/Platform/zePlatformMediaSound.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformVideoCodecs.h"

namespace ZE {
namespace zePlatform {

zecMediaSoundReader::zecMediaSoundReader() = default;
zecMediaSoundReader::~zecMediaSoundReader() = default;

bool zecMediaSoundReader::openFile(const std::string& path) {
    m_decoder.reset();
    const zeiVideoCodecs* codecs = videoCodecs();
    if (codecs == nullptr) {
        ZE_LOG_ERROR("Cannot read the sound of %s: the video codecs are not loaded", path.c_str());
        return false;
    }
    zesMediaInput input;
    input.url = path.find("://") != std::string::npos ? path : "file:" + path;
    input.name = path;
    m_decoder = codecs->openSound(input);
    return m_decoder != nullptr;
}

bool zecMediaSoundReader::isOpen() const { return m_decoder != nullptr; }
int zecMediaSoundReader::rate() const { return m_decoder ? m_decoder->rate() : 0; }
int zecMediaSoundReader::channels() const { return m_decoder ? m_decoder->channels() : 0; }

int zecMediaSoundReader::read(int16_t* samples, int frames) {
    if (!m_decoder || samples == nullptr || frames < 0) return -1;
    return m_decoder->read(samples, frames);
}

bool zecMediaSoundReader::seek(double seconds) { return m_decoder && m_decoder->seek(seconds < 0.0 ? 0.0 : seconds); }

double zecMediaSoundReader::position() const { return m_decoder ? m_decoder->position() : 0.0; }

}  // namespace zePlatform
}  // namespace ZE
