#include "Coeur/System/zeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Platform/zePlatformFile.h"
#include "Coeur/System/zeArchive.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool startsWithDrive(const std::wstring& path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z'));
}

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// Names are compared in the C.UTF-8 locale, so that case folding goes beyond ASCII.
const std::locale& nameLocale() {
    static const std::locale locale = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

// The wide form of a UTF-8 name; empty for a name that is no valid UTF-8.
std::wstring decodedName(const std::string& name) {
    std::wstring wide;
    decodeUtf8(name, wide);
    return wide;
}

// Lower case, one character for one, so positions stay those of the original.
std::wstring lowered(std::wstring wide) {
    std::use_facet<std::ctype<wchar_t>>(nameLocale()).tolower(&wide[0], &wide[0] + wide.size());
    return wide;
}

// The lower-case wide form of a UTF-8 name; empty for a name that is no valid UTF-8.
std::wstring foldedName(const std::string& name) { return lowered(decodedName(name)); }

// The entry of a folder whose name equals the given one without regard to
// case; the smallest such name when there are several, so the answer does not
// depend on the order of the folder.
bool findNameWithoutCase(const std::string& folder, const std::string& name, std::string& found) {
    const std::wstring wanted = foldedName(name);
    if (wanted.empty()) return false;
    std::vector<std::string> names;
    zePlatform::listFolderNames(folder.empty() ? "." : folder, names);
    std::sort(names.begin(), names.end());
    for (const std::string& candidate : names) {
        if (foldedName(candidate) == wanted) {
            found = candidate;
            return true;
        }
    }
    return false;
}

// True when the path names the given entry or something below it.
bool namesEntryOrBelow(const std::string& entry, const std::string& path) {
    return entry.compare(0, path.size(), path) == 0 && (entry.size() == path.size() || entry[path.size()] == '/');
}

// The part of a path inside an archive (not empty, '/' between its names),
// spelled as the archive spells it: an entry or a folder of entries of that
// name, exactly or else without regard to case (the smallest spelling when
// there are several). As written when the archive holds no such entry.
std::string matchEntryName(const std::string& archive, const std::string& inner) {
    const bool trailing = inner.back() == '/';
    const std::string name = trailing ? inner.substr(0, inner.size() - 1) : inner;
    std::vector<std::string> entries;
    if (name.empty() || !listArchiveEntryNames(archive, entries)) return inner;
    for (const std::string& entry : entries)
        if (namesEntryOrBelow(entry, name)) return inner;
    const std::wstring wanted = foldedName(name);
    if (wanted.empty()) return inner;
    std::wstring best;
    for (const std::string& entry : entries) {
        const std::wstring spelled = decodedName(entry);
        if (spelled.size() < wanted.size() || (spelled.size() > wanted.size() && spelled[wanted.size()] != L'/'))
            continue;
        const std::wstring candidate = spelled.substr(0, wanted.size());
        if (lowered(candidate) == wanted && (best.empty() || candidate < best)) best = candidate;
    }
    return best.empty() ? inner : wideToUtf8(best) + (trailing ? "/" : "");
}

// An archive the readers open: a file named as splitArchivePath expects one.
bool isArchiveFile(const std::string& path) {
    const size_t size = path.size();
    if (size < 4 || (path.compare(size - 4, 4, ".zip") != 0 && path.compare(size - 4, 4, ".apk") != 0)) return false;
    zePlatform::PathStatus status;
    return zePlatform::statPath(path, status) == 0 && !status.isFolder;
}

// Walks the path component by component and replaces each missing one by the
// entry that differs only in letter case. From the first component that has no
// such entry on, the rest stays as written (a file or folder still to be made).
// Past an archive file the rest is spelled as its entries are.
std::string matchLetterCase(const std::string& path) {
    const bool absolute = path[0] == '/';
    const bool trailing = path.back() == '/';
    std::string current = absolute ? "/" : "";
    bool matching = true;
    const std::vector<std::string> components = splitComponents(path);
    for (size_t i = 0; i < components.size(); ++i) {
        std::string component = components[i];
        if (matching && component != "." && component != ".." && !zePlatform::nameExists(current + component)) {
            std::string found;
            if (findNameWithoutCase(current, component, found)) component = found;
            else matching = false;
        }
        current += component;
        if (matching && i + 1 < components.size() && isArchiveFile(current)) {
            std::string inner;
            for (size_t j = i + 1; j < components.size(); ++j) inner += components[j] + '/';
            if (!trailing) inner.pop_back();
            return current + '/' + matchEntryName(current, inner);
        }
        if (i + 1 < components.size() || trailing) current += '/';
    }
    return current;
}

// Removes "." and ".." (as far as the root) from an absolute path.
std::string normaliseAbsolute(const std::string& path) {
    std::vector<std::string> kept;
    for (const std::string& component : splitComponents(path)) {
        if (component == ".") continue;
        if (component == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string result;
    for (const std::string& component : kept) result += "/" + component;
    const std::string last = path.substr(path.rfind('/') + 1);
    if (result.empty() || last.empty() || last == "." || last == "..") result += '/';
    return result;
}

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

int readFromDisk(const std::wstring& path, char** buffer, uint64_t* size) {
    const std::string name = resolvePath(path);
    zePlatform::PathStatus status;
    if (zePlatform::statPath(name, status) != 0 || status.isFolder) return ZE_BAD_INDEX;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return ZE_BAD_INDEX;
    long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return ZE_IO_ERROR;
    }
    // Read to the end of the file, also past the size it had (virtual files
    // tell 0, others may grow); one byte more holds a terminating zero.
    size_t capacity = static_cast<size_t>(end);
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    if (!data) {
        std::fclose(file);
        return ZE_ALLOC_FAILED;
    }
    size_t used = 0;
    for (;;) {
        used += std::fread(data + used, 1, capacity - used, file);
        if (used < capacity) break;
        int next = std::fgetc(file);
        if (next == EOF) break;
        capacity = capacity * 2 + 4096;
        char* larger = static_cast<char*>(std::realloc(data, capacity + 1));
        if (!larger) {
            std::free(data);
            std::fclose(file);
            return ZE_ALLOC_FAILED;
        }
        data = larger;
        data[used++] = static_cast<char>(next);
    }
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) failed = true;
    if (failed) {
        std::free(data);
        return ZE_IO_ERROR;
    }
    data[used] = 0;
    *buffer = data;
    *size = used;
    return ZE_OK;
}

// The archive kind chosen by the first marker found: ".zip/", ".zip\", ".apk/", ".apk\".
const wchar_t* archiveKindOf(const std::wstring& path) {
    if (path.find(L".zip/") != std::wstring::npos || path.find(L".zip\\") != std::wstring::npos) return L"zip";
    if (path.find(L".apk/") != std::wstring::npos || path.find(L".apk\\") != std::wstring::npos) return L"apk";
    return nullptr;
}

}  // namespace

