#pragma once
// The back-end of a core that runs hosted: each request is described in a
// DownloadData record handed to the host, which performs it and reports to the
// record; the requesting side waits on the record's event.
//
// The host reaches the request's handler only through the record, which stops
// passing calls on once the request has been collected (cancelled, timed out and
// collected, or done), so a host that still holds a record never touches freed
// memory. A record is posted once: a time-out never sends the request again.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Download/zeDownloadManager.h"
#include "Coeur/System/zeThreadEvent.h"

namespace ZE {

class DownloadData {
public:
    // Owns the handler when asked; the body is copied.
    DownloadData(zecDownloadManager::Request&& request, bool synchronous);
    ~DownloadData();
    DownloadData(const DownloadData&) = delete;
    DownloadData& operator=(const DownloadData&) = delete;

    const std::string& url() const { return m_url; }
    bool isPost() const { return m_isPost; }
    const std::string& body() const { return m_body; }
    const std::vector<std::string>& headers() const { return m_headers; }
    const std::string& version() const { return m_version; }
    bool synchronous() const { return m_synchronous; }

    // The host's reports; once the request is collected they reach nothing (false, -12).
    bool notify(int event, uint64_t received, uint64_t total);
    int writeData(const char* bytes, uint64_t length);
    // The end of the request: m_Succeeded, then the signal.
    void finish(bool succeeded);

    // Left to the host.
    uint32_t hostValue1 = 0;
    uint32_t hostValue2 = 0;

private:
    friend class zecDownloadManagerNPAPI;
    // Cuts the record from its handler (deleted when owned) and gives the handler's text.
    void detach(std::string* text);

    zecMutex m_lock;
    zecDownloadManager::Handler* m_handler;
    bool m_ownsHandler;
    bool m_detached = false;
    const bool m_isPost;
    const std::string m_body;
    const std::string m_url;
    const std::vector<std::string> m_headers;
    const std::string m_version;
    const bool m_synchronous;
    std::atomic<bool> m_Succeeded{false};
    zecThreadEvent m_event;
};

// What serves hosted requests in place of a host window.
class zecDownloadHost {
public:
    virtual ~zecDownloadHost() = default;
    // Takes the record (message 1026); false when it cannot be posted.
    virtual bool post(std::shared_ptr<DownloadData> data) = 0;
};

class zecDownloadManagerNPAPI : public zecDownloadManager {
public:
    static constexpr uint32_t kWaitMilliseconds = 5000;

    // The process-wide host; with one the core runs hosted. Null removes it.
    static void setHost(zecDownloadHost* host);
    static zecDownloadHost* host();

    ~zecDownloadManagerNPAPI() override;

    int downloadSynchronously(Request& request) override;
    int downloadSynchronously(const std::string& url, Handler* handler) override;
    int downloadAsynchronously(Request& request) override;
    int downloadAsynchronously(const std::string& url, Handler* handler, bool ownsHandler) override;
    // Waits up to kWaitMilliseconds; ZE_TIMEOUT leaves the request registered.
    int waitEndOfDownload(int index) override;
    // Waits until the end or a cancel.
    int waitEndOfDownload(int index, std::string& text) override;
    int cancelAllDownloads() override;
    int openSession() override { return 0; }
    int closeSession() override { return 0; }

private:
    struct HostedRecord;
    int post(Request& request, bool synchronous);
    int wait(int index, uint32_t milliseconds, std::string* text);
};

}  // namespace ZE
