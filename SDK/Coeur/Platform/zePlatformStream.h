#pragma once
// A stdio stream on a file opened privately (see zePlatformSecureFile.h).

#include <cstdio>
#include <string>

namespace ZE {
namespace zePlatform {

// Creates or empties the file without following a link (mode 0600, refused when
// another user owns it) and returns a stream for writing; null with errno set.
FILE* openPrivateStreamForWriting(const std::string& path);

}  // namespace zePlatform
}  // namespace ZE
