/*
 * Turns a TGA held in memory into a video frame and keeps one such frame for the whole process.
 * The decoder checks each length before it reads or writes pixels, and fills the caller's frame
 * only after the last pixel is in. The shared frame is decoded under a lock on first use, then
 * stamped again for every caller, until a release drops it.
 */
#include "Coeur/Video/zeDefaultVideoPicture.h"

#include <cstring>
#include <mutex>

#include "Coeur/Image/zeImage.h"
#include "Coeur/System/zeTimeBase.h"

extern const unsigned char kNoVideoInputPicture[];
extern const unsigned long kNoVideoInputPicture_size;

namespace ZE {

namespace {

zesImage g_defaultFrame;
bool g_decoded = false;
std::mutex g_decodeLock;  // the tracker thread reads the frame too

constexpr size_t kHeaderSize = 18;

}  // namespace

bool decodeDefaultVideoPicture(const uint8_t* data, size_t size, zesImage& frame) {
    if (data == nullptr || size < kHeaderSize) return false;
    const int type = data[2];
    const int width = data[12] | (data[13] << 8);
    const int height = data[14] | (data[15] << 8);
    const int bits = data[16];
    const bool topFirst = (data[17] & 0x20) != 0;
    if ((type != 2 && type != 10) || (bits != 24 && bits != 32) || width == 0 || height == 0) return false;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    const size_t total = static_cast<size_t>(width) * height;
    cv::Mat picture(height, width, bits == 32 ? CV_8UC4 : CV_8UC3);
    uint8_t* out = picture.data;  // continuous: rows of width x pixelBytes
    size_t at = kHeaderSize + data[0];  // after the image identifier
    size_t written = 0;
    while (written < total) {
        // Raw pixels are one block. Taking the smaller of size and at keeps the unsigned
        // subtraction from wrapping when the identifier runs past the end.
        if (type == 2) {
            if (size - std::min(size, at) < pixelBytes * total) return false;
            std::memcpy(out, data + at, pixelBytes * total);
            written = total;
            break;
        }
        if (at >= size) return false;
        const uint8_t packet = data[at++];
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 writes
        // one stored pixel four times, 0x03 copies four pixels.
        const size_t count = static_cast<size_t>(packet & 0x7f) + 1;
        if (count > total - written) return false;
        if (packet & 0x80) {
            if (size - at < pixelBytes) return false;
            for (size_t i = 0; i < count; ++i) std::memcpy(out + (written + i) * pixelBytes, data + at, pixelBytes);
            at += pixelBytes;
        } else {
            if (size - at < pixelBytes * count) return false;
            std::memcpy(out + written * pixelBytes, data + at, pixelBytes * count);
            at += pixelBytes * count;
        }
        written += count;
    }
    // Frames are held top row first; descriptor bit 5 clear means bottom row first.
    if (!topFirst) cv::flip(picture, picture, 0);
    frame.initEmpty();
    frame.createClone(picture);
    frame.format = pixelFormatFromName(bits == 32 ? "RGB32" : "RGB24");
    frame.fieldKind = 3;
    frame.frameNumber = -1;
    frame.time = 0;
    return true;
}

// A failed decode leaves g_decoded false, so the next call tries again. The pointer is never null
// and stays owned here.
zesImage* defaultVideoFrame() {
    std::lock_guard<std::mutex> lock(g_decodeLock);
    if (!g_decoded) g_decoded = decodeDefaultVideoPicture(kNoVideoInputPicture, kNoVideoInputPicture_size, g_defaultFrame);
    g_defaultFrame.frameNumber = -1;
    g_defaultFrame.time = currentTick();
    return &g_defaultFrame;
}

void releaseDefaultVideoFrame() {
    std::lock_guard<std::mutex> lock(g_decodeLock);
    g_defaultFrame.release();
    g_decoded = false;
}

}  // namespace ZE
