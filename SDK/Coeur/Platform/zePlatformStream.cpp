/*
 * Turns a privately opened descriptor into a stdio stream that owns it.
 */
#include "Coeur/Platform/zePlatformStream.h"

#include <cerrno>
#include <unistd.h>

#include "Coeur/Platform/zePlatformSecureFile.h"

namespace ZE {
namespace zePlatform {

FILE* openPrivateStreamForWriting(const std::string& path) {
    int fd = openPrivateFileForWriting(path);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "w");
    if (!stream) {
        // close may change errno, and the caller needs the one fdopen set.
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

}  // namespace zePlatform
}  // namespace ZE
