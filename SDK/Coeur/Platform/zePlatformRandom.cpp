/*
 * Fills a buffer from getrandom, which may give fewer bytes than asked, by calling it until none
 * are left to fill.
 */
#include "Coeur/Platform/zePlatformRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace ZE {
namespace zePlatform {

int fillRandomBytes(void* buffer, size_t size) {
    unsigned char* position = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(position, size, 0);
        if (got < 0) {
            // A signal interrupted the call before it gave any bytes, so the same request is
            // repeated.
            if (errno == EINTR) continue;
            return errno;
        }
        position += got;
        size -= static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace zePlatform
}  // namespace ZE
