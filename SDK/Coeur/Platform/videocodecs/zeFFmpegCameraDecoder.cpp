#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <vector>

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"

namespace ZE {
namespace zePlatform {

namespace {

class zecFFmpegCameraDecoder final : public zeiCameraDecoder {
public:
    zecFFmpegCameraDecoder(AVPixelFormat deviceFormat, int width, int height, int stride, zePixelLayout layout)
        : m_deviceFormat(deviceFormat), m_width(width), m_height(height), m_stride(stride), m_layout(layout) {}

    ~zecFFmpegCameraDecoder() override {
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
        if (m_decoder == nullptr || m_packet == nullptr || m_picture == nullptr) return false;
        return avcodec_open2(m_decoder, codec, nullptr) >= 0;
    }

    bool convert(const uint8_t* bytes, size_t count, uint8_t* destination, size_t rowStep) override {
        const AVFrame* source = nullptr;
        AVFrame raw = {};
        if (m_decoder != nullptr) {
            m_packetBytes.assign(bytes, bytes + count);
            m_packetBytes.resize(count + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            m_packet->data = m_packetBytes.data();
            m_packet->size = static_cast<int>(count);
            if (avcodec_send_packet(m_decoder, m_packet) < 0 || avcodec_receive_frame(m_decoder, m_picture) < 0) {
                return false;
            }
            source = m_picture;
        } else {
            if (count < static_cast<size_t>(m_stride) * m_height) return false;
            raw.format = m_deviceFormat;
            raw.width = m_width;
            raw.height = m_height;
            if (av_image_fill_arrays(raw.data, raw.linesize, bytes, m_deviceFormat, m_width, m_height, 1) < 0) {
                return false;
            }
            raw.linesize[0] = m_stride;
            source = &raw;
        }
        return m_converter.convert(*source, m_layout, m_width, m_height, destination, rowStep);
    }

private:
    AVPixelFormat m_deviceFormat;  // AV_PIX_FMT_NONE: JPEG pictures
    int m_width;
    int m_height;
    int m_stride;  // bytes per row the device delivers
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
    if (format == AV_PIX_FMT_NONE && picture != zeCameraPicture::Mjpeg) return nullptr;
    auto decoder = std::make_unique<zecFFmpegCameraDecoder>(format, width, height, stride, layout);
    if (format == AV_PIX_FMT_NONE && !decoder->openDecoder()) return nullptr;
    return decoder;
}

}  // namespace zePlatform
}  // namespace ZE
