/*
 * Joins the module's decoders and encoder behind one stateless object, which a program gets from a
 * single exported C function. Each method passes its arguments to the factory for that task and
 * hands the new object to the caller, who owns it.
 */
#include "Coeur/Platform/videocodecs/zeVideoCodecsModule.h"

#include "Coeur/Platform/videocodecs/zeFFmpeg.h"
#include "Coeur/Platform/videocodecs/zeFFmpegCodecs.h"

namespace ZE {
namespace zePlatform {

namespace {

class zecFFmpegVideoCodecs final : public zeiVideoCodecs {
public:
    std::unique_ptr<zeiMediaDecoder> openMedia(const zesMediaInput& input) const override {
        return openFFmpegMediaDecoder(input);
    }
    std::unique_ptr<zeiSoundDecoder> openSound(const zesMediaInput& input) const override {
        return openFFmpegSoundDecoder(input);
    }
    std::unique_ptr<zeiVideoEncoder> createVideoFile(const std::string& path,
                                                     const zesVideoWriterSettings& settings) const override {
        return createFFmpegVideoFile(path, settings);
    }
    std::unique_ptr<zeiCameraDecoder> createCameraDecoder(zeCameraPicture picture, int width, int height, int stride,
                                                          zePixelLayout layout) const override {
        return createFFmpegCameraDecoder(picture, width, height, stride, layout);
    }
};

}  // namespace

}  // namespace zePlatform
}  // namespace ZE

// The object is a function-local static, built once on the first call even when threads race, and
// callers must not delete it. A null host leaves the log as it was set before.
const ZE::zePlatform::zeiVideoCodecs* kelvraVideoCodecs(const ZE::zePlatform::zesVideoCodecsHost* host) {
    static const ZE::zePlatform::zecFFmpegVideoCodecs codecs;
    if (host != nullptr) ZE::zePlatform::setHost(*host);
    return &codecs;
}
