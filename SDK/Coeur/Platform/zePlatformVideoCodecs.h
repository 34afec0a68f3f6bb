#pragma once
// The video codecs module (libkelvra_videocodecs.so), loaded from the running
// program's folder the first time a video is opened, a camera started or a
// video written.

#include <string>

#include "Coeur/Platform/videocodecs/zeVideoCodecsModule.h"

namespace ZE {
namespace zePlatform {

// The module's codecs; null, with one logged line, when it cannot be loaded
// (tried again on the next call).
const zeiVideoCodecs* videoCodecs();

// The folder (ending with '/') the module is loaded from; empty, the default,
// is the running program's folder. A module already loaded stays loaded: the
// libraries it brings are not made to be unloaded.
void setVideoCodecsFolder(const std::string& folder);

}  // namespace zePlatform
}  // namespace ZE
