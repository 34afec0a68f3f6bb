// The bytes as a sound file: the WAV reader loading it whole and streaming it in
// pieces, and the Ogg Vorbis reader decoding it.
#include <vector>

#include "Coeur/Sound/zeOggVorbis.h"
#include "Coeur/Sound/zeWaves.h"
#include "zeFuzzSupport.h"

namespace {

// Gives every format name the same nonzero answer, so the lookup in getWaveALFormat needs no audio
// device.
int anyFormat(const char*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = ZE::fuzz::writeInput("f.snd", data, size);
    ZE::CWaves waves;
    int id = -1;
    if (waves.loadWave(path, &id) == ZE::ZE_WAVE_OK) {
        int format = 0;
        uint32_t bytes = 0;
        const char* samples = nullptr;
        waves.getWaveALFormat(id, &anyFormat, &format);
        waves.getWaveSize(id, &bytes);
        waves.getWaveData(id, &samples);
        if (bytes > 0 && samples != nullptr) (void)samples[bytes - 1];
        waves.deleteWave(id);
    }
    if (waves.openWave(path, &id) == ZE::ZE_WAVE_OK) {
        std::vector<char> buffer(4096);
        uint32_t got = 0;
        // The condition does the work: it stops at the first error or empty read, and after 64
        // pieces (262144 bytes) at the latest, so one input cannot hold up the run.
        for (int i = 0; i < 64 && waves.readWaveData(id, buffer.data(), 4096, &got) == ZE::ZE_WAVE_OK && got > 0; ++i) {
        }
        // Moves to an odd offset after the loop may have reached the end, then reads once more
        // from there.
        waves.setWaveDataOffset(id, 3);
        waves.readWaveData(id, buffer.data(), 4096, &got);
    }
    ZE::zecOggVorbis ogg;
    int frequency = 0, bufferSize = 4096, format = 0;
    if (ogg.openOggStream(path, &frequency, &bufferSize, &format)) {
        std::vector<char> buffer(4096);
        for (int i = 0; i < 64 && ogg.decodeOgg(buffer.data(), 4096) > 0; ++i) {
        }
        // Seeks on a stream that may already be decoded to its end.
        ogg.seekOggTime(0.1);
    }
    return 0;
}
