#pragma once
// The back-end that performs requests itself (over the platform's HTTP layer):
// synchronous requests on the caller's thread, each asynchronous one on a thread
// of its own, "zecDownloadManagerWin32Thread", joined by waitEndOfDownload.
// A stop (a stopped thread, closeSession, cancelAllDownloads) ends a transfer
// within about a second, also while the server sends nothing.

#include <atomic>
#include <deque>
#include <memory>

#include "Coeur/Download/zeDownloadManager.h"
#include "Coeur/System/zeThread.h"

namespace ZE {

class zecDownloadManagerWin32 : public zecDownloadManager {
public:
    // The size of the blocks handed to a handler.
    static constexpr size_t kBlockSize = 1000000;

    zecDownloadManagerWin32() = default;
    // Stops and collects every request still registered.
    ~zecDownloadManagerWin32() override;

    int downloadSynchronously(Request& request) override;
    int downloadSynchronously(const std::string& url, Handler* handler) override;
    int downloadAsynchronously(Request& request) override;
    int downloadAsynchronously(const std::string& url, Handler* handler, bool ownsHandler) override;
    int waitEndOfDownload(int index) override;
    int waitEndOfDownload(int index, std::string& text) override;
    // Tells every asynchronous transfer to stop; they end with -12.
    int cancelAllDownloads() override;
    int openSession() override;
    // Stops and collects the asynchronous requests, then closes; 0.
    int closeSession() override;

    bool isSessionOpen() const { return m_sessionOpen; }

    class DownloadThread;
    struct AsyncRequest;

private:
    friend class DownloadThread;
    // One transfer; stopper is the thread whose stop ends it (null: none).
    int transfer(Request& request, zecThreadStoppable* stopper);
    int collect(int index, std::string* text);
    void stopAll();

    std::unique_ptr<char[]> takeBuffer();
    void returnBuffer(std::unique_ptr<char[]> buffer);

    zecMutex m_poolLock;
    std::deque<std::unique_ptr<char[]>> m_pool;
    std::atomic<bool> m_sessionOpen{false};
};

}  // namespace ZE