std::string resolvePath(const std::wstring& path) {
    std::wstring local = path;
    std::replace(local.begin(), local.end(), L'\\', L'/');
    if (startsWithDrive(local)) {
        local.erase(0, 2);
        if (local.empty() || local[0] != L'/') local.insert(local.begin(), L'/');
    }
    if (local.empty()) return std::string();
    std::string name = wideToUtf8(local);
    if (name.empty() || zePlatform::nameExists(name)) return name;
    return matchLetterCase(name);
}

int readFile(const std::wstring& path, char** buffer, uint64_t* size, bool /*binary: same bytes here*/) {
    *buffer = nullptr;
    *size = 0;
    std::wstring full = path;
    if (getFullPath(full)) {
        if (const wchar_t* kind = archiveKindOf(full)) {
            int result = readFileFromArchive(full, kind, buffer, size);
            // A damaged entry is an error of its own; any other failure may
            // still be a file on disk.
            if (result == ZE_OK || result == ZE_IO_ERROR) return result;
        }
    }
    return readFromDisk(path, buffer, size);
}

int readFileToString(const std::wstring& path, std::string& out, bool binary) {
    char* buffer = nullptr;
    uint64_t size = 0;
    int result = readFile(path, &buffer, &size, binary);
    if (result == ZE_OK) out.assign(buffer, static_cast<size_t>(size));
    std::free(buffer);
    return result;
}

int readFileHead(const std::wstring& path, char* buffer, uint64_t maxCount, uint64_t* countRead) {
    const std::string name = resolvePath(path);
    zePlatform::PathStatus status;
    if (zePlatform::statPath(name, status) != 0 || status.isFolder) return ZE_BAD_INDEX;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) return ZE_BAD_INDEX;
    size_t count = std::fread(buffer, 1, static_cast<size_t>(maxCount), file);
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) failed = true;
    if (failed) return ZE_IO_ERROR;
    *countRead = count;
    return ZE_OK;
}

