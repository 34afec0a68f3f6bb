#pragma once
// The WAV reader: RIFF parsing, up to 1024 open or loaded waves, their data,
// format and OpenAL buffer format. Sizes taken from a file are bounded by the
// file itself: a data chunk that claims more than the file holds is cut to what
// the file holds.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ZE {

enum zeWaveResult : int {
    ZE_WAVE_OK = 0,
    ZE_WAVE_NO_FILE = -1,
    ZE_WAVE_BAD_FILE = -2,
    ZE_WAVE_BAD_ARGUMENT = -3,
    ZE_WAVE_BAD_ID = -4,
    ZE_WAVE_NO_MEMORY = -14,
    ZE_WAVE_NO_AL_FORMAT = -16,
};

enum zeWaveType : uint32_t { ZE_WAVE_NONE = 0, ZE_WAVE_PCM = 1, ZE_WAVE_EXTENSIBLE = 2 };

// The "fmt " chunk as WAVEFORMATEXTENSIBLE (40 bytes, little-endian fields).
struct zesWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t validBits = 0;
    uint32_t channelMask = 0;
    uint8_t subFormat[16] = {};
};

struct zesWave {
    zeWaveType type = ZE_WAVE_NONE;
    zesWaveFormat format;
    std::vector<char> data;  // the whole data chunk, for loaded waves
    uint32_t dataSize = 0;
    FILE* file = nullptr;  // open while streamed
    uint32_t dataOffset = 0;
};

using zeGetEnumValue = int (*)(const char* name);

class CWaves {
public:
    static constexpr int kMaxWaves = 1024;

    CWaves() = default;
    ~CWaves();
    CWaves(const CWaves&) = delete;
    CWaves& operator=(const CWaves&) = delete;

    // Parses the RIFF structure of an open file into the record; the file is
    // closed on failure.
    static int parseWave(FILE* file, zesWave* record);

    int loadWave(const std::wstring& path, int* id);
    int openWave(const std::wstring& path, int* id);
    int readWaveData(int id, void* buffer, uint32_t size, uint32_t* bytesRead);
    int setWaveDataOffset(int id, uint32_t offset);
    int getWaveDataOffset(int id, uint32_t* offset);
    // The first 20 bytes of the format (format tag to valid bits).
    int getWaveFormat(int id, zesWaveFormat* out);
    int getWaveData(int id, const char** out);
    int getWaveSize(int id, uint32_t* out);
    int getWaveFrequency(int id, uint32_t* out);
    int getWaveALFormat(int id, zeGetEnumValue getEnumValue, int* out);
    int deleteWave(int id);

private:
    int openRecord(const std::wstring& path, bool load, int* id);
    zesWave* wave(int id) const;

    std::array<std::unique_ptr<zesWave>, kMaxWaves> m_waves;
};

}  // namespace ZE
