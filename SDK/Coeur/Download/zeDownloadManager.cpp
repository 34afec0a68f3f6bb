/*
 * Holds what the download back-ends share: request ownership, the table of requests, handlers that
 * save to a file or collect text, URL parsing and the building of POST bodies. The post functions
 * fill a Request, add a text-collecting handler when none is given and start it with
 * downloadAsynchronously, whose index the caller later waits on. A file download goes to a
 * temporary file, which takes the target's place only on ZE_DOWNLOAD_DONE.
 */
#include "Coeur/Download/zeDownloadManager.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Download/NPAPI/zeDownloadManagerNPAPI.h"
#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

// ---- Request -------------------------------------------------------------------------------------------------

zecDownloadManager::Request::Request(Handler* handler_, bool ownsHandler_)
    : handler(handler_), ownsHandler(ownsHandler_) {}

zecDownloadManager::Request::~Request() {
    if (ownsHandler) delete handler;
    if (ownsBody) delete[] body;
}

// The source keeps its handler and body pointers but loses ownership. If the two flags were not
// cleared, both destructors would delete the same objects.
zecDownloadManager::Request::Request(Request&& other) noexcept
    : handler(other.handler), ownsHandler(other.ownsHandler), isPost(other.isPost), body(other.body),
      bodyLength(other.bodyLength), ownsBody(other.ownsBody), url(std::move(other.url)),
      headers(std::move(other.headers)), version(std::move(other.version)) {
    other.ownsHandler = false;
    other.ownsBody = false;
}

// Copies the bytes. A body already owned is freed first, so bytes must not point into it. The
// closing zero byte is not counted in bodyLength, and with a length of 0 bytes may be null.
void zecDownloadManager::Request::setBody(const char* bytes, uint32_t length) {
    if (ownsBody) delete[] body;
    body = new char[size_t(length) + 1];
    if (length != 0) std::memcpy(body, bytes, length);
    body[length] = '\0';
    bodyLength = length;
    ownsBody = true;
}

// ---- The request table ---------------------------------------------------------------------------------------

zecDownloadManager::~zecDownloadManager() = default;

// Takes the lowest free slot and returns its number, counted from 1. With slots A, empty, C the
// new record gets index 2; with all three taken it gets 4. Indexes are reused, so one that was
// collected may later stand for another request.
int zecDownloadManager::registerRequest(RequestRecord* record) {
    zecMutexLock lock(m_tableLock);
    for (size_t i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i] == nullptr) {
            m_requests[i] = record;
            return static_cast<int>(i) + 1;
        }
    }
    m_requests.push_back(record);
    return static_cast<int>(m_requests.size());
}

// Empties the slot and hands the record back; deleting it is up to the caller. The slot itself
// stays, so the other indexes keep their meaning.
zecDownloadManager::RequestRecord* zecDownloadManager::unregisterRequest(int index) {
    zecMutexLock lock(m_tableLock);
    if (index < 1 || static_cast<size_t>(index) > m_requests.size()) return nullptr;
    RequestRecord* record = m_requests[index - 1];
    m_requests[index - 1] = nullptr;
    return record;
}

// Null for an index out of range or an empty slot. The lock ends with this call, so a caller that
// goes on using the record should hold m_tableLock itself, as collect does in the Win32 back-end.
zecDownloadManager::RequestRecord* zecDownloadManager::requestAt(int index) {
    zecMutexLock lock(m_tableLock);
    if (index < 1 || static_cast<size_t>(index) > m_requests.size()) return nullptr;
    return m_requests[index - 1];
}

std::vector<std::pair<int, zecDownloadManager::RequestRecord*>> zecDownloadManager::registeredRequests() {
    zecMutexLock lock(m_tableLock);
    std::vector<std::pair<int, RequestRecord*>> records;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        if (m_requests[i] != nullptr) records.emplace_back(static_cast<int>(i) + 1, m_requests[i]);
    }
    return records;
}

// Finished requests count too, until they are unregistered.
size_t zecDownloadManager::requestCount() { return registeredRequests().size(); }

