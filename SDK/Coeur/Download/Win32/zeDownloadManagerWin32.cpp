/*
 * Performs downloads over the platform's HTTP layer, on the caller's thread or on one thread per
 * asynchronous request. Both ways lead to transfer, which announces the start, lets a
 * TransferReceiver check the status and pass the body on in blocks, then turns the outcome into an
 * event and a result code. An asynchronous request stays in the base class's table until collect
 * joins its thread and deletes the record. The session must be open first, or a transfer fails
 * with ZE_INVALID_STATE.
 */
#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"

#include <cstring>
#include <new>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Platform/zePlatformHttp.h"

namespace ZE {

class zecDownloadManagerWin32::DownloadThread : public zecThreadStoppable {
public:
    explicit DownloadThread(AsyncRequest& request) : m_request(request) {}
    ~DownloadThread() override {
        if (isRunning()) stop();
    }
    // The transfer sees it at its next poll; the thread is joined later.
    void requestStop() { clearRunFlag(); }

protected:
    int run(void* data) override;

private:
    AsyncRequest& m_request;
};

// Ties a request to the thread that performs it. thread is declared after request and so is
// destroyed first: it calls stop if still running, before the request frees what the transfer
// uses.
struct zecDownloadManagerWin32::AsyncRequest : zecDownloadManager::RequestRecord {
    AsyncRequest(Request&& request_, zecDownloadManagerWin32* manager_)
        : request(std::move(request_)), thread(*this), manager(manager_) {}
    Request request;
    DownloadThread thread;
    zecDownloadManagerWin32* manager;
};

int zecDownloadManagerWin32::DownloadThread::run(void*) { return m_request.manager->transfer(m_request.request, this); }

namespace {

// A null handler counts as one that agrees. The pointers given to notify lead to this function's
// parameters and are invalid after the call.
bool tellHandler(zecDownloadManager::Handler* handler, int event, uint64_t received, uint64_t total) {
    return handler == nullptr || handler->notify(event, &received, &total);
}

// The status check, the blocks and the stop requests of one transfer.
class TransferReceiver : public zePlatform::zecHttpReceiver {
public:
    TransferReceiver(zecDownloadManager::Handler* handler, zecThreadStoppable* stopper, char* buffer,
                     const std::string& path, bool isHttp)
        : m_handler(handler), m_stopper(stopper), m_buffer(buffer), m_path(path), m_isHttp(isHttp) {}

    // Each nonzero return is also kept in code, from which transfer takes its result. A status of
    // 204 passes, 304 gives ZE_FAILED and 404 ZE_NOT_FOUND; for FTP the status is ignored.
    int onHead(long status, uint64_t contentLength) override {
        if (m_isHttp && (status < 200 || status > 299)) {
            ZE_LOG_WARNING("HTTP Request Failed : %s (%d)", m_path.c_str(), static_cast<int>(status));
            if (status == 404) ZE_LOG_WARNING("HTTP_STATUS_NOT_FOUND");
            code = status == 404 ? ZE_NOT_FOUND : ZE_FAILED;
            tellHandler(m_handler, ZE_DOWNLOAD_FAILED, 0, 0);
            ZE_LOG_ERROR("sendRequest failed");
            return code;
        }
        // Set before the cancel checks: a refused status leaves it false, which tells transfer
        // that the handler has already heard of the failure.
        headOk = true;
        this->contentLength = contentLength;
        if (stopRequested()) {
            tellHandler(m_handler, ZE_DOWNLOAD_CANCELLED, 0, contentLength);
            ZE_LOG_WARNING("Dowload cancelled");
            code = ZE_ABORTED;
            return code;
        }
        if (!tellHandler(m_handler, ZE_DOWNLOAD_PROGRESS, 0, contentLength)) {
            ZE_LOG_WARNING("Dowload cancelled");
            code = ZE_ABORTED;
            return code;
        }
        return 0;
    }

