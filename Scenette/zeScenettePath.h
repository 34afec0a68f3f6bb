#pragma once
// Paths that scene files mention, and the unique names of what the scene-file
// code creates. Paths are wide, names narrow; nothing here locks.

#include <string>
#include <string_view>

namespace ZE {

enum zePathKind : int { ZE_PATH_NONE = 0, ZE_PATH_FILE = 1, ZE_PATH_FOLDER = 2 };

// Nothing there, a file, or a folder (entries of zip and apk archives included;
// an inner path ending in "/" names a folder of the archive).
int pathKind(const std::wstring& path);
// Forward slashes, no doubled separators, and one trailing slash on a folder.
std::wstring normalizePath(const std::wstring& path);
std::wstring pathFileName(const std::wstring& path);
std::wstring pathExtension(const std::wstring& path);
// The existing folder of the path with a trailing slash, or empty.
std::wstring pathFolder(const std::wstring& path);
bool hasDrive(const std::wstring& path);
std::wstring pathDrive(const std::wstring& path);
std::wstring programFilePath();
std::wstring currentFolderPath();
bool setCurrentFolderPath(const std::wstring& path);
// Creates the folder and its missing parents.
bool createFolderPath(const std::wstring& path);

// prefix, a process-wide counter as 8 lower-case hexadecimal digits, suffix.
// The counter wraps after 2^32 names.
std::string makeSceneUniqueName(std::string_view prefix, std::string_view suffix);

}  // namespace ZE
