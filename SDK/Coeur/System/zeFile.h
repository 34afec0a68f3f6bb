#pragma once
// The file layer: whole-file reads from folders and zip/apk archives, writes,
// folder trees, attributes, absolute and relative paths, locked files and the
// directory parser. Paths are wide; see resolvePath for how scenario paths
// written on Windows find their file here.

#include <cstdint>
#include <memory>
#include <string>

namespace ZE {

// The one place where a path of the system becomes a path of this machine:
// both separators are accepted, a drive letter or a leading separator makes the
// path absolute, and when the exact name is missing each component is matched
// without regard to letter case. Past a zip or apk archive file the rest is
// matched the same way against its entry names (and folders of entries) and
// spelled as the archive spells it. Returns the UTF-8 path to hand to the OS.
std::string resolvePath(const std::wstring& path);

// Whole-file reads: the buffer is malloc'ed (one zero byte past the size), the
// caller frees it; on failure there is no buffer. Archive paths (".zip/" or
// ".apk/" and the entry name, either separator) are read from the archive first,
// then from the disk; an entry that cannot be read whole is ZE_IO_ERROR. Disk files are
// read whole, whatever their size. The binary flag changes nothing here.
int readFile(const std::wstring& path, char** buffer, uint64_t* size, bool binary);
int readFileToString(const std::wstring& path, std::string& out, bool binary = true);
int readFileHead(const std::wstring& path, char* buffer, uint64_t maxCount, uint64_t* countRead);
int writeFile(const std::wstring& path, const void* data, uint64_t count, bool binary);
int writeStringToFile(const std::wstring& path, const std::string& data, bool binary);

bool splitArchivePath(const std::wstring& path, bool* isApk, std::wstring* archive, std::wstring* entry);

int createFolderTree(const std::wstring& folder);
int deleteFileOrFolder(const std::wstring& path);
int getFileSize(const std::wstring& path, uint64_t* size);
bool isAbsolutePath(const std::wstring& path);
bool isDirectory(const std::wstring& path);
bool isFile(const std::wstring& path);
bool getFullPath(std::wstring& path);
bool getFullFolderPath(std::wstring& path);
bool makeRelativePath(std::wstring& out, const std::wstring& target, const std::wstring& base);

// Locked files: held open with an advisory shared lock of the first byte (others
// may read, a write lock is refused). There is no hidden attribute here, so hide
// does nothing. A file that cannot be opened or locked is not listed. Paths are
// compared exactly.
void lockFile(const std::wstring& path, bool hide);
void unlockFile(const std::wstring& path, bool close);
bool isFileLocked(const std::wstring& path);

enum zeDirectoryEntryKind : int { ZE_ENTRY_FILE = 1, ZE_ENTRY_FOLDER = 2 };

// Enumerates a folder (entries in name order, "." and ".." left out); the
// pattern takes '*' and '?' without regard to case.
class zecDirectoryParser {
public:
    zecDirectoryParser();
    ~zecDirectoryParser();
    zecDirectoryParser(const zecDirectoryParser&) = delete;
    zecDirectoryParser& operator=(const zecDirectoryParser&) = delete;

    int open(const std::wstring* folder, const char* pattern);
    bool next(int* kind, std::wstring& name, bool fullPath);
    void close();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace ZE