// ---- Files ---------------------------------------------------------------------------------------------------

int zecDownloadManager::downloadFileSynchronously(const std::string& url, const std::wstring& path,
                                                  Progress* progress, bool ownsProgress) {
    zecDefaultDownloadHandler handler(progress, ownsProgress);
    const int opened = handler.open(path);
    if (opened != ZE_OK) {
        ZE_LOG_ERROR("failed to create %s", wideToUtf8(path).c_str());
        return opened;
    }
    const int result = downloadSynchronously(url, &handler);
    // ZE_OK alone is not enough, since the file is at its path only after a commit.
    if (result == ZE_OK && !handler.committed()) return ZE_IO_ERROR;
    return result;
}

int zecDownloadManager::downloadFileAsynchronously(const std::string& url, const std::wstring& path,
                                                   Progress* progress, bool ownsProgress) {
    auto* handler = new (std::nothrow) zecDefaultDownloadHandler(progress, ownsProgress);
    if (handler == nullptr) return ZE_ALLOC_FAILED;
    const int opened = handler->open(path);
    if (opened != ZE_OK) {
        ZE_LOG_ERROR("failed to create %s", wideToUtf8(path).c_str());
        delete handler;
        return opened;
    }
    // The request owns the handler from here on, so a failed start needs no delete at this point.
    return downloadAsynchronously(url, handler, true);
}

zecDefaultDownloadHandler::zecDefaultDownloadHandler(zecDownloadManager::Progress* progress, bool ownsProgress)
    : m_progress(progress), m_ownsProgress(ownsProgress) {}

zecDefaultDownloadHandler::~zecDefaultDownloadHandler() {
    discard();
    if (m_ownsProgress) delete m_progress;
}

// Opens a new file in the target's own folder, so that commit can rename it without crossing file
// systems. For a target data.bin and a counter that reaches 7, its name is .data.bin.7.part.
int zecDefaultDownloadHandler::open(const std::wstring& path) {
    discard();
    std::wstring folder = path;
    const size_t cut = folder.find_last_of(L"/\\");
    if (cut != std::wstring::npos) {
        folder.resize(cut + 1);
        const int created = createFolderTree(folder);
        if (created != ZE_OK) return created;
    }
    m_path = resolvePath(path);
    const std::filesystem::path target(m_path);
    // Shared by all handlers and atomic, so downloads opened at the same time draw different
    // numbers.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && m_file == nullptr; ++attempt) {
        const std::filesystem::path temporary =
            target.parent_path() / ("." + target.filename().string() + "." + std::to_string(++counter) + ".part");
        m_temporary = temporary.string();
        // The x makes fopen fail when the name exists. Only that error moves on to the next
        // number; another one ends the loop at once.
        m_file = std::fopen(m_temporary.c_str(), "wbx");
        if (m_file == nullptr && errno != EEXIST) break;
    }
    if (m_file == nullptr) {
        ZE_LOG_ERROR("failed to open %s", m_path.c_str());
        m_temporary.clear();
        return ZE_FAILED;
    }
    m_committed = false;
    return ZE_OK;
}

bool zecDefaultDownloadHandler::commit() {
    if (m_file == nullptr) return false;
    // The close runs even if the flush failed, and it comes before the rename because Windows
    // refuses to rename a file held open this way. A failure removes the temporary file and leaves
    // an existing target as it was. A second commit returns false, as m_file is null by then.
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    std::error_code error;
    if (flushed && closed) std::filesystem::rename(m_temporary, m_path, error);
    if (!flushed || !closed || error) {
        ZE_LOG_ERROR("failed to write %s", m_path.c_str());
        discard();
        return false;
    }
    m_temporary.clear();
    m_committed = true;
    return true;
}

// Can be called repeatedly. After a commit m_temporary is empty, so the finished file is not
// touched.
void zecDefaultDownloadHandler::discard() {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    if (!m_temporary.empty()) std::remove(m_temporary.c_str());
    m_temporary.clear();
}