    int onData(const char* data, size_t count) override {
        // A chunk may straddle two blocks. With 900000 bytes gathered and 300000 arriving, the
        // first pass takes 100000 and flushes the full block, the second leaves 200000 in the
        // buffer.
        while (count > 0) {
            const size_t room = zecDownloadManagerWin32::kBlockSize - m_filled;
            const size_t taken = count < room ? count : room;
            std::memcpy(m_buffer + m_filled, data, taken);
            m_filled += taken;
            data += taken;
            count -= taken;
            if (m_filled == zecDownloadManagerWin32::kBlockSize && flush() != 0) return code;
        }
        return 0;
    }

    bool shouldStop() override { return stopRequested(); }

    // Hands the bytes gathered so far to the handler as one block; 0 or the code set.
    int flush() {
        if (m_filled == 0) return 0;
        const uint64_t length = m_filled;
        // Counted before the handler is told, so the progress it sees includes this block, which
        // writeData gets only afterwards. Bytes are counted without a handler too, as the length
        // check in transfer needs them.
        received += length;
        m_filled = 0;
        if (m_handler == nullptr) return 0;
        if (!m_handler->notify(ZE_DOWNLOAD_PROGRESS, &received, &contentLength) || stopRequested()) {
            ZE_LOG_WARNING("readRequest Cancelled");
            code = ZE_ABORTED;
            return code;
        }
        const int written = m_handler->writeData(m_buffer, &length);
        if (written != 0) {
            ZE_LOG_ERROR("failed to write data");
            code = written;
            return code;
        }
        return 0;
    }

    bool stopRequested() const { return m_stopper != nullptr && !m_stopper->isRunning(); }

