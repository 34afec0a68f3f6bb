/*
 * Reads Ogg Vorbis files through vorbisfile, with the C file functions as its callbacks. Both ways
 * in, streaming and whole-file loading, go through open, which drops any earlier stream, and both
 * get their samples from decodeOgg. The channel count has to be stored before decoding, because
 * decodeOgg decides by it whether to reorder the channels. After a successful open the file handle
 * belongs to the vorbisfile stream and is closed by closeOgg.
 */
#include "Coeur/Sound/zeOggVorbis.h"

#include <AL/al.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {
namespace {

size_t readCallback(void* data, size_t size, size_t count, void* file) {
    return std::fread(data, size, count, static_cast<FILE*>(file));
}
// The whole 64-bit offset: long is 64 bits here.
int seekCallback(void* file, ogg_int64_t offset, int whence) {
    return std::fseek(static_cast<FILE*>(file), static_cast<long>(offset), whence);
}
int closeCallback(void* file) { return std::fclose(static_cast<FILE*>(file)); }
long tellCallback(void* file) { return std::ftell(static_cast<FILE*>(file)); }

// The order is fixed by the struct: read, seek, close, tell. The seek callback is what lets
// vorbisfile report a stream as seekable, which both seek methods test.
const ov_callbacks kCallbacks = {readCallback, seekCallback, closeCallback, tellCallback};

// A locked file is unlocked while it is opened, then locked again.
template <typename Open>
bool openUnlocked(const std::wstring& path, Open open) {
    const bool locked = isFileLocked(path);
    if (locked) unlockFile(path, true);
    // The result is kept instead of returned at once, so that the file is locked again after a
    // failed open too.
    const bool opened = open();
    if (locked) lockFile(path, false);
    return opened;
}

// Vorbis 5.1 order (FL, C, FR, RL, RR, LFE) to OpenAL's (FL, FR, C, LFE, RL, RR).
void reorder51(char* buffer, int bytes) {
    int16_t* s = reinterpret_cast<int16_t*>(buffer);
    // A frame is six 16-bit samples, 12 bytes; an incomplete frame at the end is left as it is.
    for (int frame = 0; frame + 12 <= bytes; frame += 12, s += 6) {
        const int16_t v[6] = {s[0], s[1], s[2], s[3], s[4], s[5]};
        s[0] = v[0];
        s[1] = v[2];
        s[2] = v[1];
        s[3] = v[5];
        s[4] = v[3];
        s[5] = v[4];
    }
}

}  // namespace

zecOggVorbis::~zecOggVorbis() { closeOgg(); }

bool zecOggVorbis::isOggFile(const std::wstring& path) {
    FILE* file = nullptr;
    const bool opened = openUnlocked(path, [&] { return openFile(path, L"rb", &file) == 0; });
    if (!opened) return false;
    // These bytes are read after a locked file has been locked again; only the opening runs
    // unlocked. A file shorter than three bytes fails the fread count.
    char head[3] = {};
    const bool ogg = std::fread(head, 1, 3, file) == 3 && head[0] == 'O' && head[1] == 'g' && head[2] == 'g';
    std::fclose(file);
    return ogg;
}

bool zecOggVorbis::open(const std::wstring& path) {
    // Opening over a live stream would lose its decoder state and file handle.
    closeOgg();
    return openUnlocked(path, [&] {
        FILE* file = nullptr;
        if (openFile(path, L"rb", &file) != 0) return false;
        // On failure vorbisfile does not take over the file, so it is closed here; on success
        // ov_clear closes it through closeCallback.
        if (ov_open_callbacks(file, &m_file, nullptr, 0, kCallbacks) != 0) {
            std::fclose(file);
            return false;
        }
        m_open = true;
        return true;
    });
}

bool zecOggVorbis::openOggStream(const std::wstring& path, int* frequency, int* bufferSize, int* format) {
    if (!open(path)) return false;
    const vorbis_info* info = ov_info(&m_file, -1);
    if (!info) return false;
    if (frequency) *frequency = static_cast<int>(info->rate);
    m_channels = info->channels;
    const int rate = static_cast<int>(info->rate);
    // Stays -1 for channel counts without a format, which keeps the caller's values untouched
    // below.
    int size = -1;
    int alFormat = 0;
    switch (m_channels) {
        case 1: alFormat = AL_FORMAT_MONO16, size = (rate / 2) & ~1; break;
        case 2: alFormat = AL_FORMAT_STEREO16, size = rate & ~3; break;
        case 4: alFormat = alGetEnumValue("AL_FORMAT_QUAD16"), size = (2 * rate) & ~7; break;
        // A quarter second is rate / 4 frames of 12 bytes, or 3 * rate. At 22050 Hz that is 66150,
        // cut by 6 to 66144 so that the buffer ends on a whole frame. The other cases mask off low
        // bits, as their frame sizes are powers of two.
        case 6: alFormat = alGetEnumValue("AL_FORMAT_51CHN16"), size = 3 * rate - (3 * rate) % 12; break;
        default: break;
    }
    if (size >= 0) {
        if (bufferSize) *bufferSize = size;
        if (format) *format = alFormat;
    }
    return true;
}

