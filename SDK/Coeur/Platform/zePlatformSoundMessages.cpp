#include "Coeur/Platform/zePlatformSoundMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "Coeur/Base/zeLogSink.h"

namespace ZE {
namespace zePlatform {

namespace {

// ALSA's lines, as it would print them ("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default").
void logAlsaMessage(const char* file, int line, const char* function, int error, const char* format, ...) {
    if (!isLogEnabled(ZE_LOG_WARNING)) return;
    std::string text;
    va_list args;
    va_start(args, format);
    formatStringV(text, format, args);
    va_end(args);
    if (error) text += std::string(": ") + snd_strerror(error);
    ZE_LOG_WARNING("ALSA lib %s:%d:(%s) %s", file, line, function, text.c_str());
}

}  // namespace

void routeSoundLibraryMessages() {
    snd_lib_error_set_handler(logAlsaMessage);
    // OpenAL reads its variables at its first call.
    if (!std::getenv("ALSOFT_LOGFILE") && !std::getenv("ALSOFT_LOGLEVEL")) setenv("ALSOFT_LOGLEVEL", "0", 1);
}

}  // namespace zePlatform
}  // namespace ZE
