/*
 * Brings a local folder into line with a remote one, each update on a thread of its own.
 * startUpdateWithRemoteFolder registers an Update and starts its thread, which runs UpdateRun: it
 * downloads the XML description, describes the local files in the same form, compares the two,
 * then fetches, checks and installs each differing file. Both descriptions are keyed by the path
 * below the folder with '/' between parts, which is what makes them comparable. The run polls its
 * thread's run flag between steps and gives up with ZE_ABORTED. An Update is deleted only after
 * its thread has stopped or failed to start.
 */
#include "Coeur/Update/zeUpdateManager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMD5.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Download/zeDownloadManager.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/Package/zeLzmaString.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace fs = std::filesystem;

// ---- Update descriptions -------------------------------------------------------------------------------------

namespace {

// A description larger than this is refused while it downloads.
constexpr size_t kLargestDescription = 16u << 20;

uint64_t readUnsigned(const char* text) {
    // strtoull would accept a sign and turn "-1" into a huge number, so the text has to begin with
    // a digit. Reading ends at the first other character: "12kb" gives 12. An absent attribute
    // gives 0, which callers treat as size unknown for csize.
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    return std::strtoull(text, nullptr, 10);
}

// Reads one link and, by recursion, the links nested in it. The link is added to the list only
// once its whole subtree has been read. A child that is not a complete link element, even an XML
// comment, fails the whole description.
int readLink(const TiXmlNode* node, std::vector<zesUpdateLink>& links) {
    const TiXmlElement* element = node->ToElement();
    if (element == nullptr || element->ValueStr() != "link" || element->Attribute("name") == nullptr ||
        element->Attribute("target") == nullptr) {
        ZE_LOG_ERROR("Invalid state");
        return ZE_INVALID_STATE;
    }
    zesUpdateLink link;
    link.name = utf8ToWide(element->Attribute("name"));
    link.target = utf8ToWide(element->Attribute("target"));
    for (const TiXmlNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (readLink(child, link.children) != ZE_OK) return ZE_INVALID_STATE;
    }
    links.push_back(std::move(link));
    return ZE_OK;
}

// Walks one level of the XML tree and recurses into directories, with prefix holding the path so
// far: a file "a.bin" inside the directory "data" gets the key "data/a.bin". Entries read before a
// failure stay in description, so the caller passes a temporary one.
int readEntries(const TiXmlNode* parent, const std::wstring& prefix, int type, zeUpdateDescription& description,
                std::vector<zesUpdateLink>& links) {
    for (const TiXmlNode* node = parent->FirstChild(); node != nullptr; node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (element == nullptr) {
            ZE_LOG_ERROR("Invalid state (bad xml node)");
            return ZE_INVALID_STATE;
        }
        const std::string& kind = element->ValueStr();
        if (kind == "file") {
            const char* name = element->Attribute("name");
            if (name == nullptr) {
                ZE_LOG_ERROR("Invalid state (bad xml node)");
                return ZE_INVALID_STATE;
            }
            const std::wstring key = prefix + utf8ToWide(name);
            // The complete key is checked here, so names taken from the enclosing directory
            // elements are covered along with the file's own.
            if (!isSafeUpdateKey(key)) {
                ZE_LOG_ERROR("Refused update entry %s: it leaves the folder being updated", wideToUtf8(key).c_str());
                return ZE_INVALID_STATE;
            }
            zesUpdateEntry entry;
            // A file without a type of its own takes the type of the whole document.
            int fileType = type;
            if (element->Attribute("type") != nullptr && element->QueryIntAttribute("type", &fileType) != TIXML_SUCCESS) {
                ZE_LOG_ERROR("Invalid state (bad xml node)");
                return ZE_INVALID_STATE;
            }
            const char* fileVersion = element->Attribute("fileversion");
            if (fileVersion != nullptr) {
                if (*fileVersion == '\0') {
                    ZE_LOG_ERROR("Invalid state (bad xml node)");
                    return ZE_INVALID_STATE;
                }
                int version[4] = {0, 0, 0, 0};
                // A version with fewer than four numbers is no error: entry.version then keeps its
                // initial value.
                if (parseVersion(fileVersion, version)) std::copy(version, version + 4, entry.version);
            }
            if (const char* check = element->Attribute("check")) entry.check = check;
            entry.size = readUnsigned(element->Attribute("size"));
            // Both the document and the file have to say compressed. A file can therefore opt out
            // of compression in a compressed document, but cannot opt in when the document is
            // plain.
            if (type == ZE_UPDATE_COMPRESSED && fileType == ZE_UPDATE_COMPRESSED) {
                entry.kind = ZE_UPDATE_COMPRESSED;
                entry.compressedSize = readUnsigned(element->Attribute("csize"));
            }
            // If the same key occurs twice, the later element replaces the earlier one.
            description[key] = entry;
        } else if (kind == "directory") {
            const char* name = element->Attribute("name");
            if (name == nullptr) {
                ZE_LOG_ERROR("Invalid state");
                return ZE_INVALID_STATE;
            }
            // The directory itself gets no entry, so one without files leaves no trace in the
            // description.
            const int read = readEntries(element, prefix + utf8ToWide(name) + L"/", type, description, links);
            if (read != ZE_OK) return read;
        } else if (kind == "links") {
            for (const TiXmlNode* child = element->FirstChild(); child != nullptr; child = child->NextSibling()) {
                if (readLink(child, links) != ZE_OK) {
                    ZE_LOG_ERROR("Invalid state");
                    return ZE_INVALID_STATE;
                }
            }
        } else {
            ZE_LOG_ERROR("Invalid state");
            return ZE_INVALID_STATE;
        }
    }
    return ZE_OK;
}

}  // namespace

