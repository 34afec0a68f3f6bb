#pragma once
// The sound libraries' own messages, which they print on the standard error:
// ALSA's go to the log through its error handler, and OpenAL's are turned off
// (its log level 0; it writes its log only when it ends), unless the user set
// ALSOFT_LOGLEVEL or ALSOFT_LOGFILE. Without a device, the sound renderer's own
// error says that sound is off.

namespace ZE {
namespace zePlatform {

// Call before any other thread starts (it sets a variable of the environment)
// and before the first OpenAL call.
void routeSoundLibraryMessages();

}  // namespace zePlatform
}  // namespace ZE
