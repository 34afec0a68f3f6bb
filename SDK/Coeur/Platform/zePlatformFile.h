#pragma once
// Files and folders of this machine: status, folder creation and listing, the
// current folder and first-byte locks. Paths are UTF-8 paths of this machine
// (see ZE::resolvePath); results are 0 or the errno of the failed call.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

struct PathStatus {
    bool isFolder = false;
    uint64_t size = 0;
};

// The status of what the path names, links followed.
int statPath(const std::string& path, PathStatus& status);

// True when the name exists, a dangling link included (links are not followed).
bool nameExists(const std::string& path);

// Creates the folder and its missing parents with the given mode (the umask
// applies). An existing folder is success; a file in the way is ENOTDIR.
int makeFolderTree(const std::string& path, unsigned mode);

// The path with its symbolic links resolved: the longest leading part that
// exists (links not followed to find it) goes through realpath, the missing
// rest is appended as written. The path is absolute, without "." or "..".
// 0, or the errno of realpath (a dangling link or a loop among the parts).
int resolveLinks(const std::string& path, std::string& resolved);

int currentFolder(std::string& folder);

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};

// The entries of a folder, without "." and "..", in no particular order.
// openFailed tells whether the folder could not be opened at all (else the
// error came while reading it).
int listFolder(const std::string& path, std::vector<FolderEntry>& entries, bool& openFailed);
int listFolderNames(const std::string& path, std::vector<std::string>& names);

// A descriptor open for reading an existing file, or the errno.
int openForReading(const std::string& path, int& descriptor);
void closeDescriptor(int descriptor);

// Advisory shared lock of the first byte, owned by the open file description
// (not the process): others may read and read-lock, a write lock is refused.
int lockFirstByte(int descriptor);
int unlockFirstByte(int descriptor);

}  // namespace zePlatform
}  // namespace ZE