// The file is settled before m_progress hears of the event: it gets ZE_DOWNLOAD_DONE only once the
// file is in place, and not at all when commit fails.
bool zecDefaultDownloadHandler::notify(int event, const uint64_t* received, const uint64_t* total) {
    if (event == ZE_DOWNLOAD_DONE && !commit()) return false;
    if (event == ZE_DOWNLOAD_FAILED || event == ZE_DOWNLOAD_CANCELLED) discard();
    return m_progress == nullptr || m_progress->notify(event, received, total);
}

int zecDefaultDownloadHandler::writeData(const char* bytes, const uint64_t* length) {
    if (m_file == nullptr) {
        ZE_LOG_ERROR("File is not opened.");
        return ZE_INVALID_STATE;
    }
    // With an item size of 1, fwrite returns a byte count that can be compared with the length.
    // Bytes still in the stdio buffer may fail later, which commit notices when it flushes and
    // closes.
    if (std::fwrite(bytes, 1, static_cast<size_t>(*length), m_file) != *length) {
        ZE_LOG_ERROR("failed to write");
        return ZE_FAILED;
    }
    return ZE_OK;
}

bool zecDefaultPostDataHandler::notify(int event, const uint64_t*, const uint64_t*) {
    // The transfer's thread reports here while another may ask for the state or the text, hence
    // the lock in each method.
    zecMutexLock lock(m_lock);
    m_lastEvent = event;
    if (event == ZE_DOWNLOAD_DONE) m_complete = true;
    return true;
}

int zecDefaultPostDataHandler::writeData(const char* bytes, const uint64_t* length) {
    zecMutexLock lock(m_lock);
    m_text.append(bytes, static_cast<size_t>(*length));
    return ZE_OK;
}

int zecDefaultPostDataHandler::lastEvent() const {
    zecMutexLock lock(m_lock);
    return m_lastEvent;
}

bool zecDefaultPostDataHandler::isComplete() const {
    zecMutexLock lock(m_lock);
    return m_complete;
}

std::string zecDefaultPostDataHandler::text() const {
    zecMutexLock lock(m_lock);
    return m_text;
}

// ---- URLs and bodies -----------------------------------------------------------------------------------------

bool parseURL(const std::string& url, int* protocol, std::string* host, uint16_t* port, std::string* path) {
    // Each out parameter may be null, and they are written only once the whole URL is accepted.
    const size_t separator = url.find("://");
    if (separator == std::string::npos) {
        ZE_LOG_ERROR("Invalid URL: cannot find ://");
        return false;
    }
    std::string scheme = url.substr(0, separator);
    toLowerCase(scheme);
    int found = -1;
    if (scheme == "http") found = ZE_URL_HTTP;
    else if (scheme == "https") found = ZE_URL_HTTPS;
    else if (scheme == "ftp") found = ZE_URL_FTP;
    if (found < 0) {
        ZE_LOG_ERROR("Invalid URL: unknown protocol");
        return false;
    }
    const size_t authorityStart = separator + 3;
    // The search starts behind the :// so that its own slashes do not match. A URL that ends after
    // the host, without a slash, is refused.
    const size_t slash = url.find('/', authorityStart);
    if (slash == std::string::npos) {
        ZE_LOG_ERROR("Invalid URL: cannot find the / which begins the path");
        return false;
    }
    std::string authority = url.substr(authorityStart, slash - authorityStart);
    // The user part is cut off first, or its colon would be taken for the one before the port. An
    // authority of user:pw@host:8080 gives host and 8080; without a port, number stays 0.
    const size_t at = authority.find('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const size_t colon = authority.find(':');
    uint16_t number = 0;
    if (colon != std::string::npos) {
        number = static_cast<uint16_t>(std::atoi(authority.c_str() + colon + 1));
        authority.resize(colon);
    }
    if (protocol) *protocol = found;
    if (host) *host = authority;
    if (port) *port = number;
    if (path) *path = url.substr(slash);
    return true;
}

std::string urlForLog(const std::string& url) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos) return url;
    const size_t start = separator + 3;
    const size_t end = url.find_first_of("/?#", start);
    // Searching backwards from the end of the authority leaves an @ in the path or query alone,
    // and finds the last one when the password contains an @ too.
    const size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

