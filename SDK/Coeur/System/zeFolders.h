#pragma once
// The program's own folders, the user's folders, and small operations on wide
// path names. Folders returned here end with a separator. On this system the
// separator of paths we build is '/', and both '/' and '\' are accepted in input.

#include <cstdio>
#include <string>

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
int openFile(const std::wstring& name, const std::wstring& mode, FILE** file);

}  // namespace ZE
