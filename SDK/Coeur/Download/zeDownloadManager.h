#pragma once
// The one interface for fetching data over HTTP, HTTPS and FTP: requests, the
// handler protocol through which a back-end reports progress and hands over the
// bytes, the table of running requests, the ready-made handlers, the builders of
// POST requests and the URL parser.
//
// Events passed to notify: 0 start, 1 response and then once per block, 2 done,
// 3 failed, 4 cancelled by a stop request.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Coeur/System/zeMutex.h"

namespace ZE {

enum zeDownloadEvent : int {
    ZE_DOWNLOAD_START = 0,
    ZE_DOWNLOAD_PROGRESS = 1,
    ZE_DOWNLOAD_DONE = 2,
    ZE_DOWNLOAD_FAILED = 3,
    ZE_DOWNLOAD_CANCELLED = 4,
};

class zecDownloadManager {
public:
    class Progress {
    public:
        virtual ~Progress() = default;
        // False asks the transfer to stop.
        virtual bool notify(int event, const uint64_t* received, const uint64_t* total) = 0;
    };

    class Handler : public Progress {
    public:
        // 0 goes on; any other value ends the transfer with that value.
        virtual int writeData(const char* bytes, const uint64_t* length) = 0;
    };

    // A request; it frees the handler and the body it owns.
    struct Request {
        explicit Request(Handler* handler = nullptr, bool ownsHandler = false);
        ~Request();
        Request(Request&& other) noexcept;
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;
        Request& operator=(Request&&) = delete;

        // An owned copy of the bytes, followed by a zero byte not counted in the length.
        void setBody(const char* bytes, uint32_t length);

        Handler* handler = nullptr;
        bool ownsHandler = false;
        bool isPost = false;
        char* body = nullptr;  // new[] when owned
        uint32_t bodyLength = 0;
        bool ownsBody = false;
        std::string url;
        std::vector<std::string> headers;
        std::string version;
    };

    zecDownloadManager() = default;
    virtual ~zecDownloadManager();
    zecDownloadManager(const zecDownloadManager&) = delete;
    zecDownloadManager& operator=(const zecDownloadManager&) = delete;

    virtual int downloadSynchronously(Request& request) = 0;
    virtual int downloadSynchronously(const std::string& url, Handler* handler) = 0;
    // The file is written under a temporary name beside the path and takes the
    // path's place only when the transfer succeeded; otherwise the old file stays.
    virtual int downloadFileSynchronously(const std::string& url, const std::wstring& path, Progress* progress,
                                          bool ownsProgress);
    // The request's handler and body pass to the manager, also on failure.
    virtual int downloadAsynchronously(Request& request) = 0;
    virtual int downloadAsynchronously(const std::string& url, Handler* handler, bool ownsHandler) = 0;
    virtual int downloadFileAsynchronously(const std::string& url, const std::wstring& path, Progress* progress,
                                           bool ownsProgress);
    virtual int waitEndOfDownload(int index) = 0;
    // As above; text gets the response of a zecDefaultPostDataHandler that completed, else "".
    virtual int waitEndOfDownload(int index, std::string& text) = 0;
    virtual int cancelAllDownloads() = 0;
    virtual int openSession() = 0;
    virtual int closeSession() = 0;

    // The number of registered requests.
    size_t requestCount();

protected:
    // What the table holds: a back-end's record of one request.
    class RequestRecord {
    public:
        virtual ~RequestRecord() = default;
    };

    // The position plus one; the first empty entry is reused.
    int registerRequest(RequestRecord* record);
    // Empties the entry and hands its record out (null for an empty or unknown index).
    RequestRecord* unregisterRequest(int index);
    RequestRecord* requestAt(int index);
    // Every record, with its index, while the table lock is held by the caller.
    std::vector<std::pair<int, RequestRecord*>> registeredRequests();

    zecMutex m_tableLock;

private:
    std::vector<RequestRecord*> m_requests;
};

// Writes the received bytes to a temporary file beside its path, which replaces
// the path on event 2 (done); a transfer that ends otherwise leaves the path as it was.
class zecDefaultDownloadHandler : public zecDownloadManager::Handler {
public:
    zecDefaultDownloadHandler(zecDownloadManager::Progress* progress, bool ownsProgress);
    ~zecDefaultDownloadHandler() override;

    // Creates the path's folders, then the temporary file; 0 or a negative code.
    int open(const std::wstring& path);
    // Event 2 puts the file in place first: false when that fails.
    bool notify(int event, const uint64_t* received, const uint64_t* total) override;
    int writeData(const char* bytes, const uint64_t* length) override;
    bool committed() const { return m_committed; }

private:
    bool commit();
    void discard();

    zecDownloadManager::Progress* m_progress;
    bool m_ownsProgress;
    FILE* m_file = nullptr;
    std::string m_path;       // UTF-8
    std::string m_temporary;  // UTF-8
    bool m_committed = false;
};

// Collects the response as text; safe to read from another thread.
class zecDefaultPostDataHandler : public zecDownloadManager::Handler {
public:
    bool notify(int event, const uint64_t* received, const uint64_t* total) override;
    int writeData(const char* bytes, const uint64_t* length) override;

    int lastEvent() const;
    bool isComplete() const;
    std::string text() const;

private:
    mutable zecMutex m_lock;
    int m_lastEvent = ZE_DOWNLOAD_START;
    bool m_complete = false;
    std::string m_text;
};

enum zeUrlProtocol : int { ZE_URL_HTTP = 0, ZE_URL_HTTPS = 1, ZE_URL_FTP = 2 };

bool parseURL(const std::string& url, int* protocol, std::string* host, uint16_t* port, std::string* path);
// The URL without the user and password of its authority, for the log.
std::string urlForLog(const std::string& url);
// Each piece up to and including a CR LF is a line; text after the last one is dropped.
void splitHeaderLines(const char* text, size_t length, std::vector<std::string>& lines);
std::string makeMultipartBoundary();
// 0, or the file layer's code when the file cannot be read (nothing is set then).
int buildMultipartBody(zecDownloadManager::Request& request, const std::string& url,
                       const std::map<std::string, std::string>& fields, const std::string& fileField,
                       const std::wstring& path, const std::string& contentType);

// Each builder makes a zecDefaultPostDataHandler owned by the request when none is
// given, and returns the index of the started asynchronous request or a negative code.
int postURLEncoded(const std::string& url, const char* body, uint32_t length, zecDownloadManager* manager,
                   zecDownloadManager::Handler* handler);
int postMultipartFile(const std::string& url, const std::map<std::string, std::string>& fields,
                      const std::string& fileField, const std::wstring& path, const std::string& contentType,
                      zecDownloadManager* manager, zecDownloadManager::Handler* handler);
int postRequest(const std::string& url, const char* headers, size_t headersLength, bool isPost, const char* body,
                uint32_t length, zecDownloadManager* manager, zecDownloadManager::Handler* handler);
int postRequestWithFile(const std::string& url, const char* headers, size_t headersLength, bool isPost,
                        const char* prefix, uint32_t prefixLength, const std::wstring& path, const char* suffix,
                        uint32_t suffixLength, zecDownloadManager* manager, zecDownloadManager::Handler* handler);

// The host back-end when the core runs hosted, else the direct one; null when allocation fails.
zecDownloadManager* createDownloadManager();
int openDownloadSession(zecDownloadManager* manager);
int closeDownloadSession(zecDownloadManager* manager);

}  // namespace ZE
