// The process-wide list of files held open with their first byte locked.

#include <algorithm>
#include <list>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Platform/zePlatformFile.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeMutex.h"

namespace ZE {

namespace {

struct LockedFile {
    std::wstring path;
    int descriptor;
};

// The list and its mutex; the descriptors stay open until the process ends.
struct LockedFileList {
    zecMutex mutex;
    std::list<LockedFile> files;

    std::list<LockedFile>::iterator find(const std::wstring& path) {
        return std::find_if(files.begin(), files.end(), [&path](const LockedFile& file) { return file.path == path; });
    }
};

LockedFileList& lockedFiles() {
    static LockedFileList list;
    return list;
}

void logLockError(int error) { ZE_LOG_ERROR("ERROR CODE: %d", error); }

}  // namespace

// There is no hidden attribute on this system: the hide flag changes nothing.
void lockFile(const std::wstring& path, bool /*hide*/) {
    LockedFileList& list = lockedFiles();
    zecMutexLock guard(list.mutex);
    auto listed = list.find(path);
    if (listed != list.files.end()) {
        if (int error = zePlatform::lockFirstByte(listed->descriptor)) logLockError(error);
        return;
    }
    int descriptor = -1;
    int error = zePlatform::openForReading(resolvePath(path), descriptor);
    if (!error) {
        error = zePlatform::lockFirstByte(descriptor);
        if (error) zePlatform::closeDescriptor(descriptor);
    }
    // Only a lock that was taken is listed.
    if (error) {
        logLockError(error);
        return;
    }
    list.files.push_back({path, descriptor});
}

void unlockFile(const std::wstring& path, bool close) {
    LockedFileList& list = lockedFiles();
    zecMutexLock guard(list.mutex);
    auto listed = list.find(path);
    if (listed == list.files.end()) return;
    if (int error = zePlatform::unlockFirstByte(listed->descriptor)) logLockError(error);
    if (close) {
        zePlatform::closeDescriptor(listed->descriptor);
        list.files.erase(listed);
    }
}

bool isFileLocked(const std::wstring& path) {
    LockedFileList& list = lockedFiles();
    zecMutexLock guard(list.mutex);
    return list.find(path) != list.files.end();
}

}  // namespace ZE
