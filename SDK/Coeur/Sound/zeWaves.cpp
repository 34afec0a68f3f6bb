/*
 * Parses RIFF/WAVE files into records held in a fixed table and hands out their samples, either
 * whole from memory or piece by piece from the open file. Loading and opening share openRecord,
 * which parses the file first and fills a table slot last; the slot index is the id that the other
 * methods resolve through wave(). For an opened wave the file position is the read cursor:
 * readWaveData advances it and the data offset methods move or report it, in bytes from the first
 * sample. No lock guards the table or the cursors, so calls from several threads need one outside.
 */
#include "Coeur/Sound/zeWaves.h"

#include <cstring>
#include <new>

#include "Coeur/System/zeFolders.h"

namespace ZE {
namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Letter case is folded by hand for ASCII, so the locale plays no part. The tag needs four
// characters, which is why "fmt " carries its space.
bool sameTag(const unsigned char* bytes, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        unsigned char c = bytes[i];
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        char t = tag[i];
        if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
        if (c != static_cast<unsigned char>(t)) return false;
    }
    return true;
}

// The caller must supply 16 readable bytes, or 40 when extensible; for a plain format the later
// fields stay zero.
void readFormat(const unsigned char* b, zesWaveFormat& f, bool extensible) {
    f.formatTag = le16(b);
    f.channels = le16(b + 2);
    f.samplesPerSecond = le32(b + 4);
    f.averageBytesPerSecond = le32(b + 8);
    f.blockAlign = le16(b + 12);
    f.bitsPerSample = le16(b + 14);
    if (!extensible) return;
    f.extraSize = le16(b + 16);
    f.validBits = le16(b + 18);
    f.channelMask = le32(b + 20);
    std::memcpy(f.subFormat, b + 24, 16);
}

int failParse(FILE* file) {
    std::fclose(file);
    return ZE_WAVE_BAD_FILE;
}

}  // namespace

// The records don't close their files themselves, so each slot goes through deleteWave; empty
// slots just answer ZE_WAVE_BAD_ID.
CWaves::~CWaves() {
    for (int id = 0; id < kMaxWaves; ++id) deleteWave(id);
}

// Walks the chunks and judges the result only after the walk, so "data" may come before "fmt ".
// After a failed parse record->file still holds the closed pointer, so the caller has to drop the
// record.
int CWaves::parseWave(FILE* file, zesWave* record) {
    if (!record) return ZE_WAVE_BAD_ARGUMENT;
    *record = zesWave();
    record->file = file;
    if (!file) return ZE_WAVE_NO_FILE;

    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || !sameTag(riff, "RIFF") || !sameTag(riff + 8, "WAVE"))
        return failParse(file);
    // The real length is measured here and used as the bound; the size field in the RIFF header is
    // not consulted. The walk then resumes at byte 12, where the first chunk starts.
    long fileSize = 0;
    if (std::fseek(file, 0, SEEK_END) != 0 || (fileSize = std::ftell(file)) < 0 || std::fseek(file, 12, SEEK_SET) != 0)
        return failParse(file);

    unsigned char header[8];
    while (std::fread(header, 1, 8, file) == 8) {
        const uint32_t size = le32(header + 4);
        const long start = std::ftell(file);
        // The limit of 40 keeps the read inside the buffer; a longer format chunk is skipped like
        // an unknown one.
        if (sameTag(header, "fmt ") && size <= 40) {
            unsigned char buffer[40] = {};
            if (std::fread(buffer, 1, size, file) != size) break;
            const uint16_t tag = le16(buffer);
            // Tags other than these two leave the type at ZE_WAVE_NONE, which the check after the
            // loop refuses.
            if (tag == 1 && size >= 16) {
                readFormat(buffer, record->format, false);
                record->type = ZE_WAVE_PCM;
            } else if (tag == 0xFFFE && size == 40) {
                readFormat(buffer, record->format, true);
                record->type = ZE_WAVE_EXTENSIBLE;
            }
        } else if (sameTag(header, "data")) {
            // A chunk that claims more than the file holds is cut to the file.
            const long available = fileSize - start;
            // With a file of 1000 bytes and data starting at 44, a claimed size of 5000 becomes
            // 956.
            record->dataSize = static_cast<uint32_t>(available < static_cast<long>(size) ? available : size);
            record->dataOffset = static_cast<uint32_t>(start);
        }
        // RIFF chunks are padded to an even length: a chunk of 5 bytes starting at 100 is followed
        // by one at 106. Leaving the loop here is no failure in itself, so a file cut inside its
        // data still loads what it has.
        const long next = start + static_cast<long>(size) + (size & 1);
        if (next > fileSize || std::fseek(file, next, SEEK_SET) != 0) break;
    }
    const zesWaveFormat& f = record->format;
    // With a blockAlign of 4, 1003 bytes become 1000; the zero test also avoids a division by
    // zero.
    if (f.blockAlign) record->dataSize -= record->dataSize % f.blockAlign;  // whole frames only
    if (record->dataSize == 0 || record->dataOffset == 0 || record->type == ZE_WAVE_NONE || f.channels == 0 ||
        f.blockAlign == 0 || f.samplesPerSecond == 0 || f.averageBytesPerSecond == 0)
        return failParse(file);
    return ZE_WAVE_OK;
}