int zecOggVorbis::decodeOgg(char* buffer, int size) {
    if (!m_open || !buffer || size <= 0) return 0;
    int decoded = 0;
    int section = 0;
    while (decoded < size) {
        // One ov_read usually yields far less than asked for, hence the loop. The arguments 0, 2,
        // 1 ask for little-endian, 16-bit, signed samples; 0 means the end of the stream and a
        // negative result an error, and both end the loop.
        const long got = ov_read(&m_file, buffer + decoded, size - decoded, 0, 2, 1, &section);
        if (got <= 0) break;
        decoded += static_cast<int>(got);
    }
    // Frames are counted from the start of the buffer, so 5.1 callers should pass a size that is a
    // multiple of 12.
    if (m_channels == 6) reorder51(buffer, decoded);
    return decoded;
}

bool zecOggVorbis::loadOggToBuffer(const std::wstring& path, unsigned int buffer) {
    if (!isFile(path)) {
        std::wstring folder;
        getCurrentFolder(folder);
        ZE_LOG_WIDE(ZE_LOG_WARNING, L"Sound file %ls does not exist. Current Directory :  %ls", path.c_str(),
                    folder.c_str());
        return false;
    }
    if (!open(path)) return false;
    const vorbis_info* info = ov_info(&m_file, -1);
    int format = 0;
    int frame = 0;
    switch (info ? info->channels : 0) {
        case 1: format = AL_FORMAT_MONO16, frame = 2; break;
        case 2: format = AL_FORMAT_STEREO16, frame = 4; break;
        case 4: format = alGetEnumValue("AL_FORMAT_QUAD16"), frame = 8; break;
        case 6: format = alGetEnumValue("AL_FORMAT_51CHN16"), frame = 12; break;
        default: break;
    }
    if (!frame) {
        closeOgg();
        return false;
    }
    m_channels = info->channels;
    // Copied now because info points into the stream, which closeOgg clears before the upload.
    const long rate = info->rate;
    // Decoded piece by piece: the sample count in the stream's header is not trusted for the allocation.
    std::vector<char> pcm;
    std::vector<char> piece(static_cast<size_t>(frame) * 16384);
    int got = 0;
    while ((got = decodeOgg(piece.data(), static_cast<int>(piece.size()))) > 0) {
        // ALsizei is a signed 32-bit count. The pieces gathered so far are still loaded.
        if (pcm.size() + got > static_cast<size_t>(INT32_MAX)) break;  // more than one OpenAL buffer holds
        pcm.insert(pcm.end(), piece.begin(), piece.begin() + got);
    }
    closeOgg();
    pcm.resize(pcm.size() - pcm.size() % frame);
    if (pcm.empty()) return false;
    // Clears an older error, so that the check below speaks for alBufferData alone.
    alGetError();
    alBufferData(buffer, format, pcm.data(), static_cast<ALsizei>(pcm.size()), static_cast<ALsizei>(rate));
    return alGetError() == AL_NO_ERROR;
}

// The position is a byte offset in the compressed file, not in the decoded samples; seekOggTime
// counts decoded seconds.
bool zecOggVorbis::seekOggRaw(int64_t position) {
    return m_open && ov_seekable(&m_file) && ov_raw_seek(&m_file, position) == 0;
}

bool zecOggVorbis::seekOggTime(double seconds) {
    return m_open && ov_seekable(&m_file) && ov_time_seek(&m_file, seconds) == 0;
}

double zecOggVorbis::tellOggTime() { return m_open ? ov_time_tell(&m_file) : 0.0; }

int64_t zecOggVorbis::tellOggRaw() { return m_open ? ov_raw_tell(&m_file) : 0; }

void zecOggVorbis::closeOgg() {
    // The flag keeps ov_clear from running twice, so closing again, or destroying a closed reader,
    // does nothing.
    if (m_open) ov_clear(&m_file);
    m_open = false;
}

}  // namespace ZE
