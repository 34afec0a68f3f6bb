#pragma once
// The whole-file read path: every file the system reads whole comes through
// readPackagedFile, which takes its bytes from the file layer (folders, zip and
// apk archives) and undoes the grip envelope when the bytes carry one. Callers
// log failures (these functions log only an oversized record). Any thread may call them.

#include <string>

#include "Coeur/Base/zeMD5.h"

namespace ZE {

// The file type of a read or write. It only gates the operation: types 0, 1, 2
// and 4 are accepted, 3 and every other value refused.
enum zePackageFileType : int {
    ZE_PKG_FILE_XML = 0,
    ZE_PKG_FILE_DAT = 1,
    ZE_PKG_FILE_BMP = 2,
    ZE_PKG_FILE_JPG = 3,
    ZE_PKG_FILE_JPEG = 4,
};

// Reads the whole file into out, unpacked. A refused type returns false with
// out untouched; any other failure leaves out empty. Bytes without the grip
// marker, or with a method other than 1 and 4, come back as they are. An LZMA
// record declaring more than 1 GiB is refused, and that refusal is logged.
bool readPackagedFile(const std::wstring& path, std::string& out, int fileType = ZE_PKG_FILE_XML);

// Whether readPackagedFile with type 0 succeeds (the bytes are dropped).
bool canReadPackagedFile(const std::wstring& path);

// Whether the file can be read and carries a grip record of method 1 or 4.
bool isPackedFile(const std::wstring& path);

// The type of the path's extension (".XML", ".DAT", ".BMP", ".JPG", ".JPEG",
// any letter case); false for none and for paths longer than 260 characters.
bool getFileTypeFromExtension(const std::wstring& path, int& fileType);

// Writes the bytes, unchanged, as the whole new content of the file. The new
// content goes to a temporary file beside it, which then replaces the file, so
// a failed write leaves the old file as it was.
bool writeTextFile(const std::string& text, const std::wstring& path);

// The text that begins the failure thrown by the file digest.
std::string getDigestErrorPrefix();

// Add a whole file's bytes to the context. A file that cannot be opened throws a
// std::string: the digest error prefix, "Cannot open input file : " and the path.
void md5File(zesMd5Context* context, const std::wstring& path);
void md5FileNarrow(zesMd5Context* context, const std::string& path);

}  // namespace ZE