// The slot and *id are written only on full success. Until then each failure after the parse has
// to close the file by hand, since destroying the record doesn't.
int CWaves::openRecord(const std::wstring& path, bool load, int* id) {
    if (!id) return ZE_WAVE_BAD_ARGUMENT;
    auto record = std::unique_ptr<zesWave>(new (std::nothrow) zesWave());
    if (!record) return ZE_WAVE_NO_MEMORY;
    FILE* file = nullptr;
    if (path.empty()) return ZE_WAVE_NO_FILE;
    // The result isn't looked at: a file still null here makes parseWave answer ZE_WAVE_NO_FILE.
    openFile(path, L"rb", &file);
    const int parsed = parseWave(file, record.get());
    if (parsed != ZE_WAVE_OK) return parsed;

    // The lowest empty slot wins, so the id of a deleted wave is given out again and a stale id
    // may name another wave.
    int slot = -1;
    for (int i = 0; i < kMaxWaves && slot < 0; ++i)
        if (!m_waves[i]) slot = i;
    if (slot < 0) {
        std::fclose(file);
        return ZE_WAVE_NO_MEMORY;
    }
    if (load) {
        try {
            record->data.resize(record->dataSize);
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            return ZE_WAVE_NO_MEMORY;
        }
        const bool whole = std::fseek(file, record->dataOffset, SEEK_SET) == 0 &&
                           std::fread(record->data.data(), 1, record->dataSize, file) == record->dataSize;
        std::fclose(file);
        // A null file marks a loaded wave; the streaming methods refuse it.
        record->file = nullptr;
        if (!whole) return ZE_WAVE_BAD_FILE;
    } else if (std::fseek(file, record->dataOffset, SEEK_SET) != 0) {
        std::fclose(file);
        return ZE_WAVE_BAD_FILE;
    }
    m_waves[slot] = std::move(record);
    *id = slot;
    return ZE_WAVE_OK;
}

int CWaves::loadWave(const std::wstring& path, int* id) { return openRecord(path, true, id); }

int CWaves::openWave(const std::wstring& path, int* id) { return openRecord(path, false, id); }

// The one bounds check for ids; null means out of range or an empty slot.
zesWave* CWaves::wave(int id) const { return id >= 0 && id < kMaxWaves ? m_waves[id].get() : nullptr; }

int CWaves::readWaveData(int id, void* buffer, uint32_t size, uint32_t* bytesRead) {
    if (!buffer || !bytesRead || size == 0) return ZE_WAVE_BAD_ARGUMENT;
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!w->file) return ZE_WAVE_BAD_FILE;
    const long position = std::ftell(w->file);
    const long end = static_cast<long>(w->dataOffset) + w->dataSize;
    if (position < 0) return ZE_WAVE_BAD_FILE;
    // A cursor at or past the end gives 0, so the end of the data shows as ZE_WAVE_OK with no
    // bytes read. With data from 44 to 1044 and the cursor at 1000, a request for 4096 bytes reads
    // 44.
    const long left = end > position ? end - position : 0;
    const size_t count = static_cast<size_t>(left < static_cast<long>(size) ? left : size);
    *bytesRead = static_cast<uint32_t>(count ? std::fread(buffer, 1, count, w->file) : 0);
    return ZE_WAVE_OK;
}

// The offset is not compared with the data size; beyond the end, the next read yields 0 bytes. It
// isn't rounded to whole frames either, so pass a multiple of blockAlign.
int CWaves::setWaveDataOffset(int id, uint32_t offset) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!w->file) return ZE_WAVE_BAD_ARGUMENT;
    return std::fseek(w->file, static_cast<long>(w->dataOffset) + offset, SEEK_SET) == 0 ? ZE_WAVE_OK
                                                                                         : ZE_WAVE_BAD_FILE;
}

