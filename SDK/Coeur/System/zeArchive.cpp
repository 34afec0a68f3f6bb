/*
 * Finds and reads entries of zip and apk archives that are addressed by one path running through
 * the archive into its contents. A path is cut at the archive's extension, the front part is
 * opened and the rest is looked up as an entry name, ignoring ASCII case. Each call opens the
 * archive anew and closes it before returning, so no state is kept between calls.
 */
#include "Coeur/System/zeArchive.h"

#include <algorithm>
#include <cstdlib>
#include <zip.h>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

// An archive (a path of this machine) opened for reading, closed on every way out.
class ArchiveReader {
public:
    explicit ArchiveReader(const std::string& archive) {
        int error = 0;
        // The error code is not kept; a null handle is how callers learn that the open failed.
        m_archive = zip_open(archive.c_str(), 0, &error);
    }
    ~ArchiveReader() {
        // Discarding closes the archive without writing anything back, which suits a reader.
        if (m_archive) zip_discard(m_archive);
    }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    zip_t* get() const { return m_archive; }

private:
    zip_t* m_archive = nullptr;
};

bool asciiEqualNoCase(char a, char b) {
    // Only A to Z are folded, whatever the locale, so the bytes of multi-byte UTF-8 characters
    // compare exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

bool startsWithNoCase(const char* text, const std::string& prefix) {
    // The test for the closing zero ends the loop when the text is shorter than the prefix, before
    // anything past its end is read.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text[i] == 0 || !asciiEqualNoCase(text[i], prefix[i])) return false;
    return true;
}

// The entry name as the archive is asked for it: forward slashes, UTF-8.
std::string entryNameOf(std::wstring entry) {
    std::replace(entry.begin(), entry.end(), L'\\', L'/');
    return wideToUtf8(entry);
}

// Reads the whole entry of the given size, and a closing zero, into a new
// malloc'ed buffer. The buffer grows with the bytes that actually come, so a
// size the archive only claims costs no more memory than its data. ZE_IO_ERROR
// when the entry stops short of size, ZE_ALLOC_FAILED when memory runs out;
// no buffer then.
int readEntry(zip_file_t* file, uint64_t size, char*& buffer, uint64_t& done) {
    constexpr uint64_t kFirstCapacity = uint64_t(1) << 20;
    done = 0;
    // The capacity starts at 1 MiB at most and doubles up to the size: an entry of 5 MiB goes
    // through 1, 2, 4 and 5 MiB. The extra byte in each allocation is for the closing zero and is
    // not counted in the capacity.
    uint64_t capacity = std::min(size, kFirstCapacity);
    buffer = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 1));
    int result = buffer ? ZE_OK : ZE_ALLOC_FAILED;
    while (result == ZE_OK && done < size) {
        if (done == capacity) {
            capacity = std::min(size, 2 * capacity);
            // Kept in a pointer of its own, because a failed realloc leaves the old block
            // allocated; that block is freed at the end.
            char* grown = static_cast<char*>(std::realloc(buffer, static_cast<size_t>(capacity) + 1));
            if (!grown) {
                result = ZE_ALLOC_FAILED;
                break;
            }
            buffer = grown;
        }
        // One read may bring fewer bytes than asked for, so the loop goes on from done. A count of
        // 0 is the end of the data and a negative one an error; before size is reached both are
        // failures.
        const zip_int64_t count = zip_fread(file, buffer + done, capacity - done);
        if (count <= 0) result = ZE_IO_ERROR;
        else done += static_cast<uint64_t>(count);
    }
    if (result == ZE_OK) {
        // An entry of size 0 skips the loop and gives a buffer that holds just this zero.
        buffer[size] = 0;
        return ZE_OK;
    }
    std::free(buffer);
    buffer = nullptr;
    return result;
}

bool archiveHasEntry(const std::wstring& archivePath, const std::string& entry) {
    ArchiveReader archive(resolvePath(archivePath));
    if (!archive.get()) {
        ZE_LOG_INFO("Can not stat zip file %s", wideToUtf8(archivePath).c_str());
        // A remote archive that has not been fetched yet.
        return archivePath.find(L"http://") != std::wstring::npos;
    }
    // An empty entry asks for the archive itself, which has just been opened.
    if (entry.empty()) return true;
    if (entry.back() != '/') return zip_name_locate(archive.get(), entry.c_str(), ZIP_FL_NOCASE) >= 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // A trailing slash asks for a folder. An archive need not hold an entry for the folder itself,
    // so any name that begins with it counts.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (name && startsWithNoCase(name, entry)) return true;
    }
    return false;
}

}  // namespace