// Each line keeps its CR LF. Text after the last CR LF is not added, so callers have to end the
// final header with one as well. Comparing i + 1 with length, not i with length - 1, keeps a
// length of 0 from wrapping round.
void splitHeaderLines(const char* text, size_t length, std::vector<std::string>& lines) {
    size_t begin = 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            lines.emplace_back(text + begin, i + 2 - begin);
            begin = i + 2;
            ++i;
        }
    }
}

std::string makeMultipartBoundary() {
    const unsigned first = static_cast<unsigned>(std::rand());
    const unsigned second = static_cast<unsigned>(std::rand());
    std::string boundary;
    formatString(boundary, "%s%08x%08x", "---------------------------", first, second);
    return boundary;
}

namespace {

// Quotes and line ends would end the part header early: they are left out.
std::string headerSafe(const std::string& text) {
    std::string safe;
    for (char c : text) {
        if (c != '"' && c != '\r' && c != '\n') safe += c;
    }
    return safe;
}

std::string fileNameOnly(const std::wstring& path) {
    // Only the name goes into the request, not the local folders; either kind of slash ends a
    // folder.
    const size_t cut = path.find_last_of(L"/\\");
    return wideToUtf8(cut == std::wstring::npos ? path : path.substr(cut + 1));
}

// Without a handler, the request gets and owns one that collects the reply, which
// waitEndOfDownload can return as text. A handler passed in stays the caller's and must live until
// the request is collected. The result is an index from 1 up, or an error code.
int startWithDefaultHandler(zecDownloadManager::Request& request, zecDownloadManager* manager,
                            zecDownloadManager::Handler* handler) {
    if (manager == nullptr) return ZE_NOT_INITIALIZED;
    if (handler == nullptr) {
        request.handler = new (std::nothrow) zecDefaultPostDataHandler;
        if (request.handler == nullptr) return ZE_ALLOC_FAILED;
        request.ownsHandler = true;
    } else {
        request.handler = handler;
    }
    return manager->downloadAsynchronously(request);
}

}  // namespace

// Gives each field, then the file, a part of its own: delimiter, part headers, an empty line,
// content. The last delimiter has two more dashes, which end the body. If the file cannot be read,
// the headers are cleared again but url and isPost stay set.
int buildMultipartBody(zecDownloadManager::Request& request, const std::string& url,
                       const std::map<std::string, std::string>& fields, const std::string& fileField,
                       const std::wstring& path, const std::string& contentType) {
    request.url = url;
    request.isPost = true;
    const std::string boundary = makeMultipartBoundary();
    request.headers.push_back("Content-type: multipart/form-data; boundary=" + boundary);
    std::string body;
    for (const auto& field : fields) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + headerSafe(field.first) +
                "\"\r\n\r\n" + field.second + "\r\n";
    }
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + headerSafe(fileField) +
            "\"; filename=\"" + headerSafe(fileNameOnly(path)) + "\"\r\nContent-Type: " + headerSafe(contentType) +
            "\r\n\r\n";
    std::string bytes;
    const int read = readFileToString(path, bytes, true);
    if (read != ZE_OK) {
        ZE_LOG_ERROR("Failed to load file: %s", wideToUtf8(path).c_str());
        request.headers.clear();
        return read;
    }
    body += bytes + "\r\n--" + boundary + "--\r\n";
    request.setBody(body.data(), static_cast<uint32_t>(body.size()));
    return ZE_OK;
}

// The body must be URL-encoded already. It is copied, so the caller may free it on return.
int postURLEncoded(const std::string& url, const char* body, uint32_t length, zecDownloadManager* manager,
                   zecDownloadManager::Handler* handler) {
    zecDownloadManager::Request request;
    request.url = url;
    request.isPost = true;
    request.headers.push_back("Content-type: application/x-www-form-urlencoded\r\n");
    request.setBody(body, length);
    return startWithDefaultHandler(request, manager, handler);
}