// Accepts only a relative path whose parts are all real names. Empty parts, "." and ".." are
// refused, as are backslashes, colons and control characters. readEntries applies it to remote
// keys and the run applies it again to local keys before deleting.
bool isSafeUpdateKey(const std::wstring& key) {
    if (key.empty() || key.front() == L'/') return false;
    size_t start = 0;
    // The comparison includes key.size() so that a trailing slash is seen: for "a/" the second
    // pass starts at 2, finds an empty part and refuses the key. For "a" the start is already past
    // the end after one pass.
    while (start <= key.size()) {
        size_t end = key.find(L'/', start);
        if (end == std::wstring::npos) end = key.size();
        const std::wstring part = key.substr(start, end - start);
        if (part.empty() || part == L"." || part == L"..") return false;
        for (wchar_t c : part) {
            if (c == L'\\' || c == L':' || c < 0x20) return false;
        }
        start = end + 1;
    }
    return true;
}

// Returns true only when four numbers were read, but copies those it did read either way: "3.1"
// sets out[0] and out[1], leaves the other two alone and returns false. Callers therefore zero the
// array first. Text after the fourth number is ignored.
bool parseVersion(const std::string& text, int out[4]) {
    int values[4] = {0, 0, 0, 0};
    const int read = std::sscanf(text.c_str(), "%d.%d.%d.%d", &values[0], &values[1], &values[2], &values[3]);
    if (read > 0) std::copy(values, values + read, out);
    return read == 4;
}

// The entries and links are collected in locals and moved out at the end, so description and links
// keep their old content on failure. type and packageVersion are written earlier and may have
// changed by then.
int readUpdateXMLString(std::vector<zesUpdateLink>& links, const std::string& text, zeUpdateDescription& description,
                        int& type, zesPackageVersion& packageVersion) {
    TiXmlDocument document;
    if (!parseXmlText(document, text)) {
        // A truncated or damaged text keeps a partial tree: none of it is used.
        ZE_LOG_ERROR("Cannot parse update.xml file: %s (row %d)", document.ErrorDesc(), document.ErrorRow());
        return ZE_INVALID_STATE;
    }
    const TiXmlNode* first = document.FirstChild();
    // The order of nodes is fixed: the XML declaration first and the root element directly after
    // it. A comment between the two is refused.
    if (first == nullptr || first->ToDeclaration() == nullptr) {
        ZE_LOG_ERROR("Cannot find first node while reading update.xml file.");
        return ZE_INVALID_STATE;
    }
    const TiXmlNode* second = first->NextSibling();
    const TiXmlElement* root = second != nullptr ? second->ToElement() : nullptr;
    if (root == nullptr || root->ValueStr() != "KelvraUpdate") {
        ZE_LOG_ERROR("Cannot find second node while reading update.xml file.");
        return ZE_INVALID_STATE;
    }
    int version = 0;
    if (root->QueryIntAttribute("version", &version) != TIXML_SUCCESS) {
        ZE_LOG_ERROR("Cannot find version from second node.");
        return ZE_INVALID_STATE;
    }
    type = ZE_UPDATE_PLAIN;
    if (root->Attribute("type") != nullptr && root->QueryIntAttribute("type", &type) != TIXML_SUCCESS) {
        ZE_LOG_ERROR("Cannot find type from second node.");
        return ZE_INVALID_STATE;
    }
    std::string packageText = "0.0.0.0";
    if (const char* value = root->Attribute("package_version")) {
        std::string word = value;
        word.erase(0, word.find_first_not_of(" \t\r\n"));
        word.resize(std::min(word.size(), word.find_first_of(" \t\r\n")));
        if (word.empty()) {
            ZE_LOG_ERROR("Cannot find package version from second node.");
            return ZE_INVALID_STATE;
        }
        packageText = word;
    }
    int numbers[4] = {0, 0, 0, 0};
    // The result can be ignored because numbers starts at zero: "2.1" simply means 2.1.0.0.
    parseVersion(packageText, numbers);
    packageVersion = {numbers[0], numbers[1], numbers[2], numbers[3]};
    zeUpdateDescription read;
    std::vector<zesUpdateLink> readLinks;
    const int result = readEntries(root, L"", type, read, readLinks);
    if (result != ZE_OK) return result;
    description = std::move(read);
    links = std::move(readLinks);
    return ZE_OK;
}

// Three bytes become four characters, and missing bytes at the end are shown by '='. The single
// byte 77 gives the indexes 19 and 16 and so "TQ==". A 16-byte MD5 always becomes 24 characters
// ending in "==".
void encodeBase64(const unsigned char* bytes, size_t length, std::string& out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.clear();
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t a = bytes[i];
        const uint32_t b = i + 1 < length ? bytes[i + 1] : 0;
        const uint32_t c = i + 2 < length ? bytes[i + 2] : 0;
        const uint32_t triple = (a << 16) | (b << 8) | c;
        out += kAlphabet[(triple >> 18) & 63];
        out += kAlphabet[(triple >> 12) & 63];
        out += i + 1 < length ? kAlphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < length ? kAlphabet[triple & 63] : '=';
    }
}