// On success the caller owns the buffer and releases it with free; on failure neither output is
// written.
int readFileFromArchive(const std::wstring& path, const wchar_t* kind, char** buffer, uint64_t* size) {
    const std::wstring kindText = kind;
    const std::string narrowKind = wideToUtf8(kindText);
    size_t kindAt = path.rfind(kindText);
    // At least two characters must follow the kind: a separator and one character of the entry
    // name.
    if (kindAt == std::wstring::npos || path.size() - (kindAt + kindText.size()) < 2) {
        ZE_LOG_ERROR("zeFile: file %s is not in a %s.", wideToUtf8(path).c_str(), narrowKind.c_str());
        return ZE_FAILED;
    }
    // The last marker counts, so an archive inside another's path is cut at the inner one. For
    // a/data.zip/tex/b.png and kind zip the marker is at 6, the archive is the first 10 characters
    // and the entry, tex/b.png, starts at 11.
    size_t markerAt = path.rfind(L"." + kindText + L"/");
    if (markerAt == std::wstring::npos) return ZE_BAD_INDEX;
    const std::wstring archivePath = path.substr(0, markerAt + 1 + kindText.size());
    const std::string entry = entryNameOf(path.substr(markerAt + 2 + kindText.size()));

    ArchiveReader archive(resolvePath(archivePath));
    if (!archive.get()) {
        ZE_LOG_ERROR("zeFile: Can not open zip file %s", wideToUtf8(archivePath).c_str());
        return ZE_FAILED;
    }
    zip_stat_t status;
    // The size must be marked valid, because readEntry takes it as the number of bytes to expect.
    if (zip_stat(archive.get(), entry.c_str(), ZIP_FL_NOCASE, &status) != 0 || !(status.valid & ZIP_STAT_SIZE)) {
        ZE_LOG_ERROR("zeFile: Error opening %s from %s: file not found", entry.c_str(), narrowKind.c_str());
        return ZE_FAILED;
    }
    zip_file_t* file = zip_fopen(archive.get(), entry.c_str(), ZIP_FL_NOCASE);
    if (!file) {
        ZE_LOG_ERROR("zeFile: Error opening %s from APK", entry.c_str());
        return ZE_FAILED;
    }
    char* data = nullptr;
    uint64_t done = 0;
    const int result = readEntry(file, status.size, data, done);
    // Closed before the result is looked at, so every way out below has released the entry, and it
    // goes before its archive does.
    zip_fclose(file);
    if (result == ZE_ALLOC_FAILED) return ZE_ALLOC_FAILED;
    if (result != ZE_OK) {
        ZE_LOG_ERROR("zeFile: Error reading %s from %s: %llu of %llu bytes", entry.c_str(), narrowKind.c_str(),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(status.size));
        return ZE_IO_ERROR;
    }
    *buffer = data;
    *size = status.size;
    return ZE_OK;
}

// Names are added to what the vector already holds, in archive order, and an entry without a
// readable name is left out.
bool listArchiveEntryNames(const std::string& archive, std::vector<std::string>& names) {
    ArchiveReader reader(archive);
    if (!reader.get()) return false;
    const zip_int64_t count = zip_get_num_entries(reader.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(reader.get(), static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
    }
    return true;
}

// Each output may be null. They are cleared first, and the two names are filled only once the
// entry is found, while isApk can be true even when the result is false.
bool splitArchivePath(const std::wstring& path, bool* isApk, std::wstring* archive, std::wstring* entry) {
    if (isApk) *isApk = false;
    if (archive) archive->clear();
    if (entry) entry->clear();
    auto lastOf = [&path](const wchar_t* slash, const wchar_t* backslash) {
        size_t a = path.rfind(slash), b = path.rfind(backslash);
        // npos is the largest size_t, so a plain maximum would choose the missing separator over
        // the one found.
        if (a == std::wstring::npos) return b;
        if (b == std::wstring::npos) return a;
        return std::max(a, b);
    };
    // A zip marker anywhere wins over an apk one, so base.apk/data.zip/x is split after data.zip.
    size_t markerAt = lastOf(L".zip/", L".zip\\");
    if (markerAt == std::wstring::npos) {
        markerAt = lastOf(L".apk/", L".apk\\");
        if (markerAt == std::wstring::npos) return false;
        if (isApk) *isApk = true;
    }
    // Both extensions have 4 characters with their dot, and 5 also skips the separator: a.zip/b/c
    // has its marker at 1 and gives a.zip and b/c.
    const std::wstring archivePath = path.substr(0, markerAt + 4);
    std::wstring entryName = path.substr(markerAt + 5);
    std::replace(entryName.begin(), entryName.end(), L'\\', L'/');
    if (!archiveHasEntry(archivePath, wideToUtf8(entryName))) return false;
    if (archive) *archive = archivePath;
    if (entry) *entry = entryName;
    return true;
}

}  // namespace ZE
