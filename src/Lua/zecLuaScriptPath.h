#pragma once
// How methods turn a path given by a script into a file path: an absolute path
// is taken as it is, a relative one from the folder of the file of the script
// whose turn is running (never from the process's current folder). A file a
// script writes must also lie inside the folders a scenario may write: its
// scenario's folder tree when the scenario is a folder on disk (not a zip
// archive or a packed file), the temporary folder and the user's folders.

#include <string>

namespace MOX {

// 0 with the full path in out; -1 with out empty for a relative path outside a
// script turn or when the running script's file has no folder.
int resolveScriptRelativePath(std::wstring& out, const std::wstring& path);

// The same for a file the running script writes: 0 with the full path in out
// when it lies inside the folders a scenario may write; otherwise an error is
// logged and the result is ZE_IO_ERROR with out empty.
int resolveScriptWritePath(std::wstring& out, const std::wstring& path);

}  // namespace MOX