// Describes one file by its size and the Base64 text of its MD5, the form that the descriptions'
// check values are compared with. hasVersion comes back false and version all zero. When the size
// cannot be read, size keeps the caller's value.
int computeFileDescription(const std::wstring& path, bool& hasVersion, uint64_t& size, std::string& check,
                           int version[4]) {
    const std::string name = wideToUtf8(path);
    std::error_code error;
    const uintmax_t length = fs::file_size(name, error);
    if (error) ZE_LOG_ERROR("Failed to compute size of: %s", name.c_str());
    else size = length;
    hasVersion = false;
    std::fill(version, version + 4, 0);
    // Exceptions are caught here and become ZE_FAILED, so a file that fails to hash ends the
    // folder walk with a code instead of unwinding the update thread.
    try {
        zesMd5Context context;
        md5Init(&context);
        md5FileNarrow(&context, name);
        unsigned char digest[16];
        md5Final(digest, &context);
        encodeBase64(digest, sizeof digest, check);
    } catch (const std::exception& exception) {
        ZE_LOG_ERROR("Exception: %s", exception.what());
        return ZE_FAILED;
    } catch (...) {
        ZE_LOG_ERROR("Exception ...");
        return ZE_FAILED;
    }
    return ZE_OK;
}

namespace {

// Fills a description during walkFolder. The walk passes full folder paths, so the handler keeps
// the path below the root itself in m_relative, which grows on entering a directory and shrinks on
// leaving it.
class HandlerToGenerateDescription : public zecUpdateManager::Handler {
public:
    explicit HandlerToGenerateDescription(zeUpdateDescription& description) : m_description(description) {}

    int file(const std::wstring& folder, const std::wstring& name) override {
        zesUpdateEntry entry;
        bool hasVersion = false;
        const int result = computeFileDescription(folder + name, hasVersion, entry.size, entry.check, entry.version);
        if (result != ZE_OK) return result;
        // Uses the same key form as readEntries, with '/' after each directory and none in front.
        m_description[m_relative + name] = entry;
        return ZE_OK;
    }
    void enterDirectory(const std::wstring&, const std::wstring& name) override { m_relative += name + L"/"; }
    void leaveDirectory(const std::wstring&, const std::wstring& name) override {
        // Removes the name and its slash, which only works while enter and leave calls come in
        // strict pairs.
        m_relative.resize(m_relative.size() - name.size() - 1);
    }

private:
    zeUpdateDescription& m_description;
    std::wstring m_relative;
};

}  // namespace

// Visits the tree depth first and hands the handler each regular file. folder must end with a
// slash, since names are appended to it directly. The first failing file ends the walk at all
// levels, and leaveDirectory is then not called for the directories still open.
int walkFolder(const std::wstring& folder, zecUpdateManager::Handler& handler) {
    std::error_code error;
    fs::directory_iterator entries(wideToUtf8(folder), error);
    if (error) {
        ZE_LOG_ERROR("%s: %s", poolText("ERR_DIRECTORYDOESNOTEXIST"),
                     wideToUtf8(folder).c_str());
        return ZE_NOT_FOUND;
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(error);
        // Links are neither followed nor reported, so a linked file never appears in a local
        // description. Entries whose status cannot be read are passed over too.
        if (error || fs::is_symlink(status)) continue;
        const std::wstring name = utf8ToWide(entry.path().filename().string());
        if (fs::is_directory(status)) {
            handler.enterDirectory(folder, name);
            const int result = walkFolder(folder + name + L"/", handler);
            if (result != ZE_OK) return result;
            handler.leaveDirectory(folder, name);
        } else if (fs::is_regular_file(status)) {
            const int result = handler.file(folder, name);
            if (result != ZE_OK) {
                ZE_LOG_ERROR("failed on iHandler.file: %s %s", wideToUtf8(folder).c_str(), wideToUtf8(name).c_str());
                return result;
            }
        }
    }
    return ZE_OK;
}

// Adds the trailing slash that walkFolder depends on. Entries are added to whatever description
// already holds.
int computeLocalFolderDescription(const std::wstring& folder, zeUpdateDescription& description) {
    std::wstring root = folder;
    if (root.empty() || (root.back() != L'/' && root.back() != L'\\')) root += L'/';
    std::error_code error;
    if (!fs::is_directory(wideToUtf8(root), error)) {
        ZE_LOG_ERROR("Directory not found: %s", wideToUtf8(root).c_str());
        return ZE_NOT_FOUND;
    }
    HandlerToGenerateDescription handler(description);
    return walkFolder(root, handler);
}

// Splits the differences into three lists. added and changed carry the remote entry, the state to
// reach, and removed carries the local one. The outputs are not cleared first.
void compareDescriptions(const zeUpdateDescription& remote, const zeUpdateDescription& local,
                         zeUpdateDescription& added, zeUpdateDescription& changed, zeUpdateDescription& removed) {
    for (const auto& entry : remote) {
        const auto found = local.find(entry.first);
        if (found == local.end()) added.insert(entry);
        else if (found->second.size != entry.second.size || found->second.check != entry.second.check)
            changed.insert(entry);
    }
    for (const auto& entry : local) {
        if (remote.find(entry.first) == remote.end()) removed.insert(entry);
    }
}

// ---- The update run ------------------------------------------------------------------------------------------

class zecUpdateManager::UpdateThread : public zecThreadStoppable {
public:
    explicit UpdateThread(Update& update) : m_update(update) {}
    ~UpdateThread() override {
        // The run reads m_update, so it has to end before the Update that contains this thread
        // goes away.
        if (isRunning()) stop();
    }

protected:
    int run(void* data) override;

private:
    Update& m_update;
};

