/*
 * Looks up the program's and the user's folders, and takes apart, joins and compares wide paths.
 * Folder lookups get a UTF-8 path from the platform layer, and handOutFolder turns it into a wide
 * one ending in a separator, so a file name can be appended directly. The text helpers accept both
 * separators and do not touch the disk, while creating, opening and containment checks go through
 * the path resolution of the file layer.
 */
#include "Coeur/System/zeFolders.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Platform/zePlatformFile.h"
#include "Coeur/Platform/zePlatformFolders.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

size_t lastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

// A folder of this machine handed out as a wide folder; ZE_SYSCALL_FAILED when there is none.
int handOutFolder(const std::string& folder, std::wstring& out) {
    if (folder.empty()) return ZE_SYSCALL_FAILED;
    std::wstring wide = utf8ToWide(folder);
    // An empty conversion counts as failure, and out is assigned only after this check, so a
    // failed call leaves the caller's string as it was.
    if (wide.empty()) return ZE_SYSCALL_FAILED;
    ensureTrailingSeparator(wide);
    out = wide;
    return ZE_OK;
}

// The full path as this machine spells it, its links resolved; empty when it cannot be.
std::string resolvedFullPath(const std::wstring& path) {
    std::wstring full = path;
    std::string resolved;
    // getFullPath comes first, so links are resolved on an absolute path that already has its
    // letter case matched.
    if (!getFullPath(full) || zePlatform::resolveLinks(wideToUtf8(full), resolved) != 0) return std::string();
    return resolved;
}

}  // namespace

int getProgramPath(std::wstring& path) {
    std::string program;
    if (zePlatform::programPath(program) != 0) return ZE_SYSCALL_FAILED;
    std::wstring wide = utf8ToWide(program);
    if (wide.empty()) return ZE_SYSCALL_FAILED;
    path = wide;
    return ZE_OK;
}

int getProgramFolder(std::wstring& folder) {
    std::wstring path;
    if (int result = getProgramPath(path)) return result;
    size_t separator = lastSeparator(path);
    if (separator == std::wstring::npos) return ZE_FAILED;
    // The separator stays: "/opt/app/run" gives "/opt/app/".
    folder = path.substr(0, separator + 1);
    return ZE_OK;
}

int getProgramFileName(std::wstring& name) {
    std::wstring path;
    if (int result = getProgramPath(path)) return result;
    size_t separator = lastSeparator(path);
    if (separator == std::wstring::npos) return ZE_FAILED;
    name = path.substr(separator + 1);
    return ZE_OK;
}

int getTempFolder(std::wstring& folder) { return handOutFolder(zePlatform::tempFolder(), folder); }

int getCurrentFolder(std::wstring& folder) {
    std::string current;
    if (zePlatform::currentFolder(current) != 0) return ZE_SYSCALL_FAILED;
    return handOutFolder(current, folder);
}

int getUserAppDataFolder(std::wstring& folder) { return handOutFolder(zePlatform::configFolder(), folder); }

int getUserDocumentsFolder(std::wstring& folder) {
    return handOutFolder(zePlatform::userFolder("DOCUMENTS", "Documents"), folder);
}

int getUserVideoFolder(std::wstring& folder) {
    return handOutFolder(zePlatform::userFolder("VIDEOS", "Videos"), folder);
}

int getUserMusicFolder(std::wstring& folder) {
    return handOutFolder(zePlatform::userFolder("MUSIC", "Music"), folder);
}

int getUserPicturesFolder(std::wstring& folder) {
    std::string pictures = zePlatform::userFolder("PICTURES", "Pictures");
    // Unlike the documents, video and music folders, this one is created here before it is handed
    // out, and the call fails when that does not succeed.
    if (pictures.empty() || zePlatform::makePrivateFolderTree(pictures) != 0) return ZE_SYSCALL_FAILED;
    return handOutFolder(pictures, folder);
}

bool getFileNameFromPath(const std::wstring& path, std::wstring& name, bool keepExtension) {
    size_t separator = lastSeparator(path);
    name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (!keepExtension) {
        // Only the last extension goes: "a.tar.gz" becomes "a.tar". A name without a dot is kept
        // whole.
        size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) {
            name.erase(dot);
            return true;
        }
    }
    // False for a path that ends in a separator, since no name follows it.
    return !name.empty();
}

bool getFolderFromPath(const std::wstring& path, std::wstring& folder) {
    size_t separator = lastSeparator(path);
    if (separator == std::wstring::npos) return false;
    folder = path.substr(0, separator + 1);
    return true;
}

bool getFileExtension(const std::wstring& path, std::wstring& extension) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    extension = path.substr(dot + 1);
    // The extension comes without its dot; a path ending in a dot gives an empty one and false.
    return !extension.empty();
}

int createFolderOfPath(const std::wstring& path) {
    std::wstring folder;
    // A bare file name has no folder part, so there is nothing to create and that is success.
    if (!getFolderFromPath(path, folder)) return ZE_OK;
    return createFolderTree(folder);
}

void ensureTrailingSeparator(std::wstring& path) {
    // An empty path stays empty, because a separator alone would turn it into the root.
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'/';
}

void appendPath(std::wstring& base, const std::wstring& path) {
    // An absolute path replaces the base: "/a" and "b" give "/a/b", but "/a" and "/b" give "/b". A
    // path with a colon counts as absolute too.
    if (base.empty() || isAbsolutePath(path)) {
        base = path;
        return;
    }
    ensureTrailingSeparator(base);
    base += path;
}

bool isPathInsideFolders(const std::wstring& path, const std::vector<std::wstring>& folders) {
    // Both sides are compared with links resolved, so a link inside a folder that leads elsewhere
    // does not count as inside. A target that cannot be resolved is never inside, and a folder
    // that cannot be resolved is skipped.
    const std::string target = resolvedFullPath(path);
    if (target.empty()) return false;
    for (const std::wstring& folder : folders) {
        std::string root = resolvedFullPath(folder);
        if (root.empty()) continue;
        // The closing separator keeps the match on whole names: root "/data/app/" does not match
        // "/data/apple/x". The size test below leaves out a path equal to the root.
        if (root.back() != '/') root += '/';
        if (target.size() > root.size() && target.compare(0, root.size(), root) == 0) return true;
    }
    return false;
}

// On success the caller owns the stream and must close it; on failure *file is null.
int openFile(const std::wstring& name, const std::wstring& mode, FILE** file) {
    *file = std::fopen(resolvePath(name).c_str(), wideToUtf8(mode).c_str());
    return *file ? ZE_OK : ZE_FAILED;
}

}  // namespace ZE
