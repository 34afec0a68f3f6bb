#pragma once
// Reading one entry of a zip (or apk) archive for the whole-file read, and the
// names of its entries for resolvePath.

#include <cstdint>
#include <string>
#include <vector>

namespace ZE {

// path: an absolute path in which the archive file is followed by "/" and the
// entry name; kind: L"zip" or L"apk". On success the buffer (malloc'ed, one
// zero byte past the size) holds the whole entry. ZE_FAILED when the archive or entry
// is missing (logged), ZE_BAD_INDEX when the path names no entry, ZE_ALLOC_FAILED allocation, ZE_IO_ERROR when
// the entry cannot be read whole (damaged or shorter than it claims).
int readFileFromArchive(const std::wstring& path, const wchar_t* kind, char** buffer, uint64_t* size);

// Adds the names of all entries of the archive at this path of the machine (not
// resolved again) to names; false when it cannot be opened as an archive.
bool listArchiveEntryNames(const std::string& archive, std::vector<std::string>& names);

}  // namespace ZE