// Everything one update needs for its lifetime. progress and downloads are borrowed and have to
// outlive the thread.
struct zecUpdateManager::Update {
    Update(std::string url_, std::wstring target_, Progress* progress_, bool deleteObsolete_,
           zecDownloadManager* downloads_)
        : url(std::move(url_)), targetPath(std::move(target_)), progress(progress_), deleteObsolete(deleteObsolete_),
          downloads(downloads_), thread(*this) {}
    std::string url;
    std::wstring targetPath;
    Progress* progress;
    bool deleteObsolete;
    zecDownloadManager* downloads;
    // Declared last on purpose of order: it is constructed after the fields the run reads and
    // destroyed before them, so its destructor stops the run while they still exist.
    UpdateThread thread;
};

namespace {

using Update = zecUpdateManager::Update;

constexpr const char* kVersionFile = ".package.ver";

// The description's bytes; answers whether the update still runs.
class HandlerForUpdateFile : public zecDownloadManager::Handler {
public:
    explicit HandlerForUpdateFile(zecThreadStoppable& thread) : m_thread(thread) {}
    bool notify(int, const uint64_t*, const uint64_t*) override { return m_thread.isRunning(); }
    int writeData(const char* bytes, const uint64_t* length) override {
        // Tested before the append, so text never grows past the limit; a description of exactly
        // that size still passes.
        if (text.size() + *length > kLargestDescription) {
            ZE_LOG_ERROR("The update description is larger than %u bytes", static_cast<unsigned>(kLargestDescription));
            return ZE_FAILED;
        }
        text.append(bytes, static_cast<size_t>(*length));
        return ZE_OK;
    }
    std::string text;

private:
    zecThreadStoppable& m_thread;
};

// The progress of every file of one update, as counts over the whole update.
// A file's transfer stops once it announces or passes the largest size it may have.
class ProgressForUpdatedFiles : public zecDownloadManager::Progress {
public:
    ProgressForUpdatedFiles(uint64_t total, zecUpdateManager::Progress* progress, zecThreadStoppable& thread)
        : m_total(total), m_progress(progress), m_thread(thread) {}
    // Before each file: the most bytes its transfer may bring.
    void limitTo(uint64_t largest) {
        // Has to be called before each transfer, because the limit starts at 0 and the first byte
        // received would otherwise count as an overrun.
        m_largest = largest;
        m_overran = false;
    }
    bool overran() const { return m_overran; }
    // Returning false ends the transfer. An overrun and a stop look the same to the download
    // manager, so m_overran records which of them it was.
    bool notify(int event, const uint64_t* received, const uint64_t* announced) override {
        if (!m_thread.isRunning()) return false;
        if (event == ZE_DOWNLOAD_PROGRESS && (*received > m_largest || *announced > m_largest)) {
            m_overran = true;
            return false;
        }
        if (m_progress == nullptr) {
            if (event == ZE_DOWNLOAD_DONE) m_done += *received;
            return true;
        }
        if (event == ZE_DOWNLOAD_PROGRESS) {
            // With a first file of 100 bytes finished and 20 bytes of the second received, the
            // listener is told 120 of the total.
            const uint64_t done = m_done + *received;
            return m_progress->notify(ZE_DOWNLOAD_PROGRESS, &done, &m_total);
        }
        // A file joins the running sum only when it is done, so a transfer that breaks off leaves
        // no partial count behind.
        if (event == ZE_DOWNLOAD_DONE) m_done += *received;
        return true;
    }
    uint64_t done() const { return m_done; }

private:
    uint64_t m_done = 0;
    uint64_t m_largest = 0;
    bool m_overran = false;
    uint64_t m_total;
    zecUpdateManager::Progress* m_progress;
    zecThreadStoppable& m_thread;
};

bool tell(zecUpdateManager::Progress* progress, int event, uint64_t done, uint64_t total) {
    // Without a listener the answer is to go on. A false answer is a request to stop, which the
    // run obeys for the start event and the first progress event.
    return progress == nullptr || progress->notify(event, &done, &total);
}

// Characters that a URL cannot carry as they are are written as %XX.
std::string urlEncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 bytes above
    // 127. A space becomes %20, while '/' is kept because it separates the folders of the URL.
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Whether the path below the folder reaches through a symbolic link (the last component included).
bool passesThroughLink(const fs::path& folder, const std::string& relative) {
    fs::path current = folder;
    for (const fs::path& part : fs::path(relative)) {
        current /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        // Once a component does not exist, nothing below it can exist either, so the walk ends.
        if (error || status.type() == fs::file_type::not_found) return false;
        if (fs::is_symlink(status)) return true;
    }
    return false;
}

// A compressed file is at most this much larger than its plain size (a stream
// of bytes that do not compress grows them by far less).
constexpr uint64_t compressedMargin(uint64_t size) { return size / 16 + (64u << 10); }

// The most bytes the transfer of an entry may bring.
uint64_t largestTransfer(const zesUpdateEntry& entry, bool packed) {
    if (!packed) return entry.size;
    // Without a stated compressed size the limit is an estimate: for a plain size of 1048576 it is
    // 1048576 + 65536 + 65536 = 1179648 bytes.
    return entry.compressedSize != 0 ? entry.compressedSize : entry.size + compressedMargin(entry.size);
}

// One file to fetch. entry points into the remote description held by UpdateRun::run, so that map
// has to outlive the jobs.
struct Job {
    std::string url;
    std::string localPath;  // below the working folder
    const zesUpdateEntry* entry;
};

// Carries out one update on the update's thread. m_working is set by workingFolder, which
// therefore has to run before any step that touches local files.
class UpdateRun {
public:
    UpdateRun(Update& update, zecThreadStoppable& thread) : m_update(update), m_thread(thread) {}