int CWaves::getWaveDataOffset(int id, uint32_t* offset) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!w->file || !offset) return ZE_WAVE_BAD_ARGUMENT;
    const long position = std::ftell(w->file);
    *offset = position > static_cast<long>(w->dataOffset) ? static_cast<uint32_t>(position - w->dataOffset) : 0;
    return ZE_WAVE_OK;
}

int CWaves::getWaveFormat(int id, zesWaveFormat* out) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!out) return ZE_WAVE_BAD_ARGUMENT;
    *out = zesWaveFormat();
    out->formatTag = w->format.formatTag;
    out->channels = w->format.channels;
    out->samplesPerSecond = w->format.samplesPerSecond;
    out->averageBytesPerSecond = w->format.averageBytesPerSecond;
    out->blockAlign = w->format.blockAlign;
    out->bitsPerSample = w->format.bitsPerSample;
    out->extraSize = w->format.extraSize;
    out->validBits = w->format.validBits;
    return ZE_WAVE_OK;
}

// The pointer belongs to the record and dies with deleteWave; a streamed wave gives null.
int CWaves::getWaveData(int id, const char** out) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!out) return ZE_WAVE_BAD_ARGUMENT;
    *out = w->data.empty() ? nullptr : w->data.data();
    return ZE_WAVE_OK;
}

int CWaves::getWaveSize(int id, uint32_t* out) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!out) return ZE_WAVE_BAD_ARGUMENT;
    *out = w->dataSize;
    return ZE_WAVE_OK;
}

int CWaves::getWaveFrequency(int id, uint32_t* out) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!out) return ZE_WAVE_BAD_ARGUMENT;
    *out = w->format.samplesPerSecond;
    return ZE_WAVE_OK;
}

int CWaves::getWaveALFormat(int id, zeGetEnumValue getEnumValue, int* out) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (!getEnumValue || !out) return ZE_WAVE_BAD_ARGUMENT;
    *out = 0;
    const zesWaveFormat& f = w->format;
    const bool bits16 = f.bitsPerSample == 16;
    const char* name = nullptr;
    if (w->type == ZE_WAVE_PCM) {
        if (f.channels == 1) name = bits16 ? "AL_FORMAT_MONO16" : "AL_FORMAT_MONO8";
        else if (f.channels == 2) name = bits16 ? "AL_FORMAT_STEREO16" : "AL_FORMAT_STEREO8";
        else if (f.channels == 4 && bits16) name = "AL_FORMAT_QUAD16";
    } else if (w->type == ZE_WAVE_EXTENSIBLE) {
        // Channel count and speaker mask must both match: two channels with mask 0x3 are stereo,
        // with 0x30 a rear pair. A null name8 means that the layout has no 8-bit format here.
        struct Layout {
            uint16_t channels;
            uint32_t mask;
            const char* name16;
            const char* name8;
        };
        static const Layout kLayouts[] = {
            {1, 0x4, "AL_FORMAT_MONO16", "AL_FORMAT_MONO8"},   {2, 0x3, "AL_FORMAT_STEREO16", "AL_FORMAT_STEREO8"},
            {2, 0x30, "AL_FORMAT_REAR16", nullptr},            {4, 0x33, "AL_FORMAT_QUAD16", nullptr},
            {6, 0x3F, "AL_FORMAT_51CHN16", nullptr},           {7, 0x13F, "AL_FORMAT_61CHN16", nullptr},
            {8, 0x63F, "AL_FORMAT_71CHN16", nullptr},
        };
        for (const Layout& layout : kLayouts)
            if (layout.channels == f.channels && layout.mask == f.channelMask) name = bits16 ? layout.name16 : layout.name8;
    }
    if (!name) return ZE_WAVE_NO_AL_FORMAT;
    *out = getEnumValue(name);
    // A zero from the callback counts as a format the OpenAL implementation doesn't know.
    return *out ? ZE_WAVE_OK : ZE_WAVE_NO_AL_FORMAT;
}

int CWaves::deleteWave(int id) {
    zesWave* w = wave(id);
    if (!w) return ZE_WAVE_BAD_ID;
    if (w->file) std::fclose(w->file);
    m_waves[id].reset();
    return ZE_WAVE_OK;
}

}  // namespace ZE
