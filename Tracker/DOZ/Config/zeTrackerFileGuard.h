#pragma once
// The folders inside which the files a tracker configuration names may lie:
// the configuration's folder tree and the tracker's data folder. A path that
// leaves them is refused with a logged error.

#include <string>
#include <vector>

namespace ZE {

class zecTrackerFileGuard {
public:
    void SetFolders(std::vector<std::wstring> folders) { m_folders = std::move(folders); }
    const std::vector<std::wstring>& Folders() const { return m_folders; }
    // True when the path, made full with its links resolved, lies inside one of
    // the folders; otherwise the error is logged, naming the path and what it is.
    bool Allows(const std::wstring& path, const char* what) const;

private:
    std::vector<std::wstring> m_folders;
};

}  // namespace ZE
