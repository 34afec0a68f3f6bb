#pragma once
// Folder updates: the update description ".update.xml" of a remote folder, the
// description of a local folder (size and Base64 MD5 of every file), their
// comparison, and the update run that brings a local folder to the remote state
// on a thread of its own, with the registry of running updates.
//
// Nothing a server sends leaves the folder being updated: a description whose
// file or folder names are absolute, hold "..", a backslash, a drive letter or an
// empty component is refused whole; the local walk never follows symbolic links
// and no file is written through one. Every file is downloaded under a temporary
// name, checked against the size and MD5 the description gives, and only then
// put in place.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Coeur/System/zeMutex.h"
#include "Coeur/System/zeThread.h"

namespace ZE {

class zecDownloadManager;

enum zeUpdateEntryKind : int { ZE_UPDATE_PLAIN = 1, ZE_UPDATE_COMPRESSED = 2 };

struct zesUpdateEntry {
    int kind = ZE_UPDATE_PLAIN;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    std::string check;  // Base64 of the MD5 digest of the plain file
    int version[4] = {0, 0, 0, 0};
};

// Relative path ("/" between folders, no leading separator) -> entry.
using zeUpdateDescription = std::map<std::wstring, zesUpdateEntry>;

struct zesUpdateLink {
    std::wstring name;
    std::wstring target;
    std::vector<zesUpdateLink> children;
};

struct zesPackageVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};

// 0, or ZE_INVALID_STATE after logging; a text that does not parse whole is refused.
int readUpdateXMLString(std::vector<zesUpdateLink>& links, const std::string& text, zeUpdateDescription& description,
                        int& type, zesPackageVersion& packageVersion);
// The keys of the files below the folder, symbolic links left out. 0, ZE_NOT_FOUND for a
// missing folder, or the first failure of a file.
int computeLocalFolderDescription(const std::wstring& folder, zeUpdateDescription& description);
// 0, or ZE_FAILED when the file's bytes cannot be read. File versions are never found here.
int computeFileDescription(const std::wstring& path, bool& hasVersion, uint64_t& size, std::string& check,
                           int version[4]);
void compareDescriptions(const zeUpdateDescription& remote, const zeUpdateDescription& local,
                         zeUpdateDescription& added, zeUpdateDescription& changed, zeUpdateDescription& removed);
void encodeBase64(const unsigned char* bytes, size_t length, std::string& out);
bool parseVersion(const std::string& text, int out[4]);
// Whether a key from a description is a plain relative path that stays below its folder.
bool isSafeUpdateKey(const std::wstring& key);

class zecUpdateManager {
public:
    // Receives the events of a whole update (as the download events); false asks it to stop.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual bool notify(int event, const uint64_t* done, const uint64_t* total) = 0;
    };

    // What a folder walk calls.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual int file(const std::wstring& folder, const std::wstring& name) = 0;
        virtual void enterDirectory(const std::wstring& folder, const std::wstring& name) = 0;
        virtual void leaveDirectory(const std::wstring& folder, const std::wstring& name) = 0;
        virtual int link(const std::wstring& /*folder*/, const std::wstring& /*prefix*/, const std::wstring& /*name*/) {
            return 0;
        }
    };

    class UpdateThread;
    struct Update;

    // The registry of updates; it holds one use of the process-wide download manager.
    class Registry {
    public:
        explicit Registry(zecDownloadManager* downloads);
        ~Registry();
        Registry(const Registry&) = delete;
        Registry& operator=(const Registry&) = delete;

        zecDownloadManager* downloads() const { return m_downloads; }
        int registerUpdate(Update* update);
        Update* unregisterUpdate(int index);
        Update* updateAt(int index);
        size_t count();
        zecMutex& lock() { return m_lock; }
        std::vector<int> indexes();

    private:
        zecDownloadManager* m_downloads;
        zecMutex m_lock;
        std::vector<Update*> m_updates;
    };
};

// The walk below a folder (ending in a separator); links are skipped.
int walkFolder(const std::wstring& folder, zecUpdateManager::Handler& handler);

// Starts the update of the target folder from the remote folder url (ending in "/").
// The index of the update, or a negative code.
int startUpdateWithRemoteFolder(const std::wstring& targetPath, zecUpdateManager::Registry& registry,
                                const std::string& url, zecUpdateManager::Progress* progress, bool deleteObsolete);
// Waits for the update's end and frees it: its exit code; 0 for an empty entry.
int stopUpdate(zecUpdateManager::Registry& registry, int index);
// Stops every update; 0 or the first failing stop's code.
int stopAllUpdates(zecUpdateManager::Registry& registry);

}  // namespace ZE
