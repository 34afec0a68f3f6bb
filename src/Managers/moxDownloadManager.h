#pragma once

// The context's register of the network requests that scripts start: downloads
// into a scene object's file, downloads kept as text, folder updates, URL-encoded
// and multipart POST requests, and generic HTTP requests. Each request runs on a
// thread of the process-wide download back-end or update registry and reports to
// a small reporter that this manager owns; scripts poll the state (0 started,
// 1 receiving, 2 done, 3 failed, 4 cancelled) and release the request at its end.
//
// Every operation runs on the main thread. A reporter is freed only after its
// request's thread has ended; the destructor stops and collects whatever is
// still registered. An object deleted while its file downloads leaves the
// table at once: its download runs to its end, unseen, and is collected then.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/Managers/moxBaseManager.h"

namespace ZE {
class zecDownloadManager;
}

namespace MOX {

class moxcObject;
class _moxcProgress;
class _moxcTextHandler;
class _moxcRemoteProgress;
class _moxcPostDataHandler;
class _moxcGenericHTTPRequestHandler;

class moxcDownloadManager : public moxcBaseManager {
public:
    explicit moxcDownloadManager(moxcContext* context);
    ~moxcDownloadManager() override;
    const std::string& getClassName() const override;  // "DOWNLOAD MANAGER"

    // Into the object's resource file, which must lie where a scenario may write.
    int startDownload(moxcObject* object, const std::string& url);
    int releaseDownload(moxcObject* object);
    bool isDownloading(moxcObject* object) const;
    int getDownloadStatus(moxcObject* object) const;

    int startTextDownload(const std::string& url);
    int getDownloadedText(int id, std::string& text) const;
    int releaseTextDownload(int id);
    int getTextDownloadStatus(int id) const;

    // folder must already be a folder a scenario may write.
    int startRemoteUpdate(const std::string& url, const std::wstring& folder, bool deleteObsolete);
    int stopRemoteUpdate(int id);
    int getRemoteUpdateStatus(int id) const;

    int startPostData(const std::string& url, const char* body, uint32_t length);
    int startUploadFileAsMultipartFormData(const std::string& url, const std::wstring& path,
                                           const std::map<std::string, std::string>& fields,
                                           const std::string& fieldName, const std::string& contentType);
    // A done request gives its text (0); a failed or cancelled one is released too,
    // with no text (-1); a running one stays (-1).
    int releasePostData(int id, std::string& text);
    bool isPostDataFinished(int id) const;
    int getPostDataStatus(int id) const;

    int startGenericHTTPRequest(bool usePost, const std::string& url, const char* headers, size_t headersLength,
                                const char* body, uint32_t bodyLength);
    int startGenericHTTPRequestWithBinaryFileDump(bool usePost, const std::string& url, const char* headers,
                                                  size_t headersLength, const char* bodyHead, uint32_t bodyHeadLength,
                                                  const std::wstring& path, const char* bodyTail,
                                                  uint32_t bodyTailLength);
    int releaseGenericHTTPRequest(int id, std::string& text);
    bool isGenericHTTPRequestFinished(int id) const;
    int getGenericHTTPRequestStatus(int id) const;

    // The process-wide back-end while this manager holds it; null otherwise.
    ZE::zecDownloadManager* backEnd() const;

private:
    class ObjectWatch;

    template <class Handler>
    int release(std::map<int, std::unique_ptr<Handler>>& table, int id, std::string& text);
    // The object is being deleted: its download leaves the table for the abandoned ones.
    void forgetObject(moxcObject* object);
    // Frees the abandoned downloads that have ended.
    void collectAbandoned();

    bool m_hasDownloads = false;
    bool m_hasUpdates = false;
    std::map<moxcObject*, std::unique_ptr<_moxcProgress>> m_objectDownloads;
    std::vector<std::unique_ptr<_moxcProgress>> m_abandoned;
    std::map<int, std::unique_ptr<_moxcTextHandler>> m_textDownloads;
    std::map<int, std::unique_ptr<_moxcRemoteProgress>> m_updates;
    std::map<int, std::unique_ptr<_moxcPostDataHandler>> m_posts;
    std::map<int, std::unique_ptr<_moxcGenericHTTPRequestHandler>> m_genericRequests;
};

}  // namespace MOX