    int run();

private:
    // The checkpoint number serves only the log, where it tells at which step the run ended.
    bool stopped(int checkpoint) const {
        if (m_thread.isRunning()) return false;
        ZE_LOG_INFO("update has been stopped (%d)", checkpoint);
        return true;
    }
    // Reports the failure to the listener and hands the code back, so that "return fail(code)"
    // does both. Stops return ZE_ABORTED directly and do not send this event.
    int fail(int code) {
        tell(m_update.progress, ZE_DOWNLOAD_FAILED, 0, 0);
        return code;
    }
    int workingFolder(const zesPackageVersion& version, bool& versioned);
    int installFile(const Job& job, ProgressForUpdatedFiles& progress, int type);
    int decodeFile(const fs::path& packed, const fs::path& plain, uint64_t size);

    Update& m_update;
    zecThreadStoppable& m_thread;
    fs::path m_working;
};

int UpdateRun::workingFolder(const zesPackageVersion& version, bool& versioned) {
    const fs::path target = fs::absolute(wideToUtf8(m_update.targetPath));
    versioned = version.major != 0 || version.minor != 0;
    if (!versioned) {
        m_working = target;
        return ZE_OK;
    }
    std::error_code error;
    if (!fs::is_directory(target, error)) {
        ZE_LOG_ERROR("Local directory not found: %s", target.string().c_str());
        return ZE_NOT_FOUND;
    }
    m_working = target / (std::to_string(version.major) + "." + std::to_string(version.minor));
    // A symbolic link in place of the version folder is refused, since the files would land
    // wherever it points. The directory test comes first because create_directories returns false
    // for a folder that already exists.
    if (fs::is_symlink(fs::symlink_status(m_working, error)) ||
        (!fs::is_directory(m_working, error) && !fs::create_directories(m_working, error))) {
        ZE_LOG_ERROR("Cannot create directory: %s", m_working.string().c_str());
        return ZE_FAILED;
    }
    std::ifstream file(m_working / kVersionFile);
    // No version file is the normal state before a first complete update, so it passes without a
    // warning.
    if (!fs::exists(m_working / kVersionFile, error)) return ZE_OK;
    if (!file) {
        ZE_LOG_WARNING("Cannot open package version file : %s", (m_working / kVersionFile).string().c_str());
        return ZE_OK;
    }
    std::string line;
    std::getline(file, line);
    int local[4] = {0, 0, 0, 0};
    // An unreadable version counts as none: the update goes ahead and the file comparison decides
    // what is fetched.
    if (!parseVersion(line, local)) {
        ZE_LOG_WARNING("Cannot read version from: %s", line.c_str());
        return ZE_OK;
    }
    const unsigned localBuild = static_cast<unsigned>(local[2]), remoteBuild = static_cast<unsigned>(version.build);
    const unsigned localRevision = static_cast<unsigned>(local[3]);
    const unsigned remoteRevision = static_cast<unsigned>(version.revision);
    if (localBuild > remoteBuild || (localBuild == remoteBuild && localRevision > remoteRevision)) {
        return ZE_ALREADY_EXISTS;
    }
    return ZE_OK;
}

// Decodes the downloaded string form piece by piece into the plain file.
// 0, ZE_ABORTED on a stop, ZE_IO_ERROR or ZE_FAILED for a form that does not decode to the size.
int UpdateRun::decodeFile(const fs::path& packed, const fs::path& plain, uint64_t size) {
    std::ifstream in(packed, std::ios::binary);
    std::ofstream out(plain, std::ios::binary | std::ios::trunc);
    if (!in || !out) {
        ZE_LOG_ERROR("failed to load %s", packed.string().c_str());
        return ZE_IO_ERROR;
    }
    // The reader is told the expected plain size and passes decoded bytes to the lambda, whose
    // false result reports a failed write.
    zecLzmaStringReader reader(size, [&out](const char* bytes, size_t count) {
        return static_cast<bool>(out.write(bytes, static_cast<std::streamsize>(count)));
    });
    std::vector<char> piece(64u << 10);
    while (in) {
        if (stopped(11)) return ZE_ABORTED;
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last read usually comes up short and sets the stream's end flag, but gcount still
        // gives its bytes. A file of 100000 bytes arrives as 65536 and then 34464, and the loop
        // ends after the second piece.
        if (!reader.write(piece.data(), static_cast<size_t>(in.gcount()))) break;
    }
    // Reaching the end of the input rules out a read error and a break on an earlier piece; finish
    // then has to accept the form as complete.
    const bool whole = in.eof() && reader.finish();
    // Closing flushes the buffer, and a failure there shows only in the stream state, so the test
    // of out below has to come after it.
    out.close();
    if (!whole) {
        ZE_LOG_ERROR("failed to decode %s", packed.string().c_str());
        return ZE_FAILED;
    }
    if (!out) {
        ZE_LOG_ERROR("failed to write %s", plain.string().c_str());
        return ZE_IO_ERROR;
    }
    return ZE_OK;
}

// Downloads the job's file beside its place, checks it, and puts it there.
int UpdateRun::installFile(const Job& job, ProgressForUpdatedFiles& progress, int type) {
    const fs::path final = m_working / job.localPath;
    // The download goes to a hidden name in the same folder, "data/a.bin" to "data/.a.bin.update",
    // so that the final rename stays within one folder and the old file remains in place until
    // then.
    const fs::path staging = final.parent_path() / ("." + final.filename().string() + ".update");
    const std::wstring stagingWide = utf8ToWide(staging.string());
    // The folders the download makes go again when the file is refused.
    std::vector<fs::path> madeFolders;
    std::error_code error;
    // Climbs from the file's folder to the first one that exists. For "a/b/c.bin" in an empty
    // working folder the list is "a/b", then "a".
    for (fs::path folder = final.parent_path(); folder != m_working && !fs::exists(folder, error);
         folder = folder.parent_path()) {
        madeFolders.push_back(folder);
    }
    auto removeMadeFolders = [&] {
        std::error_code ignored;
        // The list runs from the deepest folder upwards, which is needed because remove deletes
        // only empty directories. A folder that holds something else by now stays.
        for (const fs::path& folder : madeFolders) fs::remove(folder, ignored);
    };
    const bool packed = type == ZE_UPDATE_COMPRESSED && job.entry->kind == ZE_UPDATE_COMPRESSED;
    progress.limitTo(largestTransfer(*job.entry, packed));
    const int downloaded = m_update.downloads->downloadFileSynchronously(job.url, stagingWide, &progress, false);
    // Has to come before the plain ZE_ABORTED case: both carry the same code, but an overrun is a
    // failure to report and a stop is not.
    if (downloaded == ZE_ABORTED && progress.overran()) {
        ZE_LOG_ERROR("Refused %s: the server sends more than the description's size", final.string().c_str());
        removeMadeFolders();
        return fail(ZE_FAILED);
    }
    if (downloaded == ZE_ABORTED) {
        ZE_LOG_INFO("Download cancelled %s to %s", urlForLog(job.url).c_str(), final.string().c_str());
        removeMadeFolders();
        return ZE_ABORTED;
    }
    if (downloaded != ZE_OK) {
        ZE_LOG_ERROR("failed to download %s to %s", urlForLog(job.url).c_str(), final.string().c_str());
        removeMadeFolders();
        return fail(downloaded);
    }
    // The file that goes in place: the download, or what its decoding wrote.
    fs::path ready = staging;
    // ready is captured by reference, so after it has moved to the decoded file a refusal removes
    // that file as well as the download.
    auto refuse = [&](int code, const char* why) {
        ZE_LOG_ERROR("Refused %s: %s", final.string().c_str(), why);
        std::error_code ignored;
        fs::remove(staging, ignored);
        fs::remove(ready, ignored);
        removeMadeFolders();
        return fail(code);
    };
    if (stopped(11)) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        removeMadeFolders();
        return ZE_ABORTED;
    }
    if (packed) {
        // Checked before decoding, so a download of the wrong length is refused without that work.
        if (job.entry->compressedSize != 0 && fs::file_size(staging, error) != job.entry->compressedSize) {
            return refuse(ZE_FAILED, "its compressed size differs from the description");
        }
        ready = final.parent_path() / ("." + final.filename().string() + ".plain");
        const int decoded = decodeFile(staging, ready, job.entry->size);
        std::error_code ignored;
        // The packed form is not needed after decoding, whether it worked or not. On success only
        // the plain file is left to check and install.
        fs::remove(staging, ignored);
        if (decoded == ZE_ABORTED) {
            fs::remove(ready, ignored);
            removeMadeFolders();
            return ZE_ABORTED;
        }
        if (decoded != ZE_OK) return refuse(decoded, "it cannot be decoded to the description's size");
    }
    // Applies to the plain content, for both kinds of transfer. The second test catches a size
    // that could not be read.
    if (fs::file_size(ready, error) != job.entry->size || error) {
        return refuse(ZE_FAILED, "its size differs from the description");
    }
    // An entry without a check is accepted on its size alone.
    if (!job.entry->check.empty()) {
        bool hasVersion = false;
        uint64_t size = 0;
        std::string check;
        int version[4];
        // The MD5 is taken over the decoded file, the same content that the next run's local
        // description will hash. Comparing the packed bytes would never match.
        if (computeFileDescription(utf8ToWide(ready.string()), hasVersion, size, check, version) != ZE_OK ||
            check != job.entry->check) {
            return refuse(ZE_FAILED, "its MD5 differs from the description");
        }
    }
    // Replaces an existing file of that name. Up to this point a refusal or stop leaves the old
    // file untouched.
    fs::rename(ready, final, error);
    if (error) {
        ZE_LOG_ERROR("failed to write %s", final.string().c_str());
        return refuse(ZE_IO_ERROR, error.message().c_str());
    }
    return ZE_OK;
}

