#pragma once
// How methods turn a path given by a script into a file path: an absolute path
// is taken as it is, a relative one from the folder of the file of the script
// whose turn is running (never from the process's current folder).

#include <string>

namespace MOX {

// 0 with the full path in out; -1 with out empty for a relative path outside a
// script turn or when the running script's file has no folder.
int resolveScriptRelativePath(std::wstring& out, const std::wstring& path);

}  // namespace MOX
