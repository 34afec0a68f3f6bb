/*
 * Enumerates one folder against a wildcard pattern, reading it lazily. open only records the
 * folder and pattern; the first next lists the folder, filters and sorts the names, and later
 * calls hand out that snapshot one entry at a time. So open must come before next, and changes
 * made to the folder after the first next are not seen. open starts with close, so one parser can
 * be used again for another folder.
 */
#include <cerrno>
#include <algorithm>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/Platform/zePlatformFile.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeSystemCallFailure.h"

namespace ZE {

struct zecDirectoryParser::State {
    bool active = false;
    bool searched = false;
    std::wstring folder;
    std::string pattern;
    // The folder's matching entries, read at the first call, in name order.
    std::vector<zePlatform::FolderEntry> entries;
    size_t next = 0;
};

zecDirectoryParser::zecDirectoryParser() : m_state(new State) {}

// Defined here because unique_ptr needs the complete State to delete it.
zecDirectoryParser::~zecDirectoryParser() = default;

int zecDirectoryParser::open(const std::wstring* folder, const char* pattern) {
    close();
    m_state->folder = folder ? *folder : std::wstring(L"./");
    ensureTrailingSeparator(m_state->folder);
    m_state->pattern = pattern ? pattern : "*";
    // "*.*" names every entry, also those without a dot.
    if (m_state->pattern == "*.*") m_state->pattern = "*";
    m_state->active = true;
    return 0;
}

bool zecDirectoryParser::next(int* kind, std::wstring& name, bool fullPath) {
    State& state = *m_state;
    if (!state.active) return false;
    if (!state.searched) {
        // Set before listing, so a failed listing is not retried: later calls find no entries and
        // return false until the next open.
        state.searched = true;
        std::vector<zePlatform::FolderEntry> entries;
        bool openFailed = false;
        if (int error = zePlatform::listFolder(resolvePath(state.folder), entries, openFailed)) {
            // A missing folder just ends the enumeration, without a log entry.
            if (!openFailed)
                ZE_LOG_SYSCALL_FAILURE("readdir", error);
            else if (error != ENOENT && error != ENOTDIR)
                ZE_LOG_SYSCALL_FAILURE("opendir", error);
            return false;
        }
        for (zePlatform::FolderEntry& entry : entries)
            if (matchWildcardNoCase(entry.name, state.pattern)) state.entries.push_back(std::move(entry));
        std::sort(state.entries.begin(), state.entries.end(),
                  [](const zePlatform::FolderEntry& a, const zePlatform::FolderEntry& b) { return a.name < b.name; });
    }
    if (state.next >= state.entries.size()) return false;
    const zePlatform::FolderEntry& entry = state.entries[state.next++];
    // The full path keeps the folder as given to open, not its resolved spelling.
    name = fullPath ? state.folder + utf8ToWide(entry.name) : utf8ToWide(entry.name);
    if (kind) *kind = entry.isFolder ? ZE_ENTRY_FOLDER : ZE_ENTRY_FILE;
    return true;
}

void zecDirectoryParser::close() {
    State& state = *m_state;
    state.active = false;
    state.searched = false;
    state.entries.clear();
    state.next = 0;
}

}  // namespace ZE
