/*
 * Classifies and tidies the wide paths of scene files and builds unique narrow names. The
 * functions that split a path run it through normalizePath first, which asks pathKind whether it
 * is an existing folder, so their answers depend on the disk at the time of the call. The trailing
 * slash left on a folder is what tells it from a file afterwards. The name counter is the only
 * state kept here, and it is not guarded against concurrent calls.
 */
#include "Scenette/zeScenettePath.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"

namespace ZE {

// The folder test comes first, so a path that splits as an archive path is a file only when its
// inner part does not end in a slash.
int pathKind(const std::wstring& path) {
    if (path.empty()) return ZE_PATH_NONE;
    std::wstring inner;
    const bool inArchive = splitArchivePath(path, nullptr, nullptr, &inner);
    if (isDirectory(path) || (!inner.empty() && inner.back() == L'/')) return ZE_PATH_FOLDER;
    if (isFile(path) || inArchive) return ZE_PATH_FILE;
    return ZE_PATH_NONE;
}

std::wstring normalizePath(const std::wstring& path) {
    std::wstring result;
    result.reserve(path.size() + 1);
    for (wchar_t c : path) {
        if (c == L'\\') c = L'/';
        if (c == L'/' && !result.empty() && result.back() == L'/') continue;
        result += c;
    }
    // With a/b an existing folder, "a\\b" and "a//b" both become "a/b/"; otherwise they become
    // "a/b".
    if (!result.empty() && result.back() != L'/' && pathKind(result) == ZE_PATH_FOLDER) result += L'/';
    return result;
}

// An existing folder gives an empty name, because its normal form ends in the slash.
std::wstring pathFileName(const std::wstring& path) {
    const std::wstring normal = normalizePath(path);
    const size_t slash = normal.rfind(L'/');
    return slash == std::wstring::npos ? normal : normal.substr(slash + 1);
}

std::wstring pathExtension(const std::wstring& path) {
    const std::wstring name = pathFileName(path);
    // The last dot counts: "a.tar.gz" gives "gz" and ".cfg" gives "cfg".
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring pathFolder(const std::wstring& path) {
    std::wstring folder = normalizePath(path);
    if (pathKind(folder) == ZE_PATH_FOLDER) return folder;
    const size_t slash = folder.rfind(L'/');
    // The slash is kept. A bare file name has none, stays whole and fails the folder test below,
    // which gives an empty result.
    if (slash != std::wstring::npos) folder.resize(slash + 1);
    return pathKind(folder) == ZE_PATH_FOLDER ? folder : std::wstring();
}

bool hasDrive(const std::wstring& path) { return path.size() >= 2 && path[1] == L':'; }

std::wstring pathDrive(const std::wstring& path) { return hasDrive(path) ? path.substr(0, 2) : std::wstring(); }

std::wstring programFilePath() {
    std::wstring path;
    getProgramPath(path);
    return normalizePath(path);
}

std::wstring currentFolderPath() {
    std::wstring folder;
    getCurrentFolder(folder);
    return normalizePath(folder);
}

bool setCurrentFolderPath(const std::wstring& path) {
    std::error_code error;
    std::filesystem::current_path(resolvePath(path), error);
    return !error;
}

bool createFolderPath(const std::wstring& path) { return createFolderTree(path) == 0; }

std::string makeSceneUniqueName(std::string_view prefix, std::string_view suffix) {
    static uint32_t counter = 0;
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t number = counter++;
    std::string name;
    name.reserve(prefix.size() + 8 + suffix.size());
    name.append(prefix);
    // Highest digit first: number 26 is written as "0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(number >> shift) & 0xF];
    name.append(suffix);
    return name;
}

}  // namespace ZE
