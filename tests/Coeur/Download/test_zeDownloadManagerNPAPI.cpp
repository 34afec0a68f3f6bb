/*
 * Drives the download manager that hands its requests to a host object instead of performing them.
 * The fixture installs a TestHost that keeps each accepted record; a test then plays the server by
 * calling answer on a record and collects the outcome with waitEndOfDownload. Requests are mostly
 * made through offMain, because the manager refuses the main thread once thread support is
 * initialised. The host is set through a static call, so TearDown has to take it out again before
 * the fixture, which owns it, is destroyed.
 */
#include "Coeur/Download/NPAPI/zeDownloadManagerNPAPI.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "Coeur/Base/zeResult.h"
#include "Coeur/System/zeThread.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

// A host of the test's own: it keeps what is posted, and answers when told to.
class TestHost : public zecDownloadHost {
public:
    // Requests are posted from a worker thread while the test thread polls count, hence the lock.
    // A refusal returns before anything is stored, so postCount counts accepted requests only.
    bool post(std::shared_ptr<DownloadData> data) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (refuse) return false;
        posted.push_back(data);
        ++postCount;
        return true;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return postCount;
    }
    std::shared_ptr<DownloadData> at(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return posted.at(i);
    }
    // Performs the request as a server would: the body is the URL's text.
    static void answer(DownloadData& data, bool succeeded) {
        data.notify(ZE_DOWNLOAD_START, 0, 0);
        const std::string text = "answer to " + data.url();
        data.notify(ZE_DOWNLOAD_PROGRESS, text.size(), text.size());
        data.writeData(text.data(), text.size());
        // The final state is reported after the body, and finish comes last, so a thread waiting
        // for the end finds the whole text in place.
        data.notify(succeeded ? ZE_DOWNLOAD_DONE : ZE_DOWNLOAD_FAILED, text.size(), text.size());
        data.finish(succeeded);
    }
    std::mutex mutex;
    // Shared ownership keeps a record alive after the manager has dropped it; the cancel test
    // relies on this to send late reports.
    std::vector<std::shared_ptr<DownloadData>> posted;
    size_t postCount = 0;
    bool refuse = false;
};

class HostedDownloadTest : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        zecDownloadManagerNPAPI::setHost(&host);
    }
    void TearDown() override { zecDownloadManagerNPAPI::setHost(nullptr); }
    // Runs the call on a thread that is not the main thread.
    template <typename F>
    auto offMain(F call) {
        // The async policy forces a new thread. A deferred call would run inside get(), on the
        // very thread that has to be avoided.
        return std::async(std::launch::async, call);
    }
    TestHost host;
};

TEST_F(HostedDownloadTest, CreateChoosesTheHostBackEndAndTheMainThreadIsRefused) {
    std::unique_ptr<zecDownloadManager> manager(createDownloadManager());
    ASSERT_NE(nullptr, dynamic_cast<zecDownloadManagerNPAPI*>(manager.get()));
    initThreadSupport();
    zecDefaultPostDataHandler handler;
    EXPECT_EQ(ZE_INVALID_STATE, manager->downloadSynchronously("http://host/x", &handler));
    EXPECT_EQ(ZE_INVALID_STATE, manager->downloadAsynchronously("http://host/x", &handler, false));
    shutdownThreadSupport();
    EXPECT_EQ(0u, host.count());
    // Two calls were refused, yet exactly one line with this text is expected.
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Problem: Thread Invalid State").size());

    // The back-end is chosen when the manager is created: with no host set, the factory returns
    // another class.
    zecDownloadManagerNPAPI::setHost(nullptr);
    manager.reset(createDownloadManager());
    EXPECT_EQ(nullptr, dynamic_cast<zecDownloadManagerNPAPI*>(manager.get()));
}

