#pragma once
// The tracker's data folder of the process: where its statistics and its other
// files of its own go, and the second place configuration files may name.

#include <string>

namespace ZE {

// Kept with a trailing separator; an empty folder goes back to the default.
void setTrackerDataFolder(const std::wstring& folder);
// The folder set, else the program's folder; empty when neither is known.
std::wstring trackerDataFolder();

}  // namespace ZE