    int code = 0;
    bool headOk = false;
    uint64_t contentLength = 0;
    uint64_t received = 0;

private:
    zecDownloadManager::Handler* m_handler;
    zecThreadStoppable* m_stopper;
    char* m_buffer;
    size_t m_filled = 0;
    const std::string& m_path;
    bool m_isHttp;
};

// The stoppable thread a synchronous request runs on, when it runs on one.
zecThreadStoppable* callingStoppableThread() { return dynamic_cast<zecThreadStoppable*>(currentThread()); }

}  // namespace

// Has to happen here and not in the base class, because the threads still use transfer and the
// buffer pool of this object.
zecDownloadManagerWin32::~zecDownloadManagerWin32() { stopAll(); }

// Allocates only when the pool is empty, so there are never more buffers than transfers that ran
// at once. Null when the allocation fails.
std::unique_ptr<char[]> zecDownloadManagerWin32::takeBuffer() {
    zecMutexLock lock(m_poolLock);
    if (m_pool.empty()) return std::unique_ptr<char[]>(new (std::nothrow) char[kBlockSize]);
    std::unique_ptr<char[]> buffer = std::move(m_pool.front());
    m_pool.pop_front();
    return buffer;
}

void zecDownloadManagerWin32::returnBuffer(std::unique_ptr<char[]> buffer) {
    zecMutexLock lock(m_poolLock);
    m_pool.push_back(std::move(buffer));
}

int zecDownloadManagerWin32::openSession() {
    if (m_sessionOpen) return ZE_OK;
    if (zePlatform::httpGlobalInit() != 0) {
        ZE_LOG_ERROR("system call failed: %s [%d:%s]", "InternetOpen", 0, "the HTTP library cannot start");
        return ZE_SYSCALL_FAILED;
    }
    m_sessionOpen = true;
    return ZE_OK;
}

int zecDownloadManagerWin32::closeSession() {
    stopAll();
    m_sessionOpen = false;
    return ZE_OK;
}

void zecDownloadManagerWin32::stopAll() {
    // All registered threads are told to stop before the first is joined, so they wind down
    // together. The loop walks a copy of the table, which lets collect remove entries meanwhile.
    cancelAllDownloads();
    for (const auto& entry : registeredRequests()) collect(entry.first, nullptr);
}

int zecDownloadManagerWin32::cancelAllDownloads() {
    // Held through the loop so that collect cannot delete a record in use here. registeredRequests
    // locks m_tableLock again, so that mutex has to be recursive. The records stay registered
    // until collected.
    zecMutexLock lock(m_tableLock);
    for (const auto& entry : registeredRequests()) {
        auto* record = static_cast<AsyncRequest*>(entry.second);
        record->thread.requestStop();
    }
    return ZE_OK;
}

int zecDownloadManagerWin32::downloadSynchronously(Request& request) {
    return transfer(request, callingStoppableThread());
}

int zecDownloadManagerWin32::downloadSynchronously(const std::string& url, Handler* handler) {
    Request request(handler, false);
    request.url = url;
    return transfer(request, callingStoppableThread());
}

int zecDownloadManagerWin32::downloadAsynchronously(Request& request) {
    // The move takes place in the record's constructor, so after a failed allocation the caller's
    // request still owns its handler and body. Later the record owns them, and deleting it on a
    // failed start frees them.
    auto* record = new (std::nothrow) AsyncRequest(std::move(request), this);
    if (record == nullptr) return ZE_ALLOC_FAILED;
    const int index = registerRequest(record);
    const int started = record->thread.start("zecDownloadManagerWin32Thread", record);
    if (started != ZE_OK) {
        unregisterRequest(index);
        delete record;
        ZE_LOG_ERROR("failed to start download manager thread");
        return started;
    }
    return index;
}

int zecDownloadManagerWin32::downloadAsynchronously(const std::string& url, Handler* handler, bool ownsHandler) {
    Request request(handler, ownsHandler);
    request.url = url;
    return downloadAsynchronously(request);
}

int zecDownloadManagerWin32::waitEndOfDownload(int index) { return collect(index, nullptr); }

int zecDownloadManagerWin32::waitEndOfDownload(int index, std::string& text) { return collect(index, &text); }

int zecDownloadManagerWin32::collect(int index, std::string* text) {
    // Held through the join, so no other thread can collect the same index and delete the record a
    // second time.
    zecMutexLock lock(m_tableLock);
    auto* record = static_cast<AsyncRequest*>(requestAt(index));
    if (text) text->clear();
    if (record == nullptr) return ZE_BAD_INDEX;
    int exitCode = 0;
    const int joined = record->thread.join(&exitCode);
    if (joined != ZE_OK) return joined;
    if (text) {
        // Text comes only from a zecDefaultPostDataHandler that was told ZE_DOWNLOAD_DONE;
        // otherwise the caller gets an empty string. It is read before the delete, which destroys
        // an owned handler.
        auto* collected = dynamic_cast<zecDefaultPostDataHandler*>(record->request.handler);
        if (collected != nullptr && collected->isComplete()) *text = collected->text();
    }
    unregisterRequest(index);
    delete record;
    return exitCode;
}

int zecDownloadManagerWin32::transfer(Request& request, zecThreadStoppable* stopper) {
    Handler* handler = request.handler;
    auto stopped = [stopper] { return stopper != nullptr && !stopper->isRunning(); };
    // A request stopped this early ends without any event, not even ZE_DOWNLOAD_START.
    if (stopped()) {
        ZE_LOG_WARNING("Dowload cancelled");
        return ZE_ABORTED;
    }
    if (!tellHandler(handler, ZE_DOWNLOAD_START, 0, 0)) {
        ZE_LOG_WARNING("Dowload cancelled");
        return ZE_ABORTED;
    }
    // Connect: the session and the URL.
    int protocol = 0;
    std::string path;
    int connectCode = ZE_OK;
    if (!m_sessionOpen) {
        ZE_LOG_ERROR("invalid state (handle null)");
        connectCode = ZE_INVALID_STATE;
    } else if (!parseURL(request.url, &protocol, nullptr, nullptr, &path)) {
        ZE_LOG_ERROR("invalid URL");
        connectCode = ZE_BAD_INDEX;
    }
    if (connectCode != ZE_OK) {
        tellHandler(handler, ZE_DOWNLOAD_FAILED, 0, 0);
        ZE_LOG_ERROR("internetConnect failed");
        return connectCode;
    }
    if (stopped()) {
        tellHandler(handler, ZE_DOWNLOAD_CANCELLED, 0, 0);
        ZE_LOG_WARNING("Dowload cancelled");
        return ZE_ABORTED;
    }

    std::unique_ptr<char[]> buffer = takeBuffer();
    if (!buffer) {
        tellHandler(handler, ZE_DOWNLOAD_FAILED, 0, 0);
        return ZE_ALLOC_FAILED;
    }
    zePlatform::zesHttpRequest http;
    http.url = request.url;
    // A body makes this a POST even when isPost is false. The length is tested too, because
    // setBody leaves a non-null pointer for an empty body.
    http.post = request.isPost || (request.body != nullptr && request.bodyLength > 0);
    http.body = request.body;
    http.bodyLength = request.bodyLength;
    http.headers = request.headers;
    http.version = request.version;
    TransferReceiver receiver(handler, stopper, buffer.get(), path, protocol != ZE_URL_FTP);
    std::string error;
    zePlatform::zeHttpOutcome outcome = zePlatform::httpPerform(http, receiver, error);
    // Sends the last, partly filled block: of 2500000 bytes onData flushed two full blocks, and
    // 500000 remain. This must precede the length check, since flush is what adds to received.
    if (outcome == zePlatform::ZE_HTTP_DONE && receiver.flush() != 0) outcome = zePlatform::ZE_HTTP_RECEIVER_FAILED;
    // An announced length of 0 is not checked. With 5000 announced and 4200 received, the transfer
    // fails although the HTTP layer reported it done.
    if (outcome == zePlatform::ZE_HTTP_DONE && receiver.contentLength != 0 &&
        receiver.received != receiver.contentLength) {
        error = "the body is shorter than its announced length";
        outcome = zePlatform::ZE_HTTP_TRANSFER_FAILED;
    }
    returnBuffer(std::move(buffer));

    const std::string shown = urlForLog(request.url);
    switch (outcome) {
    case zePlatform::ZE_HTTP_DONE:
        break;
    case zePlatform::ZE_HTTP_BAD_URL:
        ZE_LOG_ERROR("invalid URL");
        tellHandler(handler, ZE_DOWNLOAD_FAILED, 0, 0);
        ZE_LOG_ERROR("internetConnect failed");
        return ZE_BAD_INDEX;
    case zePlatform::ZE_HTTP_NOT_CONNECTED:
        ZE_LOG_ERROR("system call failed: %s [%d:%s] %s", "HttpSendRequest", 0, error.c_str(), shown.c_str());
        tellHandler(handler, ZE_DOWNLOAD_FAILED, 0, 0);
        ZE_LOG_ERROR("sendRequest failed");
        return ZE_SYSCALL_FAILED;
    case zePlatform::ZE_HTTP_STOPPED:
        if (!receiver.headOk) tellHandler(handler, ZE_DOWNLOAD_CANCELLED, 0, 0);
        ZE_LOG_WARNING("Dowload cancelled");
        return ZE_ABORTED;
    case zePlatform::ZE_HTTP_RECEIVER_FAILED:
        // onHead has already told the handler of a refused status, and ZE_ABORTED stands for a
        // cancel, so neither is reported as a failure here.
        if (receiver.headOk && receiver.code != ZE_ABORTED) {
            tellHandler(handler, ZE_DOWNLOAD_FAILED, receiver.received, receiver.contentLength);
            ZE_LOG_ERROR("readRequest failed");
        }
        return receiver.code;
    case zePlatform::ZE_HTTP_TRANSFER_FAILED:
        ZE_LOG_ERROR("system call failed: %s [%d:%s] %s", "InternetReadFile", 0, error.c_str(), shown.c_str());
        tellHandler(handler, ZE_DOWNLOAD_FAILED, receiver.received, receiver.contentLength);
        ZE_LOG_ERROR("readRequest failed");
        return ZE_SYSCALL_FAILED;
    }
    // The handler can still refuse: zecDefaultDownloadHandler moves its file into place on this
    // event and answers false if that fails, which makes a complete transfer end as ZE_IO_ERROR.
    if (!tellHandler(handler, ZE_DOWNLOAD_DONE, receiver.received, receiver.contentLength)) return ZE_IO_ERROR;
    return ZE_OK;
}

}  // namespace ZE