TEST_F(HostedDownloadTest, AsynchronousRequestsWaitTimeOutAndAreCollectedOnce) {
    zecDownloadManagerNPAPI manager;
    const int index = offMain([&] {
        return postURLEncoded("http://host/form", "a=1", 3, &manager, nullptr);
    }).get();
    ASSERT_EQ(1, index);
    ASSERT_EQ(1u, host.count());
    EXPECT_EQ("a=1", host.at(0)->body());
    EXPECT_TRUE(host.at(0)->isPost());
    // The host has not answered yet. A timeout leaves the request registered, so the same index
    // can be waited on again below.
    EXPECT_EQ(ZE_TIMEOUT, manager.waitEndOfDownload(index));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "Timeout").size());

    TestHost::answer(*host.at(0), true);
    std::string text;
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
    EXPECT_EQ("answer to http://host/form", text);
    // The successful wait removed the request, which is why a second wait on the same index is an
    // invalid state.
    EXPECT_EQ(0u, manager.requestCount());
    EXPECT_EQ(ZE_INVALID_STATE, manager.waitEndOfDownload(index));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Download data NULL").size());

    // A host that reports failure.
    const int failing = offMain([&] { return manager.downloadAsynchronously("http://host/bad", nullptr, false); }).get();
    TestHost::answer(*host.at(1), false);
    EXPECT_EQ(ZE_FAILED, manager.waitEndOfDownload(failing));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "DownloadData has m_Succeeded flag to false").size());

    // A host that cannot take the request.
    host.refuse = true;
    // The same return value carries either an index or an error code. A refused post must leave no
    // registered request behind.
    EXPECT_EQ(ZE_SYSCALL_FAILED,
              offMain([&] { return manager.downloadAsynchronously("http://host/x", nullptr, false); }).get());
    EXPECT_EQ(0u, manager.requestCount());
}

TEST_F(HostedDownloadTest, SynchronousRequestIsPostedOnceThoughItOutlastsAWait) {
    zecDownloadManagerNPAPI manager;
    zecDefaultPostDataHandler handler;
    auto result = offMain([&] { return manager.downloadSynchronously("http://host/slow", &handler); });
    ASSERT_TRUE(test::waitUntil([&] { return host.count() == 1; }, std::chrono::seconds(10)));
    // Past one wait of the back-end, then the host answers.
    ASSERT_TRUE(test::waitUntil([&] { return !log.listener.containing(ZE_LOG_WARNING, "Timeout").empty(); },
                                std::chrono::seconds(20)));
    // The answer comes only after a timeout has been logged, and the post count is still 1
    // afterwards: the call waits again without posting again.
    TestHost::answer(*host.at(0), true);
    // get() joins the worker's result, so the handler's text is read only once the download call
    // has returned.
    EXPECT_EQ(ZE_OK, result.get());
    EXPECT_EQ(1u, host.count());
    EXPECT_EQ("answer to http://host/slow", handler.text());
}

TEST_F(HostedDownloadTest, CancelAbortsTheRegisteredRequestsAndLateReportsReachNothing) {
    zecDownloadManagerNPAPI manager;
    for (int i = 0; i < 3; ++i) {
        // Each call is finished with get() before the next starts, so the indices run 1, 2, 3 and
        // record i at the host belongs to index i + 1.
        EXPECT_EQ(i + 1, offMain([&] {
                             return manager.downloadAsynchronously("http://host/" + std::to_string(i),
                                                                   new zecDefaultPostDataHandler, true);
                         }).get());
    }
    TestHost::answer(*host.at(0), true);
    // Request 1 is collected before the cancel, which leaves 2 and 3 to be aborted.
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(1));
    EXPECT_EQ(ZE_OK, manager.cancelAllDownloads());
    EXPECT_EQ(ZE_ABORTED, manager.waitEndOfDownload(2));
    // Filled beforehand, so that the empty text below shows that an aborted wait clears its
    // output.
    std::string text = "stale";
    EXPECT_EQ(ZE_ABORTED, manager.waitEndOfDownload(3, text));
    EXPECT_EQ("", text);
    EXPECT_EQ(0u, manager.requestCount());
    // The host still holds the records: its reports go nowhere (the handlers are gone).
    EXPECT_FALSE(host.at(1)->notify(ZE_DOWNLOAD_PROGRESS, 1, 1));
    EXPECT_EQ(ZE_ABORTED, host.at(2)->writeData("x", 1));
    host.at(2)->finish(true);
}

}  // namespace
}  // namespace ZE