// Runs the update from start to end; the return value becomes the thread's exit code. Local files
// are changed only after the description has been read in full and the paths of all jobs have been
// checked.
int UpdateRun::run() {
    ZE_LOG_INFO("start update from: %s", urlForLog(m_update.url).c_str());
    if (stopped(1)) return ZE_ABORTED;
    if (!tell(m_update.progress, ZE_DOWNLOAD_START, 0, 0)) {
        ZE_LOG_INFO("update has been stopped (%d)", 2);
        return ZE_ABORTED;
    }
    // The name is appended without a separator, as are the file keys further down, so the URL has
    // to end with a slash to mean a folder.
    const std::string descriptionUrl = m_update.url + ".update.xml";
    HandlerForUpdateFile descriptionHandler(m_thread);
    const int fetched = m_update.downloads->downloadSynchronously(descriptionUrl, &descriptionHandler);
    // A cancelled download sends its own event and is not reported as a failure.
    if (fetched == ZE_ABORTED) {
        ZE_LOG_WARNING("Downloaded cancelled %s", urlForLog(descriptionUrl).c_str());
        tell(m_update.progress, ZE_DOWNLOAD_CANCELLED, 0, 0);
        return ZE_ABORTED;
    }
    if (fetched != ZE_OK) {
        ZE_LOG_ERROR("Failed to download %s", urlForLog(descriptionUrl).c_str());
        return fail(fetched);
    }
    std::vector<zesUpdateLink> links;
    zeUpdateDescription remote;
    int type = ZE_UPDATE_PLAIN;
    zesPackageVersion version;
    const int read = readUpdateXMLString(links, descriptionHandler.text, remote, type, version);
    if (read != ZE_OK) {
        ZE_LOG_ERROR("Failed to read (readUpdateXMLString) %s", urlForLog(descriptionUrl).c_str());
        return fail(read);
    }
    if (stopped(3)) return ZE_ABORTED;

    bool versioned = false;
    const int working = workingFolder(version, versioned);
    // A newer local package ends the run as a success, with nothing downloaded or deleted.
    if (working == ZE_ALREADY_EXISTS) {
        tell(m_update.progress, ZE_DOWNLOAD_DONE, 0, 0);
        ZE_LOG_INFO("Update finished: local version is higher than remote.");
        return ZE_OK;
    }
    if (working != ZE_OK) return fail(working);
    if (stopped(4)) return ZE_ABORTED;

    zeUpdateDescription local;
    // Reads and hashes each regular file in the working folder, which can take long for a large
    // one. The version file is listed here like any other file.
    const int described = computeLocalFolderDescription(utf8ToWide(m_working.string()), local);
    if (described != ZE_OK) {
        ZE_LOG_ERROR("Failed to computeLocalFolderDescription (for update) [%s]", m_working.string().c_str());
        return fail(described);
    }
    zeUpdateDescription added, changed, removed;
    compareDescriptions(remote, local, added, changed, removed);
    if (stopped(5) || stopped(6)) return ZE_ABORTED;

    uint64_t total = 0;
    std::vector<Job> jobs;
    for (const zeUpdateDescription* part : {&added, &changed}) {
        for (const auto& entry : *part) {
            const bool packed = type == ZE_UPDATE_COMPRESSED && entry.second.kind == ZE_UPDATE_COMPRESSED &&
                                entry.second.compressedSize != 0;
            // Uses the bytes to be transferred where they are known: a packed file with csize 300
            // and a plain one of 1000 bytes give a total of 1300. A packed file without csize
            // counts with its plain size, so the total is then an estimate.
            total += packed ? entry.second.compressedSize : entry.second.size;
            const std::string key = wideToUtf8(entry.first);
            // The pointer goes to the entry in remote, which is not altered after this. The key is
            // encoded for the URL but kept as it is for the local path.
            jobs.push_back({m_update.url + urlEncodePath(key), key, &remote.at(entry.first)});
        }
    }
    if (stopped(7)) return ZE_ABORTED;
    if (!tell(m_update.progress, ZE_DOWNLOAD_PROGRESS, 0, total)) {
        ZE_LOG_INFO("update has been stopped (%d)", 8);
        return ZE_ABORTED;
    }
    // Puts added and changed files into one sequence ordered by URL.
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.url < b.url; });
    // Nothing is written through a symbolic link: such a job refuses the update before any download.
    for (const Job& job : jobs) {
        if (passesThroughLink(m_working, job.localPath)) {
            ZE_LOG_ERROR("Refused %s: the path passes through a symbolic link", job.localPath.c_str());
            return fail(ZE_IO_ERROR);
        }
    }
    if (stopped(9)) return ZE_ABORTED;

    // One object serves all jobs, because it carries the sum of the finished files from one to the
    // next.
    ProgressForUpdatedFiles progress(total, m_update.progress, m_thread);
    for (const Job& job : jobs) {
        if (stopped(10)) return ZE_ABORTED;
        ZE_LOG_TRACE("download %s to %s", urlForLog(job.url).c_str(), (m_working / job.localPath).string().c_str());
        const int installed = installFile(job, progress, type);
        // The first file that fails ends the run before the deletions and the version file. Files
        // already installed stay, and the next run finds those with a matching check up to date
        // and skips them.
        if (installed != ZE_OK) return installed;
    }
    if (stopped(12)) return ZE_ABORTED;
    if (!links.empty()) ZE_LOG_ERROR("Not implemented");
    // The listener hears of completion before obsolete files are deleted and the version file is
    // written, so a stop can still end the run with ZE_ABORTED after this event.
    tell(m_update.progress, ZE_DOWNLOAD_DONE, progress.done(), total);
    if (stopped(13)) return ZE_ABORTED;

    if (m_update.deleteObsolete) {
        for (const auto& entry : removed) {
            const std::string key = wideToUtf8(entry.first);
            const fs::path path = m_working / key;
            ZE_LOG_TRACE("delete %s", path.string().c_str());
            std::error_code error;
            // Local names come from the disk and may hold characters that the key rules refuse;
            // such files stay and are logged. A failed deletion does not end the run, and emptied
            // folders are left behind.
            if (!isSafeUpdateKey(entry.first) || passesThroughLink(m_working, key) || !fs::remove(path, error)) {
                ZE_LOG_ERROR("failed to delete %s", path.string().c_str());
            }
        }
    }
    // Has to follow the deletions: the version file is part of the local description, so unless
    // the remote one lists it too, it counts as obsolete and is deleted above. Writing it last
    // also means that it appears only after all files are in place.
    if (versioned) {
        std::string line;
        formatString(line, "%d.%d.%d.%d\n", version.major, version.minor, version.build, version.revision);
        if (writeStringToFile(utf8ToWide((m_working / kVersionFile).string()), line, true) != ZE_OK) {
            ZE_LOG_WARNING("Cannot create/open package version file: %s", (m_working / kVersionFile).string().c_str());
        }
    }
    ZE_LOG_INFO("Update finished.");
    return ZE_OK;
}

}  // namespace

