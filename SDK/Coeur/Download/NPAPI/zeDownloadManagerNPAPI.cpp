/*
 * Passes download requests to a host object and lets other threads wait for them by index. post
 * wraps a request in a shared DownloadData, registers a record for it and gives it to the host;
 * notify, writeData and finish then carry progress, bytes and the outcome back. wait sleeps on the
 * event that finish signals, removes the record and detaches the handler. The handler is guarded
 * by the lock of its DownloadData, and lookups by index by the table lock.
 */
#include "Coeur/Download/NPAPI/zeDownloadManagerNPAPI.h"

#include <new>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zeThread.h"

namespace ZE {

namespace {

// Atomic so that the host can be set and read from different threads. The pointer is borrowed:
// nothing here deletes it.
std::atomic<zecDownloadHost*> g_host{nullptr};

}  // namespace

DownloadData::DownloadData(zecDownloadManager::Request&& request, bool synchronous)
    : m_handler(request.handler), m_ownsHandler(request.ownsHandler), m_isPost(request.isPost),
      m_body(request.body != nullptr ? std::string(request.body, request.bodyLength) : std::string()),
      m_url(request.url), m_headers(request.headers), m_version(request.version), m_synchronous(synchronous) {
    // The handler's ownership has moved to this object, whose detach deletes it; clearing the flag
    // leaves a single owner.
    request.ownsHandler = false;
}

DownloadData::~DownloadData() { detach(nullptr); }

// The handler runs under the lock, so detach cannot delete it during the call. Once detached the
// answer is false, whereas a request that had no handler from the start gets true.
bool DownloadData::notify(int event, uint64_t received, uint64_t total) {
    zecMutexLock lock(m_lock);
    if (m_detached) return false;
    return m_handler == nullptr || m_handler->notify(event, &received, &total);
}

int DownloadData::writeData(const char* bytes, uint64_t length) {
    zecMutexLock lock(m_lock);
    // Bytes arriving after detach are refused, while those of a request without a handler are
    // accepted and dropped.
    if (m_detached) return ZE_ABORTED;
    return m_handler == nullptr ? ZE_OK : m_handler->writeData(bytes, &length);
}

void DownloadData::finish(bool succeeded) {
    // The flag must be set before the signal, because wait reads it as soon as it wakes.
    m_Succeeded = succeeded;
    m_event.signal();
}

// The text must be taken before the handler is deleted, and it is given only for a complete
// zecDefaultPostDataHandler. A borrowed handler is just forgotten. Further calls find m_detached
// set and delete nothing, so the destructor may call this again.
void DownloadData::detach(std::string* text) {
    zecMutexLock lock(m_lock);
    if (text != nullptr) {
        text->clear();
        auto* collected = dynamic_cast<zecDefaultPostDataHandler*>(m_handler);
        if (!m_detached && collected != nullptr && collected->isComplete()) *text = collected->text();
    }
    if (!m_detached && m_ownsHandler) delete m_handler;
    m_handler = nullptr;
    m_detached = true;
}

// The record holds one share of the data; a waiting thread or the host can hold others, so
// deleting the record need not end the data.
struct zecDownloadManagerNPAPI::HostedRecord : zecDownloadManager::RequestRecord {
    explicit HostedRecord(std::shared_ptr<DownloadData> data_) : data(std::move(data_)) {}
    std::shared_ptr<DownloadData> data;
};

void zecDownloadManagerNPAPI::setHost(zecDownloadHost* host) { g_host = host; }

zecDownloadHost* zecDownloadManagerNPAPI::host() { return g_host; }

zecDownloadManagerNPAPI::~zecDownloadManagerNPAPI() {
    for (const auto& entry : registeredRequests()) {
        auto* record = static_cast<HostedRecord*>(unregisterRequest(entry.first));
        // The abort comes first to wake a waiting thread; detaching then stops late calls from
        // reaching the handler.
        record->data->m_event.abort();
        record->data->detach(nullptr);
        delete record;
    }
}

int zecDownloadManagerNPAPI::post(Request& request, bool synchronous) {
    if (isMainThread()) {
        ZE_LOG_ERROR(synchronous ? "Problem: Thread Invalid State" : "Invalid state");
        return ZE_INVALID_STATE;
    }
    std::shared_ptr<DownloadData> data;
    try {
        data = std::make_shared<DownloadData>(std::move(request), synchronous);
    } catch (const std::bad_alloc&) {
        return ZE_ALLOC_FAILED;
    }
    // The event must exist before the host sees the data, since finish may signal it at once.
    const int created = data->m_event.create();
    if (created != ZE_OK) {
        ZE_LOG_ERROR(synchronous ? "Failed to create threadevent" : "Failed to create thread event");
        return created;
    }
    auto* record = new (std::nothrow) HostedRecord(data);
    if (record == nullptr) return ZE_ALLOC_FAILED;
    // Registered before posting, so the index is already valid if the host finishes early.
    const int index = registerRequest(record);
    zecDownloadHost* serving = host();
    if (serving == nullptr || !serving->post(data)) {
        // A refused request must not stay in the table. An owned handler is deleted with the last
        // share of the data.
        delete static_cast<HostedRecord*>(unregisterRequest(index));
        ZE_LOG_ERROR("system call failed: %s [%d:%s]", "PostMessage", 0, "the host did not take the request");
        return ZE_SYSCALL_FAILED;
    }
    if (!synchronous) return index;
    int result;
    // The request was posted once; further waits only wait.
    while ((result = wait(index, kWaitMilliseconds, nullptr)) == ZE_TIMEOUT) {
    }
    return result;
}

int zecDownloadManagerNPAPI::downloadSynchronously(Request& request) {
    ZE_LOG_TRACE("downloadSynchronously: %s", urlForLog(request.url).c_str());
    Request posted(std::move(request));
    return post(posted, true);
}

int zecDownloadManagerNPAPI::downloadSynchronously(const std::string& url, Handler* handler) {
    ZE_LOG_TRACE("downloadSynchronously: %s", urlForLog(url).c_str());
    // The handler stays the caller's and must live until the call returns.
    Request request(handler, false);
    request.url = url;
    return post(request, true);
}

int zecDownloadManagerNPAPI::downloadAsynchronously(Request& request) {
    Request posted(std::move(request));
    return post(posted, false);
}

int zecDownloadManagerNPAPI::downloadAsynchronously(const std::string& url, Handler* handler, bool ownsHandler) {
    Request request(handler, ownsHandler);
    request.url = url;
    return post(request, false);
}

// Waits for one interval. After ZE_TIMEOUT the request is still registered and can be waited for
// again with the same index.
int zecDownloadManagerNPAPI::waitEndOfDownload(int index) { return wait(index, kWaitMilliseconds, nullptr); }

int zecDownloadManagerNPAPI::waitEndOfDownload(int index, std::string& text) {
    return wait(index, ZE_INFINITE, &text);
}

int zecDownloadManagerNPAPI::wait(int index, uint32_t milliseconds, std::string* text) {
    std::shared_ptr<DownloadData> data;
    {
        // The lock covers just the lookup. Waiting while holding it would block
        // cancelAllDownloads, which needs it to wake this thread; the copied share keeps the data
        // alive meanwhile.
        zecMutexLock lock(m_tableLock);
        auto* record = static_cast<HostedRecord*>(requestAt(index));
        if (record != nullptr) data = record->data;
    }
    if (text) text->clear();
    if (!data) {
        ZE_LOG_ERROR("Download data NULL");
        return ZE_INVALID_STATE;
    }
    const int waited = data->m_event.wait(milliseconds);
    if (waited == ZE_TIMEOUT) {
        ZE_LOG_WARNING("Timeout");
        return ZE_TIMEOUT;
    }
    const bool succeeded = data->m_Succeeded;
    // Every outcome but a timeout ends the request here, failures included, so the index is used
    // up. The local share keeps the data for the detach that follows.
    delete static_cast<HostedRecord*>(unregisterRequest(index));
    data->detach(text);
    if (waited == ZE_ABORTED) {
        ZE_LOG_INFO("Cancelled: wait end of download ThreadEvent.wait has been cancelled");
        return ZE_ABORTED;
    }
    if (waited != ZE_OK) {
        ZE_LOG_ERROR("Failed: wait end of download ThreadEvent.wait");
        return waited;
    }
    if (!succeeded) ZE_LOG_ERROR("DownloadData has m_Succeeded flag to false");
    ZE_LOG_TRACE("return waitEndOfDownload");
    return succeeded ? ZE_OK : ZE_FAILED;
}

// Wakes the waiting threads but leaves the records in place: each goes when its wait returns or
// when the manager is destroyed.
int zecDownloadManagerNPAPI::cancelAllDownloads() {
    zecMutexLock lock(m_tableLock);
    for (const auto& entry : registeredRequests()) static_cast<HostedRecord*>(entry.second)->data->m_event.abort();
    return ZE_OK;
}

}  // namespace ZE
