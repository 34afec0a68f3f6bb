#pragma once
// The Ogg Vorbis reader: one vorbisfile stream over a standard file, decoded to
// 16-bit little-endian samples, whole into an OpenAL buffer or piece by piece
// into stream buffers.

#include <cstdint>
#include <string>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace ZE {

class zecOggVorbis {
public:
    zecOggVorbis() = default;
    ~zecOggVorbis();
    zecOggVorbis(const zecOggVorbis&) = delete;
    zecOggVorbis& operator=(const zecOggVorbis&) = delete;

    // The file's first three bytes are "Ogg"; false when it does not open.
    static bool isOggFile(const std::wstring& path);

    // Opens the stream; frequency, the bytes of a quarter-second buffer (whole
    // frames) and the OpenAL format. Other channel counts leave the last two as they were.
    bool openOggStream(const std::wstring& path, int* frequency, int* bufferSize, int* format);
    // Decodes up to size bytes; the bytes decoded (5.1 frames in OpenAL's channel order).
    int decodeOgg(char* buffer, int size);
    // The whole file into one OpenAL buffer.
    bool loadOggToBuffer(const std::wstring& path, unsigned int buffer);
    bool seekOggRaw(int64_t position);
    bool seekOggTime(double seconds);
    double tellOggTime();
    int64_t tellOggRaw();
    void closeOgg();

    bool isOpen() const { return m_open; }
    int channels() const { return m_channels; }

private:
    bool open(const std::wstring& path);

    OggVorbis_File m_file{};
    bool m_open = false;
    int m_channels = 0;
};

}  // namespace ZE