int postMultipartFile(const std::string& url, const std::map<std::string, std::string>& fields,
                      const std::string& fileField, const std::wstring& path, const std::string& contentType,
                      zecDownloadManager* manager, zecDownloadManager::Handler* handler) {
    zecDownloadManager::Request request;
    const int built = buildMultipartBody(request, url, fields, fileField, path, contentType);
    if (built != ZE_OK) {
        ZE_LOG_ERROR("Failed to prepare request");
        return built;
    }
    return startWithDefaultHandler(request, manager, handler);
}

int postRequest(const std::string& url, const char* headers, size_t headersLength, bool isPost, const char* body,
                uint32_t length, zecDownloadManager* manager, zecDownloadManager::Handler* handler) {
    zecDownloadManager::Request request;
    request.url = url;
    request.isPost = isPost;
    splitHeaderLines(headers, headersLength, request.headers);
    request.setBody(body, length);
    return startWithDefaultHandler(request, manager, handler);
}

int postRequestWithFile(const std::string& url, const char* headers, size_t headersLength, bool isPost,
                        const char* prefix, uint32_t prefixLength, const std::wstring& path, const char* suffix,
                        uint32_t suffixLength, zecDownloadManager* manager, zecDownloadManager::Handler* handler) {
    const std::string name = wideToUtf8(path);
    if (!isFile(path)) {
        ZE_LOG_ERROR("Failed to load file (doesn't exist): %s", name.c_str());
        return ZE_IO_ERROR;
    }
    uint64_t size = 0;
    if (getFileSize(path, &size) != ZE_OK) {
        ZE_LOG_ERROR("Failed to load file (file size): %s", name.c_str());
        return ZE_IO_ERROR;
    }
    // Added in 64 bits because bodyLength has only 32. A prefix of 200, a file of 4294967000 and a
    // suffix of 100 make 4294967300, above the limit of 4294967295, and are refused before the
    // file is read.
    const uint64_t total = uint64_t(prefixLength) + size + suffixLength;
    if (total > 0xFFFFFFFFu) {
        ZE_LOG_ERROR("Failed to allocate HTTP message body buffer for this file: %s", name.c_str());
        return ZE_ALLOC_FAILED;
    }
    std::string content;
    // The size is compared once more in case the file changed after it was measured, as total was
    // worked out and checked with the earlier size.
    if (readFileToString(path, content, true) != ZE_OK || content.size() != size) {
        ZE_LOG_ERROR("Failed to load file (load contents): %s", name.c_str());
        return ZE_IO_ERROR;
    }
    std::string body;
    try {
        body.reserve(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        ZE_LOG_ERROR("Failed to allocate HTTP message body buffer for this file: %s", name.c_str());
        return ZE_ALLOC_FAILED;
    }
    body.append(prefix, prefixLength).append(content).append(suffix, suffixLength);
    zecDownloadManager::Request request;
    request.url = url;
    request.isPost = isPost;
    splitHeaderLines(headers, headersLength, request.headers);
    request.setBody(body.data(), static_cast<uint32_t>(body.size()));
    return startWithDefaultHandler(request, manager, handler);
}

// ---- The process-wide instance -------------------------------------------------------------------------------

zecDownloadManager* createDownloadManager() {
    // Decided when the instance is made: setting or removing a host later does not change an
    // existing manager. The caller owns the result, which is null when memory runs out; the
    // session functions below answer that null with ZE_NOT_INITIALIZED.
    if (zecDownloadManagerNPAPI::host() != nullptr) return new (std::nothrow) zecDownloadManagerNPAPI;
    return new (std::nothrow) zecDownloadManagerWin32;
}

int openDownloadSession(zecDownloadManager* manager) {
    return manager != nullptr ? manager->openSession() : ZE_NOT_INITIALIZED;
}

int closeDownloadSession(zecDownloadManager* manager) {
    return manager != nullptr ? manager->closeSession() : ZE_NOT_INITIALIZED;
}

}  // namespace ZE