int zecUpdateManager::UpdateThread::run(void*) { return UpdateRun(m_update, *this).run(); }

// ---- The registry ---------------------------------------------------------------------------------------------

zecUpdateManager::Registry::Registry(zecDownloadManager* downloads) : m_downloads(downloads) {}

// Updates use the download manager until they end, so they are stopped before the registry goes
// away.
zecUpdateManager::Registry::~Registry() { stopAllUpdates(*this); }

// Returns an index that counts from 1 and fills the first free slot: with slots A, empty, C the
// new update gets 2. An index can thus come to mean another update once the old one is
// unregistered.
int zecUpdateManager::Registry::registerUpdate(Update* update) {
    zecMutexLock lock(m_lock);
    for (size_t i = 0; i < m_updates.size(); ++i) {
        if (m_updates[i] == nullptr) {
            m_updates[i] = update;
            return static_cast<int>(i) + 1;
        }
    }
    m_updates.push_back(update);
    return static_cast<int>(m_updates.size());
}

zecUpdateManager::Update* zecUpdateManager::Registry::unregisterUpdate(int index) {
    zecMutexLock lock(m_lock);
    if (index < 1 || static_cast<size_t>(index) > m_updates.size()) return nullptr;
    Update* update = m_updates[index - 1];
    // The slot is emptied but not erased, so the indexes of the other updates stay valid. Deleting
    // the returned object is up to the caller.
    m_updates[index - 1] = nullptr;
    return update;
}