int writeFile(const std::wstring& path, const void* data, uint64_t count, bool /*binary: same bytes here*/) {
    FILE* file = std::fopen(resolvePath(path).c_str(), "wb");
    if (!file) return ZE_BAD_INDEX;
    bool failed = count > 0 && std::fwrite(data, 1, static_cast<size_t>(count), file) != count;
    if (std::fclose(file) != 0) failed = true;
    return failed ? ZE_IO_ERROR : ZE_OK;
}

int writeStringToFile(const std::wstring& path, const std::string& data, bool binary) {
    return writeFile(path, data.data(), data.size(), binary);
}

int createFolderTree(const std::wstring& folder) {
    if (folder.empty()) return ZE_OK;  // the current folder
    const std::string path = resolvePath(folder);
    if (path.empty()) return ZE_LOG_SYSCALL_FAILURE("mkdir", EILSEQ);
    if (int error = zePlatform::makeFolderTree(path, 0777)) return ZE_LOG_SYSCALL_FAILURE("mkdir", error);
    return ZE_OK;
}

int deleteFileOrFolder(const std::wstring& path) {
    std::string name = resolvePath(path);
    // Without trailing separators: a link to a folder is removed, not followed.
    name.erase(name.find_last_not_of('/') + 1);
    // Never the root or an empty (unconvertible) path.
    if (name.empty()) return ZE_LOG_SYSCALL_FAILURE("remove", EINVAL);
    if (!zePlatform::nameExists(name)) return ZE_LOG_SYSCALL_FAILURE("remove", ENOENT);
    // remove_all removes links themselves and never follows them out of the tree.
    std::error_code error;
    std::filesystem::remove_all(name, error);
    if (error) return ZE_LOG_SYSCALL_FAILURE("remove", error.value());
    return ZE_OK;
}

int getFileSize(const std::wstring& path, uint64_t* size) {
    zePlatform::PathStatus status;
    if (int error = zePlatform::statPath(resolvePath(path), status)) {
        if (isMissingError(error)) return ZE_SYSCALL_FAILED;
        return ZE_LOG_SYSCALL_FAILURE("stat", error);
    }
    *size = status.isFolder ? 0 : status.size;
    return ZE_OK;
}

bool isAbsolutePath(const std::wstring& path) {
    return (!path.empty() && isSeparator(path[0])) || path.find(L':') != std::wstring::npos;
}

bool isDirectory(const std::wstring& path) {
    zePlatform::PathStatus status;
    return zePlatform::statPath(resolvePath(path), status) == 0 && status.isFolder;
}

bool isFile(const std::wstring& path) {
    zePlatform::PathStatus status;
    return zePlatform::statPath(resolvePath(path), status) == 0 && !status.isFolder;
}

bool getFullPath(std::wstring& path) {
    if (path.empty()) return false;
    std::string name = resolvePath(path);
    if (name.empty()) return false;
    if (name[0] != '/') {
        std::string current;
        if (zePlatform::currentFolder(current) != 0) return false;
        name = current + "/" + name;
    }
    std::wstring full = utf8ToWide(normaliseAbsolute(name));
    if (full.empty()) return false;
    path = full;
    return true;
}

bool getFullFolderPath(std::wstring& path) {
    std::wstring full = path;
    if (!getFullPath(full)) return false;
    full.erase(full.rfind(L'/') + 1);
    path = full;
    return true;
}

bool makeRelativePath(std::wstring& out, const std::wstring& target, const std::wstring& base) {
    out.clear();
    std::wstring from = base;
    if (from.empty() && getCurrentFolder(from) != ZE_OK) return false;
    size_t common = 0;
    const size_t shorter = std::min(target.size(), from.size());
    while (common < shorter && target[common] == from[common]) ++common;
    if (common == 0) return false;
    size_t separator = target.find_last_of(L"/\\", common - 1);
    if (separator == std::wstring::npos) return false;
    std::wstring relative = L"./";
    for (size_t i = separator + 1; i < from.size(); ++i)
        if (isSeparator(from[i]) && !isSeparator(from[i - 1])) relative += L"../";
    out = relative + target.substr(separator + 1);
    return true;
}

}  // namespace ZE
