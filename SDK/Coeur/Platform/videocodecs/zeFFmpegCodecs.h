#pragma once
// The module's FFmpeg decoders (pictures and sound) and encoder behind the video codecs interface.

#include <memory>
#include <string>

#include "Coeur/Platform/videocodecs/zeVideoCodecsModule.h"

namespace ZE {
namespace zePlatform {

std::unique_ptr<zeiMediaDecoder> openFFmpegMediaDecoder(const zesMediaInput& input);
std::unique_ptr<zeiSoundDecoder> openFFmpegSoundDecoder(const zesMediaInput& input);
std::unique_ptr<zeiVideoEncoder> createFFmpegVideoFile(const std::string& path,
                                                       const zesVideoWriterSettings& settings);
std::unique_ptr<zeiCameraDecoder> createFFmpegCameraDecoder(zeCameraPicture picture, int width, int height, int stride,
                                                            zePixelLayout layout);

}  // namespace zePlatform
}  // namespace ZE
