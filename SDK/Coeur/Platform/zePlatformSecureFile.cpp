/*
 * Makes private folders and files in places that other users may write to. ensurePrivateFolder
 * puts folders it finds to the same test as those it makes, and openPrivateFileForWriting judges
 * the descriptor it has opened, not the path, which could come to name something else in between.
 */
#include "Coeur/Platform/zePlatformSecureFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Coeur/Base/zeResult.h"

namespace ZE {
namespace zePlatform {

namespace {

int checkOwnedFolder(const std::string& folder) {
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;  // a symbolic link is refused too
    if (info.st_uid != geteuid()) return EPERM;
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return EPERM;
    return 0;
}

}  // namespace

int ensurePrivateFolder(const std::string& base, const std::string& relative) {
    struct stat info;
    if (base.empty() || stat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ENOENT;
    std::string path = base;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        // Empty components are skipped, so "a//b/" makes a and then a/b.
        if (end > start) {
            if (path.back() != '/') path += '/';
            path.append(relative, start, end - start);
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
            // Each level is checked before the next one is made inside it.
            if (int refused = checkOwnedFolder(path)) return refused;
        }
        start = end + 1;
    }
    return 0;
}

int openPrivateFileForWriting(const std::string& path) {
    // O_TRUNC is left out on purpose: an existing file keeps its contents until its type and owner
    // have been checked, and only then does ftruncate empty it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ZE_FAILED;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        errno = EPERM;
        return ZE_FAILED;
    }
    if (ftruncate(fd, 0) != 0) {
        // close may change errno, which the caller reads.
        int error = errno;
        close(fd);
        errno = error;
        return ZE_FAILED;
    }
    return fd;
}

}  // namespace zePlatform
}  // namespace ZE
