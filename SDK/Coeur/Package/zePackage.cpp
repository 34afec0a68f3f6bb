/*
 * Reads whole files and undoes their packing, replaces files on disk, and feeds files to an MD5
 * context. Reading fetches all the bytes first, then lets the grip checks choose between
 * deciphering, LZMA unpacking and handing the bytes back unchanged. Writing builds a temporary
 * file beside the target and renames it into place as the last step. Reads and writes report
 * failure by their return value, whereas the digest functions throw when a file cannot be opened.
 */
#include "Coeur/Package/zePackage.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "Coeur/Base/zeMD5.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Package/zePkgGrip.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

constexpr size_t kFileBlock = 0x4000;

// Takes over the open file and closes it, so callers must not close it again. The context is only
// added to, not finished, so several files can be chained into one digest.
void digestStream(zesMd5Context* context, FILE* file) {
    uint8_t block[kFileBlock];
    size_t read;
    while ((read = std::fread(block, 1, sizeof(block), file)) > 0) md5Update(context, block, read);
    std::fclose(file);
}

[[noreturn]] void throwOpenFailure(const std::string& path) {
    throw getDigestErrorPrefix() + "Cannot open input file : " + path;
}

namespace fs = std::filesystem;
using namespace zenPkg::zenPkgGrip;

constexpr size_t kLongestTypedPath = 260;

bool isAcceptedFileType(int fileType) {
    return fileType == ZE_PKG_FILE_XML || fileType == ZE_PKG_FILE_DAT || fileType == ZE_PKG_FILE_BMP ||
           fileType == ZE_PKG_FILE_JPEG;
}

wchar_t toUpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? c - (L'a' - L'A') : c; }

// Only the path is folded to upper case, so the suffix must already be upper case. Folding covers
// a to z alone and does not depend on the locale.
bool endsWithNoCase(const std::wstring& path, std::wstring_view upperSuffix) {
    if (path.size() < upperSuffix.size()) return false;
    const size_t start = path.size() - upperSuffix.size();
    for (size_t i = 0; i < upperSuffix.size(); ++i)
        if (toUpperAscii(path[start + i]) != upperSuffix[i]) return false;
    return true;
}

// Opens a new file beside the target for the content that is to replace it.
std::FILE* openReplacement(const fs::path& target, fs::path& replacement) {
    std::random_device random;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".~%08x", static_cast<unsigned>(random()));
        replacement = target;
        replacement += suffix;
        // The x mode makes the open fail when the name already exists, so another writer's
        // temporary file is not overwritten; the next attempt draws a new suffix.
        if (std::FILE* file = std::fopen(replacement.c_str(), "wbx")) return file;
    }
    return nullptr;
}

}  // namespace

bool readPackagedFile(const std::wstring& path, std::string& out, int fileType) {
    if (!isAcceptedFileType(fileType)) return false;
    out.clear();
    std::string bytes;
    if (readFileToString(path, bytes, true) != 0) return false;
    if (isCryptGripped(bytes)) return ungripCrypt(bytes, out);
    if (isLZMAGripped(bytes)) return ungripLZMA(bytes, out);
    out.swap(bytes);
    return true;
}

bool canReadPackagedFile(const std::wstring& path) {
    std::string scratch;
    return readPackagedFile(path, scratch, ZE_PKG_FILE_XML);
}

bool isPackedFile(const std::wstring& path) {
    std::string bytes;
    // Only the envelope is recognised here, nothing is unpacked, so true does not promise that
    // readPackagedFile will succeed.
    return readFileToString(path, bytes, true) == 0 && (isCryptGripped(bytes) || isLZMAGripped(bytes));
}

bool getFileTypeFromExtension(const std::wstring& path, int& fileType) {
    static constexpr struct {
        std::wstring_view extension;
        int type;
    } kExtensions[] = {
        {L".XML", ZE_PKG_FILE_XML}, {L".DAT", ZE_PKG_FILE_DAT},   {L".BMP", ZE_PKG_FILE_BMP},
        {L".JPG", ZE_PKG_FILE_JPG}, {L".JPEG", ZE_PKG_FILE_JPEG},
    };
    if (path.size() > kLongestTypedPath) return false;
    for (const auto& entry : kExtensions) {
        if (endsWithNoCase(path, entry.extension)) {
            fileType = entry.type;
            return true;
        }
    }
    return false;
}

bool writeTextFile(const std::string& text, const std::wstring& path) {
    std::error_code error;
    fs::path target(resolvePath(path));
    // A rename onto a link would replace the link itself, so the file behind it becomes the
    // target. A dangling link fails here, before anything is written.
    if (fs::is_symlink(target, error)) {
        target = fs::canonical(target, error);
        if (error) return false;
    }
    fs::path replacement;
    std::FILE* file = openReplacement(target, replacement);
    if (!file) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close comes first in the expression so that it happens even after a short write;
    // buffered data may fail only at this point.
    written = std::fclose(file) == 0 && written;
    if (written) {
        const fs::file_status old = fs::status(target, error);
        // A new target keeps the default permissions. The rename resets the error code, so failing
        // to copy permissions does not fail the write.
        if (fs::exists(old)) fs::permissions(replacement, old.permissions(), error);
        fs::rename(replacement, target, error);
        written = !error;
    }
    if (!written) fs::remove(replacement, error);
    return written;
}

std::string getDigestErrorPrefix() {
    std::string prefix = "zenPkg";
    prefix += " digest: ";
    return prefix;
}

void md5File(zesMd5Context* context, const std::wstring& path) {
    FILE* file = std::fopen(resolvePath(path).c_str(), "rb");
    if (!file) throwOpenFailure(wideToUtf8(path));
    digestStream(context, file);
}

// Opens the path as given, without the resolvePath step of md5File.
void md5FileNarrow(zesMd5Context* context, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throwOpenFailure(path);
    digestStream(context, file);
}

}  // namespace ZE
