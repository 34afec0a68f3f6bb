#pragma once
// The program's own folders, the user's folders, and small operations on wide
// path names. Folders returned here end with a separator. On this system the
// separator of paths we build is '/', and both '/' and '\' are accepted in input.

#include <cstdio>
#include <string>
#include <vector>

namespace ZE {

int getProgramFolder(std::wstring& folder);
int getProgramPath(std::wstring& path);
int getProgramFileName(std::wstring& name);
int getTempFolder(std::wstring& folder);
int getCurrentFolder(std::wstring& folder);
int getUserAppDataFolder(std::wstring& folder);
int getUserDocumentsFolder(std::wstring& folder);
int getUserVideoFolder(std::wstring& folder);
int getUserMusicFolder(std::wstring& folder);
int getUserPicturesFolder(std::wstring& folder);

bool getFileNameFromPath(const std::wstring& path, std::wstring& name, bool keepExtension);
bool getFolderFromPath(const std::wstring& path, std::wstring& folder);
bool getFileExtension(const std::wstring& path, std::wstring& extension);
int createFolderOfPath(const std::wstring& path);
void ensureTrailingSeparator(std::wstring& path);
void appendPath(std::wstring& base, const std::wstring& path);
// Whether the path, made full and with its symbolic links resolved (a link as
// its last component too), lies strictly inside one of the folders, whose
// links are resolved the same way. A path or folder that cannot be resolved
// (a dangling link, for instance) lies inside nothing.
bool isPathInsideFolders(const std::wstring& path, const std::vector<std::wstring>& folders);

int openFile(const std::wstring& name, const std::wstring& mode, FILE** file);

}  // namespace ZE
