/*
 * Turns the pictures a camera delivers, JPEG or raw, into the layout and size asked for. The
 * factory prepares each decoder for one of the two kinds: openDecoder sets up FFmpeg's JPEG
 * decoder, setStride works out the planes of raw pictures. convert then tells them apart by
 * whether m_decoder exists, obtains a source frame either way and passes it to the shared picture
 * converter. Packet, frame and buffers are reused from picture to picture, so calls on one decoder
 * must not overlap.
 */
#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <iterator>
#include <vector>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

// The rows of each plane of a device's pictures, from the stride of the first
// plane: the chroma planes of I420 have rows half as long, the interleaved
// chroma plane of NV12 rows as long. False when a plane's rows are narrower
// than the picture.
bool planeStrides(AVPixelFormat format, int width, int stride, int strides[4]) {
    // The least bytes per row that the width needs in each plane. For I420 at width 5 that is 5, 3
    // and 3: a stride of 5 halves to 2 and is refused, a stride of 6 halves to 3 and passes. A
    // negative stride fails as well.
    int least[4] = {};
    if (av_image_fill_linesizes(least, format, width) < 0) return false;
    strides[0] = stride;
    strides[1] = strides[2] = strides[3] = 0;
    if (format == AV_PIX_FMT_YUV420P) {
        strides[1] = strides[2] = stride / 2;
    } else if (format == AV_PIX_FMT_NV12) {
        strides[1] = stride;
    }
    for (int plane = 0; plane < 4; ++plane) {
        if (strides[plane] < least[plane]) return false;
    }
    return true;
}

class zecFFmpegCameraDecoder final : public zeiCameraDecoder {
public:
    zecFFmpegCameraDecoder(AVPixelFormat deviceFormat, int width, int height, zePixelLayout layout)
        : m_deviceFormat(deviceFormat), m_width(width), m_height(height), m_layout(layout) {}

    ~zecFFmpegCameraDecoder() override {
        // These calls accept null, so a decoder that openDecoder left half made is released here
        // too. The packet only points into m_packetBytes and does not own those bytes.
        av_frame_free(&m_picture);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_decoder);
    }

    // The JPEG decoder of compressed pictures.
    bool openDecoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        m_decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        m_packet = av_packet_alloc();
        m_picture = av_frame_alloc();
        // One test covers a missing codec and each failed allocation; whatever was made is left to
        // the destructor.
        if (m_decoder == nullptr || m_packet == nullptr || m_picture == nullptr) return false;
        return avcodec_open2(m_decoder, codec, nullptr) >= 0;
    }

    // The planes of uncompressed pictures, rows stride bytes apart in the first.
    bool setStride(int stride) {
        if (!planeStrides(m_deviceFormat, m_width, stride, m_strides)) return false;
        const ptrdiff_t strides[4] = {m_strides[0], m_strides[1], m_strides[2], m_strides[3]};
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, m_deviceFormat, m_height, strides) < 0) return false;
        // For I420 at 640 x 480 with a stride of 640 this is 307200 + 76800 + 76800 = 460800
        // bytes, the least that convert accepts for a picture.
        m_frameBytes = sizes[0] + sizes[1] + sizes[2] + sizes[3];
        return m_frameBytes > 0;
    }

    bool convert(const uint8_t* bytes, size_t count, uint8_t* destination, size_t rowStep) override {
        const AVFrame* source = nullptr;
        AVFrame raw = {};
        if (m_decoder != nullptr) {
            m_packetBytes.assign(bytes, bytes + count);
            // FFmpeg's decoders may read beyond the end of their input, so the bytes are copied
            // and followed by zeroed padding. The packet size below leaves the padding out.
            m_packetBytes.resize(count + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            m_packet->data = m_packetBytes.data();
            m_packet->size = static_cast<int>(count);
            // Each JPEG picture stands alone, so one packet gives one frame at once. Receiving a
            // frame releases what m_picture held before.
            if (avcodec_send_packet(m_decoder, m_packet) < 0 || avcodec_receive_frame(m_decoder, m_picture) < 0) {
                return false;
            }
            source = m_picture;
        } else {
            // A short picture is refused before any plane pointer is made; bytes beyond
            // m_frameBytes are ignored.
            if (count < m_frameBytes) return false;
            raw.format = m_deviceFormat;
            raw.width = m_width;
            raw.height = m_height;
            // The frame borrows the caller's bytes and owns nothing, so it needs no release. The
            // cast is there because AVFrame has no const planes; the conversion only reads them.
            if (av_image_fill_pointers(raw.data, m_deviceFormat, m_height, const_cast<uint8_t*>(bytes), m_strides) < 0) {
                return false;
            }
            std::copy(std::begin(m_strides), std::end(m_strides), std::begin(raw.linesize));
            source = &raw;
        }
        // The source frame carries its own size, so a JPEG that differs from m_width x m_height is
        // scaled to it.
        return m_converter.convert(*source, m_layout, m_width, m_height, destination, rowStep);
    }

private:
    AVPixelFormat m_deviceFormat;  // AV_PIX_FMT_NONE: JPEG pictures
    int m_width;
    int m_height;
    int m_strides[4] = {};  // bytes per row of each plane the device delivers
    size_t m_frameBytes = 0;  // of every plane
    zePixelLayout m_layout;
    zecPictureConverter m_converter;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_picture = nullptr;
    std::vector<uint8_t> m_packetBytes;
};

}  // namespace

std::unique_ptr<zeiCameraDecoder> createFFmpegCameraDecoder(zeCameraPicture picture, int width, int height, int stride,
                                                            zePixelLayout layout) {
    const AVPixelFormat format = ffmpegPixelFormat(picture);
    // AV_PIX_FMT_NONE stands for both JPEG and unconvertible pictures; only JPEG goes on.
    if (format == AV_PIX_FMT_NONE && picture != zeCameraPicture::Mjpeg) return nullptr;
    auto decoder = std::make_unique<zecFFmpegCameraDecoder>(format, width, height, layout);
    // The stride counts for raw pictures only; JPEG ignores it.
    if (format == AV_PIX_FMT_NONE ? !decoder->openDecoder() : !decoder->setStride(stride)) return nullptr;
    return decoder;
}

}  // namespace zePlatform
}  // namespace ZE
