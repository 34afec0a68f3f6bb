/*
 * Wraps POSIX file calls so that most failures come back as errno values instead of exceptions.
 * Folder creation walks a path from its root down, link resolution walks from its end up, and both
 * listing functions share readFolder(), which hands each entry to a visitor while the folder is
 * still open.
 */
#include "Coeur/Platform/zePlatformFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace ZE {
namespace zePlatform {

int statPath(const std::string& path, PathStatus& status) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errno;
    status.isFolder = S_ISDIR(info.st_mode);
    status.size = static_cast<uint64_t>(info.st_size);
    return 0;
}

bool nameExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

namespace {

int makeOneFolder(const std::string& path, unsigned mode) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return 0;
    int error = errno;
    // Made by someone else in the meantime.
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    // EEXIST here means the name is taken by something other than a folder, reported as ENOTDIR
    // like the first check does.
    return error == EEXIST ? ENOTDIR : error;
}

}  // namespace

int makeFolderTree(const std::string& path, unsigned mode) {
    if (path.empty()) return ENOENT;
    size_t end = path.find_first_not_of('/');
    // Each round creates one longer prefix, and runs of slashes count as one: "/a//b/" makes "/a",
    // then "/a//b", and ends at the trailing slash. A path of slashes alone never enters the loop
    // and succeeds.
    while (end != std::string::npos) {
        end = path.find('/', end);
        std::string prefix = path.substr(0, end);
        if (int error = makeOneFolder(prefix, mode)) return error;
        if (end != std::string::npos) end = path.find_first_not_of('/', end);
    }
    return 0;
}

int resolveLinks(const std::string& path, std::string& resolved) {
    if (path.empty() || path[0] != '/') return EINVAL;
    std::string existing = path;
    // Strips trailing parts until a name exists. With "/data/link" present and linked to "/mnt/x",
    // "/data/link/new/a.txt" shrinks to "/data/link" and resolves to "/mnt/x/new/a.txt". A
    // dangling link counts as existing, so realpath reports it instead of it passing for a missing
    // part.
    while (existing.size() > 1 && !nameExists(existing)) {
        const size_t separator = existing.rfind('/');
        // A separator at 0 is the root's own slash; it is kept, so the text never becomes empty
        // and the loop stops at "/".
        existing.erase(separator == 0 ? 1 : separator);
    }
    char* real = realpath(existing.c_str(), nullptr);
    if (real == nullptr) return errno;
    resolved = real;
    std::free(real);
    std::string rest = path.substr(existing.size());
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (!rest.empty()) {
        // When only "/" existed, the resolved part already ends in a slash and a second one must
        // not be added.
        if (resolved.back() != '/') resolved += '/';
        resolved += rest;
    }
    return 0;
}

int currentFolder(std::string& folder) {
    std::string buffer(256, '\0');
    // ERANGE means the buffer is too small, so it doubles from 256 to 512 and so on; other errors
    // end the search.
    while (getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE) return errno;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    folder = buffer;
    return 0;
}

namespace {

bool isDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

template <typename Visit>
int readFolder(const std::string& path, bool& openFailed, Visit visit) {
    openFailed = false;
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        openFailed = true;
        return errno;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared every round because the visitor's own calls may have set it.
        errno = 0;
        struct dirent* entry = readdir(folder);
        if (!entry) {
            error = errno;
            break;
        }
        if (!isDotName(entry->d_name)) visit(dirfd(folder), *entry);
    }
    closedir(folder);
    return error;
}

}  // namespace

int listFolder(const std::string& path, std::vector<FolderEntry>& entries, bool& openFailed) {
    return readFolder(path, openFailed, [&entries](int folder, const struct dirent& entry) {
        FolderEntry item;
        item.name = entry.d_name;
        if (entry.d_type == DT_DIR) {
            item.isFolder = true;
        } else if (entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK) {
            struct stat info;
            // Some file systems give no type, and a link gives only its own, so the target is
            // examined, relative to the open folder. A dangling link counts as no folder.
            item.isFolder = fstatat(folder, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(std::move(item));
    });
}

int listFolderNames(const std::string& path, std::vector<std::string>& names) {
    bool openFailed;
    return readFolder(path, openFailed,
                      [&names](int, const struct dirent& entry) { names.emplace_back(entry.d_name); });
}

int openForReading(const std::string& path, int& descriptor) {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return descriptor < 0 ? errno : 0;
}

void closeDescriptor(int descriptor) { close(descriptor); }

namespace {

int setFirstByteLock(int descriptor, short type) {
    // Zeroing the structure matters: open file description locks require l_pid to be 0.
    // F_OFD_SETLK does not wait, so a conflicting lock returns an error at once.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return fcntl(descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

int lockFirstByte(int descriptor) { return setFirstByteLock(descriptor, F_RDLCK); }
int unlockFirstByte(int descriptor) { return setFirstByteLock(descriptor, F_UNLCK); }

}  // namespace zePlatform
}  // namespace ZE
