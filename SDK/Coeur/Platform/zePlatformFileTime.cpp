/*
 * Asks stat for the path's st_mtime and widens it to 64 bits, leaving seconds untouched on
 * failure.
 */
#include "Coeur/Platform/zePlatformFileTime.h"

#include <cerrno>
#include <sys/stat.h>

namespace ZE {
namespace zePlatform {

int modificationTime(const std::string& path, int64_t& seconds) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    seconds = static_cast<int64_t>(info.st_mtime);
    return 0;
}

}  // namespace zePlatform
}  // namespace ZE
