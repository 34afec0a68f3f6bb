/*
 * Starts network requests for scripts and keeps a reporter for each, through which its state can
 * be polled. A start method creates the reporter, hands its address to a process-wide service and
 * puts it in a table, under the object or the request's id; the request's thread then writes to it
 * while the main thread reads. A release method checks for an end state, waits for the thread and
 * erases the reporter, in that order. The services are shared between managers and counted: the
 * first user creates them and the last one destroys them.
 */
#include "src/Managers/moxDownloadManager.h"

#include <atomic>
#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Download/zeDownloadManager.h"
#include "Coeur/Update/zeUpdateManager.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Objects/moxObject.h"
#include "src/moxKeywords.h"

namespace MOX {

// ---- Reporters ------------------------------------------------------------------------------------------------

// The latest event and counts, written on a transfer's thread and read on the main thread.
class moxcReportedState {
public:
    // A null count leaves the former value in place; the event is replaced on each call.
    void store(int event, const uint64_t* done, const uint64_t* total) {
        ZE::zecMutexLock lock(m_lock);
        m_state = event;
        if (done) m_done = *done;
        if (total) m_total = *total;
    }
    int state() const {
        ZE::zecMutexLock lock(m_lock);
        return m_state;
    }

protected:
    // Also guards the text of _moxcTextHandler, so its state and its text share one lock.
    mutable ZE::zecMutex m_lock;

private:
    int m_state = 0;
    uint64_t m_done = 0;
    uint64_t m_total = 0;
};

class _moxcProgress : public ZE::zecDownloadManager::Progress, public moxcReportedState {
public:
    bool notify(int event, const uint64_t* done, const uint64_t* total) override {
        store(event, done, total);
        return true;
    }
    bool ended() const {
        // collectAbandoned tests for these end events first, so that it waits for a transfer that
        // has reported its end and not for one still receiving.
        const int event = state();
        return event == ZE::ZE_DOWNLOAD_DONE || event == ZE::ZE_DOWNLOAD_FAILED || event == ZE::ZE_DOWNLOAD_CANCELLED;
    }
    int id = -1;
    moxcObject::DependencyListener* watch = nullptr;  // on the object, while it is in the table
};

// Tells the manager that the object of a download is being deleted.
class moxcDownloadManager::ObjectWatch : public moxcObject::DependencyListener {
public:
    ObjectWatch(moxcObject* object, moxcDownloadManager* manager)
        : DependencyListener(object, nullptr), m_manager(manager) {}
    // Runs while the object is being deleted; forgetObject uses the pointer as a table key and
    // does not look into the object.
    void targetDestroyed() override { m_manager->forgetObject(m_target); }

private:
    moxcDownloadManager* m_manager;
};

class _moxcTextHandler : public ZE::zecDownloadManager::Handler, public moxcReportedState {
public:
    bool notify(int event, const uint64_t* done, const uint64_t* total) override {
        store(event, done, total);
        return true;
    }
    int writeData(const char* bytes, const uint64_t* length) override {
        ZE::zecMutexLock lock(m_lock);
        // The bytes arrive in pieces of explicit length, so zero bytes in them are kept. The lock
        // is needed because getDownloadedText may copy the text between two pieces.
        m_text.append(bytes, static_cast<size_t>(*length));
        return 0;
    }
    std::string text() const {
        ZE::zecMutexLock lock(m_lock);
        return m_text;
    }

private:
    std::string m_text;
};

class _moxcRemoteProgress : public ZE::zecUpdateManager::Progress, public moxcReportedState {
public:
    bool notify(int event, const uint64_t* done, const uint64_t* total) override {
        store(event, done, total);
        // The result tells the update whether to go on: false once cancel is set.
        return !cancel;
    }
    // Set on the main thread and read in notify on the update's thread, hence atomic.
    std::atomic<bool> cancel{false};
};

// Two distinct types with nothing added, so that POST and generic requests have tables of their
// own. Their state comes from the base's lastEvent(), not from moxcReportedState.
class _moxcPostDataHandler : public ZE::zecDefaultPostDataHandler {};
class _moxcGenericHTTPRequestHandler : public ZE::zecDefaultPostDataHandler {};

// ---- The process-wide services --------------------------------------------------------------------------------

namespace {

// The update functions call the download functions while they hold this lock, so the mutex has to
// let its own thread lock it again.
ZE::zecMutex g_servicesLock;
ZE::zecDownloadManager* g_downloads = nullptr;
// The update registry counts as a download user too: with two managers running and both services
// open, this is 3 and g_updateUsers is 2.
int g_downloadUsers = 0;
ZE::zecUpdateManager::Registry* g_updates = nullptr;
int g_updateUsers = 0;

int acquireDownloadService() {
    ZE::zecMutexLock lock(g_servicesLock);
    if (g_downloadUsers == 0) {
        g_downloads = ZE::createDownloadManager();
        if (g_downloads == nullptr) return ZE::ZE_ALLOC_FAILED;
        const int opened = ZE::openDownloadSession(g_downloads);
        if (opened != ZE::ZE_OK) {
            // The count is still 0 and the pointer goes back to null, so the next caller tries
            // again from the start.
            delete g_downloads;
            g_downloads = nullptr;
            return opened;
        }
    }
    ++g_downloadUsers;
    return ZE::ZE_OK;
}

void releaseDownloadService() {
    ZE::zecMutexLock lock(g_servicesLock);
    // The test for 0 keeps an unmatched release from taking the count below zero.
    if (g_downloadUsers == 0 || --g_downloadUsers > 0) return;
    ZE::closeDownloadSession(g_downloads);
    delete g_downloads;
    g_downloads = nullptr;
}

int acquireUpdateService() {
    ZE::zecMutexLock lock(g_servicesLock);
    if (g_updateUsers == 0) {
        // The registry works on g_downloads, so it takes a use of its own that keeps the service
        // open as long as the registry exists.
        const int acquired = acquireDownloadService();
        if (acquired != ZE::ZE_OK) return acquired;
        g_updates = new (std::nothrow) ZE::zecUpdateManager::Registry(g_downloads);
        if (g_updates == nullptr) {
            // Gives back the use taken above; otherwise the download service would stay open for
            // good.
            releaseDownloadService();
            return ZE::ZE_ALLOC_FAILED;
        }
    }
    ++g_updateUsers;
    return ZE::ZE_OK;
}

void releaseUpdateService() {
    ZE::zecMutexLock lock(g_servicesLock);
    if (g_updateUsers == 0 || --g_updateUsers > 0) return;
    // The registry has to go before its use of the download service is given back, as that use may
    // be the last one.
    delete g_updates;  // stops every update
    g_updates = nullptr;
    releaseDownloadService();
}

template <class Table>
auto* findReporter(const Table& table, typename Table::key_type key) {
    const auto found = table.find(key);
    // The table keeps the ownership: the pointer is good until the entry is erased. Null stands
    // for an unknown key.
    return found != table.end() ? found->second.get() : nullptr;
}

// The reporter goes into the table under the id of a started request.
template <class Table, class Reporter>
int enter(Table& table, std::unique_ptr<Reporter> reporter, int id) {
    // A negative id is an error code: the request did not start, and the reporter is freed on
    // return without having entered the table.
    if (id < 0) return id;
    table[id] = std::move(reporter);
    return id;
}

}  // namespace

// ---- The manager ----------------------------------------------------------------------------------------------

moxcDownloadManager::moxcDownloadManager(moxcContext* context) : moxcBaseManager(context) {
    // A service that cannot be opened does not stop the construction; the start methods that need
    // it then return ZE_NOT_INITIALIZED.
    m_hasDownloads = acquireDownloadService() == ZE::ZE_OK;
    m_hasUpdates = acquireUpdateService() == ZE::ZE_OK;
}

moxcDownloadManager::~moxcDownloadManager() {
    // The objects may outlive this manager, so their listeners come off first; one left behind
    // would call forgetObject on a deleted manager.
    for (const auto& entry : m_objectDownloads) {
        moxcObject::removeDependencyListener(entry.first, nullptr, entry.second->watch);
    }
    // The flags are set on the whole table before the first stopUpdate, so the other updates can
    // already wind down while one is being stopped.
    for (const auto& entry : m_updates) entry.second->cancel = true;
    if (m_hasUpdates) {
        for (const auto& entry : m_updates) ZE::stopUpdate(*g_updates, entry.first);
        releaseUpdateService();
    }
    if (m_hasDownloads) {
        // The reporters outlive their requests: every request still registered is stopped and collected.
        ZE::zecDownloadManager* downloads = backEnd();
        // The back-end is shared by the process, so a manager with nothing registered leaves it
        // alone. Updates are not counted here, as they were stopped above.
        const bool running = !m_objectDownloads.empty() || !m_abandoned.empty() || !m_textDownloads.empty() ||
                             !m_posts.empty() || !m_genericRequests.empty();
        if (running) downloads->cancelAllDownloads();
        // Cancelling comes before these waits, which would otherwise last as long as the transfers
        // do. The tables, and the reporters in them, are freed after this body has run.
        for (const auto& entry : m_objectDownloads) downloads->waitEndOfDownload(entry.second->id);
        for (const auto& progress : m_abandoned) downloads->waitEndOfDownload(progress->id);
        for (const auto& entry : m_textDownloads) downloads->waitEndOfDownload(entry.first);
        for (const auto& entry : m_posts) downloads->waitEndOfDownload(entry.first);
        for (const auto& entry : m_genericRequests) downloads->waitEndOfDownload(entry.first);
        releaseDownloadService();
    }
}

const std::string& moxcDownloadManager::getClassName() const { return KW_DOWNLOAD_MANAGER; }

// Tests this manager's own flag, because g_downloads may be open on behalf of another manager
// while this one failed to acquire it.
ZE::zecDownloadManager* moxcDownloadManager::backEnd() const { return m_hasDownloads ? g_downloads : nullptr; }

int moxcDownloadManager::startDownload(moxcObject* object, const std::string& url) {
    // An object has at most one download in the table; a finished one must be released before the
    // next can start.
    if (object == nullptr || m_objectDownloads.count(object) != 0) return ZE::ZE_BAD_INDEX;
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    collectAbandoned();
    std::wstring path;
    // The target is the object's resource, resolved to a path that scripts may write. A nonzero
    // result is passed on and nothing has been started yet.
    const int allowed = resolveScriptWritePath(path, object->getResource());
    if (allowed != 0) return allowed;
    auto progress = std::make_unique<_moxcProgress>();
    const int id = backEnd()->downloadFileAsynchronously(url, path, progress.get(), false);
    if (id < 0) return id;
    // The transfer's thread may already be calling notify at this point; that is no conflict,
    // since id and watch are used on the main thread alone.
    progress->id = id;
    auto watch = std::make_unique<ObjectWatch>(object, this);
    progress->watch = watch.get();
    // The listener now belongs to the object; the progress keeps the bare pointer to be able to
    // take it off again.
    moxcObject::addDependencyListener(object, std::move(watch));
    m_objectDownloads[object] = std::move(progress);
    return ZE::ZE_OK;
}

int moxcDownloadManager::releaseDownload(moxcObject* object) {
    collectAbandoned();
    _moxcProgress* progress = findReporter(m_objectDownloads, object);
    if (progress == nullptr) return ZE::ZE_BAD_INDEX;
    const int state = progress->state();
    // A download still under way stays registered, and the caller has to ask again later.
    if (state != ZE::ZE_DOWNLOAD_DONE && state != ZE::ZE_DOWNLOAD_FAILED) return ZE::ZE_FAILED;
    // The end event is reported from the transfer's thread, which may still be inside the
    // reporter, so the thread must have ended before the erase below.
    backEnd()->waitEndOfDownload(progress->id);
    moxcObject::removeDependencyListener(object, nullptr, progress->watch);
    m_objectDownloads.erase(object);
    return ZE::ZE_OK;
}

void moxcDownloadManager::forgetObject(moxcObject* object) {
    const auto found = m_objectDownloads.find(object);
    if (found == m_objectDownloads.end()) return;
    found->second->watch = nullptr;  // the object's destructor deletes it
    // The reporter moves but its address does not, so the running transfer can go on writing to
    // it.
    m_abandoned.push_back(std::move(found->second));
    m_objectDownloads.erase(found);
}

void moxcDownloadManager::collectAbandoned() {
    for (auto progress = m_abandoned.begin(); progress != m_abandoned.end();) {
        if (!(*progress)->ended()) {
            ++progress;
            continue;
        }
        // The back-end cannot be null here: an entry exists because a download was started through
        // it, and this manager keeps its use until destruction.
        backEnd()->waitEndOfDownload((*progress)->id);
        progress = m_abandoned.erase(progress);
    }
}

bool moxcDownloadManager::isDownloading(moxcObject* object) const { return m_objectDownloads.count(object) != 0; }

int moxcDownloadManager::getDownloadStatus(moxcObject* object) const {
    const _moxcProgress* progress = findReporter(m_objectDownloads, object);
    // An object without a download gives the result code ZE_FAILED, which is not the state
    // ZE_DOWNLOAD_FAILED.
    return progress != nullptr ? progress->state() : ZE::ZE_FAILED;
}

int moxcDownloadManager::startTextDownload(const std::string& url) {
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    auto handler = std::make_unique<_moxcTextHandler>();
    const int id = backEnd()->downloadAsynchronously(url, handler.get(), false);
    return enter(m_textDownloads, std::move(handler), id);
}

int moxcDownloadManager::getDownloadedText(int id, std::string& text) const {
    const _moxcTextHandler* handler = findReporter(m_textDownloads, id);
    if (handler == nullptr) return ZE::ZE_BAD_INDEX;
    // This does not wait for the end: during the transfer it gives the part received so far. An
    // unknown id leaves the caller's string untouched.
    text = handler->text();
    return ZE::ZE_OK;
}

int moxcDownloadManager::releaseTextDownload(int id) {
    _moxcTextHandler* handler = findReporter(m_textDownloads, id);
    if (handler == nullptr) return ZE::ZE_BAD_INDEX;
    const int state = handler->state();
    if (state != ZE::ZE_DOWNLOAD_DONE && state != ZE::ZE_DOWNLOAD_FAILED) return ZE::ZE_FAILED;
    backEnd()->waitEndOfDownload(id);
    // The text goes with the handler, so it has to be fetched with getDownloadedText before the
    // release.
    m_textDownloads.erase(id);
    return ZE::ZE_OK;
}

int moxcDownloadManager::getTextDownloadStatus(int id) const {
    const _moxcTextHandler* handler = findReporter(m_textDownloads, id);
    return handler != nullptr ? handler->state() : ZE::ZE_FAILED;
}

int moxcDownloadManager::startRemoteUpdate(const std::string& url, const std::wstring& folder, bool deleteObsolete) {
    if (!m_hasUpdates) return ZE::ZE_NOT_INITIALIZED;
    auto progress = std::make_unique<_moxcRemoteProgress>();
    const int id = ZE::startUpdateWithRemoteFolder(folder, *g_updates, url, progress.get(), deleteObsolete);
    return enter(m_updates, std::move(progress), id);
}

int moxcDownloadManager::stopRemoteUpdate(int id) {
    _moxcRemoteProgress* progress = findReporter(m_updates, id);
    if (progress == nullptr) return ZE::ZE_BAD_INDEX;
    // There is no state test here: a running update is stopped and a finished one is simply
    // dropped. Apart from the destructor, this is the way an update leaves the table.
    progress->cancel = true;
    ZE::stopUpdate(*g_updates, id);
    m_updates.erase(id);
    return ZE::ZE_OK;
}

int moxcDownloadManager::getRemoteUpdateStatus(int id) const {
    const _moxcRemoteProgress* progress = findReporter(m_updates, id);
    return progress != nullptr ? progress->state() : ZE::ZE_FAILED;
}

int moxcDownloadManager::startPostData(const std::string& url, const char* body, uint32_t length) {
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    auto handler = std::make_unique<_moxcPostDataHandler>();
    const int id = ZE::postURLEncoded(url, body, length, backEnd(), handler.get());
    return enter(m_posts, std::move(handler), id);
}

int moxcDownloadManager::startUploadFileAsMultipartFormData(const std::string& url, const std::wstring& path,
                                                            const std::map<std::string, std::string>& fields,
                                                            const std::string& fieldName,
                                                            const std::string& contentType) {
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    auto handler = std::make_unique<_moxcPostDataHandler>();
    const int id = ZE::postMultipartFile(url, fields, fieldName, path, contentType, backEnd(), handler.get());
    // Uploads share m_posts with startPostData, so releasePostData and the status methods serve
    // both kinds.
    return enter(m_posts, std::move(handler), id);
}

template <class Handler>
int moxcDownloadManager::release(std::map<int, std::unique_ptr<Handler>>& table, int id, std::string& text) {
    // Cleared before the checks, so an unknown id or a running request does not leave old text
    // with the caller.
    text.clear();
    Handler* handler = findReporter(table, id);
    if (handler == nullptr) return ZE::ZE_BAD_INDEX;
    const int state = handler->lastEvent();
    // Receiving (1) returns ZE_FAILED and keeps the entry; failed (3) also returns ZE_FAILED, but
    // after the entry has been erased. A caller that must tell them apart reads the status before
    // releasing.
    if (state != ZE::ZE_DOWNLOAD_DONE && state != ZE::ZE_DOWNLOAD_FAILED && state != ZE::ZE_DOWNLOAD_CANCELLED) {
        return ZE::ZE_FAILED;
    }
    // Waits for the thread and collects the answer's text in one call, before the handler is
    // freed.
    backEnd()->waitEndOfDownload(id, text);
    table.erase(id);
    return state == ZE::ZE_DOWNLOAD_DONE ? ZE::ZE_OK : ZE::ZE_FAILED;
}

int moxcDownloadManager::releasePostData(int id, std::string& text) { return release(m_posts, id, text); }

// True for a done request alone. A failed or cancelled one gives false however long it is polled,
// so a waiting loop must look at the status as well.
bool moxcDownloadManager::isPostDataFinished(int id) const { return getPostDataStatus(id) == ZE::ZE_DOWNLOAD_DONE; }

int moxcDownloadManager::getPostDataStatus(int id) const {
    const _moxcPostDataHandler* handler = findReporter(m_posts, id);
    return handler != nullptr ? handler->lastEvent() : ZE::ZE_FAILED;
}

int moxcDownloadManager::startGenericHTTPRequest(bool usePost, const std::string& url, const char* headers,
                                                 size_t headersLength, const char* body, uint32_t bodyLength) {
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    auto handler = std::make_unique<_moxcGenericHTTPRequestHandler>();
    const int id =
        ZE::postRequest(url, headers, headersLength, usePost, body, bodyLength, backEnd(), handler.get());
    return enter(m_genericRequests, std::move(handler), id);
}

int moxcDownloadManager::startGenericHTTPRequestWithBinaryFileDump(bool usePost, const std::string& url,
                                                                   const char* headers, size_t headersLength,
                                                                   const char* bodyHead, uint32_t bodyHeadLength,
                                                                   const std::wstring& path, const char* bodyTail,
                                                                   uint32_t bodyTailLength) {
    if (backEnd() == nullptr) return ZE::ZE_NOT_INITIALIZED;
    auto handler = std::make_unique<_moxcGenericHTTPRequestHandler>();
    const int id = ZE::postRequestWithFile(url, headers, headersLength, usePost, bodyHead, bodyHeadLength, path,
                                           bodyTail, bodyTailLength, backEnd(), handler.get());
    // Entered in the same table as the requests without a file, so both kinds are polled and
    // released through the same methods.
    return enter(m_genericRequests, std::move(handler), id);
}

int moxcDownloadManager::releaseGenericHTTPRequest(int id, std::string& text) {
    return release(m_genericRequests, id, text);
}

bool moxcDownloadManager::isGenericHTTPRequestFinished(int id) const {
    return getGenericHTTPRequestStatus(id) == ZE::ZE_DOWNLOAD_DONE;
}

int moxcDownloadManager::getGenericHTTPRequestStatus(int id) const {
    const _moxcGenericHTTPRequestHandler* handler = findReporter(m_genericRequests, id);
    return handler != nullptr ? handler->lastEvent() : ZE::ZE_FAILED;
}

}  // namespace MOX