// Gives null for an index out of range or a free slot. The pointer stays valid only until the
// update is stopped, which is why the stop functions hold the registry's lock while they use it.
zecUpdateManager::Update* zecUpdateManager::Registry::updateAt(int index) {
    zecMutexLock lock(m_lock);
    if (index < 1 || static_cast<size_t>(index) > m_updates.size()) return nullptr;
    return m_updates[index - 1];
}

// Returns a copy of the used indexes, so stopAllUpdates can empty slots while it goes through
// them.
std::vector<int> zecUpdateManager::Registry::indexes() {
    zecMutexLock lock(m_lock);
    std::vector<int> out;
    for (size_t i = 0; i < m_updates.size(); ++i) {
        if (m_updates[i] != nullptr) out.push_back(static_cast<int>(i) + 1);
    }
    return out;
}

size_t zecUpdateManager::Registry::count() { return indexes().size(); }

// Returns the index of the new update when it has started, otherwise a result code. The update
// stays registered after its run has finished, until stopUpdate or stopAllUpdates releases it.
int startUpdateWithRemoteFolder(const std::wstring& targetPath, zecUpdateManager::Registry& registry,
                                const std::string& url, zecUpdateManager::Progress* progress, bool deleteObsolete) {
    ZE_LOG_INFO("startUpdateWithRemoteFolder: iURL = %s", urlForLog(url).c_str());
    ZE_LOG_INFO("startUpdateWithRemoteFolder: iTargetPath = %s", wideToUtf8(targetPath).c_str());
    if (registry.downloads() == nullptr) return ZE_NOT_INITIALIZED;
    // The target folder is made here, since a versioned run expects it to exist.
    if (!isDirectory(targetPath)) {
        const int created = createFolderTree(targetPath);
        if (created != ZE_OK) return created;
    }
    auto* update = new (std::nothrow)
        zecUpdateManager::Update(url, targetPath, progress, deleteObsolete, registry.downloads());
    if (update == nullptr) return ZE_ALLOC_FAILED;
    const int index = registry.registerUpdate(update);
    const int started = update->thread.start("zecUpdateManager", update);
    if (started != ZE_OK) {
        // No thread is using the object at this point, so it can be taken out of the registry and
        // deleted at once.
        registry.unregisterUpdate(index);
        delete update;
        ZE_LOG_ERROR("Failed to start the update manager thread");
        return started;
    }
    return index;
}

// Stops one update, frees it and returns the exit code of its run. An index without an update
// gives ZE_OK, so a second call does no harm.
int stopUpdate(zecUpdateManager::Registry& registry, int index) {
    zecMutexLock lock(registry.lock());
    zecUpdateManager::Update* update = registry.updateAt(index);
    if (update == nullptr) return ZE_OK;
    int exitCode = 0;
    // The run flag ends a download that waits for a silent server too.
    const int stopped = update->thread.stop(&exitCode);
    // If the thread could not be stopped it may still be using the Update, so the object stays
    // registered and is not deleted.
    if (stopped != ZE_OK) return stopped;
    registry.unregisterUpdate(index);
    delete update;
    return exitCode;
}

int stopAllUpdates(zecUpdateManager::Registry& registry) {
    // Downloads are cancelled before the lock is taken and the threads are stopped one by one, so
    // that runs in the middle of a transfer can end early.
    if (registry.downloads() != nullptr) registry.downloads()->cancelAllDownloads();
    zecMutexLock lock(registry.lock());
    for (int index : registry.indexes()) {
        zecUpdateManager::Update* update = registry.updateAt(index);
        const int stopped = update->thread.stop();
        // The first thread that does not stop ends the loop; it and the updates after it stay
        // registered.
        if (stopped != ZE_OK) return stopped;
        registry.unregisterUpdate(index);
        delete update;
    }
    return ZE_OK;
}

}  // namespace ZE
