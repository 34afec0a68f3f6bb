// The player's register of script requests over a loopback server: ids of each
// kind in their own table, states as the back-end reports them, releases that
// free the back-end's slot, and a destruction that stops what still runs.

#include "src/Managers/moxDownloadManager.h"

#include <gtest/gtest.h>

#include "Coeur/Base/zeString.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Download/zeDownloadManager.h"
#include "Coeur/System/zeThread.h"
#include "support/zeHttpTestServer.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"
#include "src/Objects/moxObject.h"

namespace MOX {
namespace {

class PlayerDownloadTest : public ZE::test::LoggedTest {
protected:
    void SetUp() override {
        ZE::test::LoggedTest::SetUp();
        ZE::test::writeWholeFile(root.file("hello.txt"), "Hello, player!");
        server = std::make_unique<ZE::test::HttpTestServer>(root.path());
        ASSERT_TRUE(server->started());
        manager = std::make_unique<moxcDownloadManager>(nullptr);
        ASSERT_NE(nullptr, manager->backEnd());
    }
    bool settles(const std::function<int()>& state) {
        return ZE::test::waitUntil([&] { const int s = state(); return s >= 2; }, std::chrono::seconds(20));
    }

    ZE::test::ScopedTempDir root;
    std::unique_ptr<ZE::test::HttpTestServer> server;
    std::unique_ptr<moxcDownloadManager> manager;
};

TEST_F(PlayerDownloadTest, EachKindKeepsItsOwnIdsAndReleasesFreeTheSlot) {
    const int text = manager->startTextDownload(server->url("/hello.txt"));
    ASSERT_EQ(1, text);
    EXPECT_EQ(ZE::ZE_FAILED, manager->getPostDataStatus(text));
    EXPECT_FALSE(manager->isPostDataFinished(text));
    ASSERT_TRUE(settles([&] { return manager->getTextDownloadStatus(text); }));
    EXPECT_EQ(ZE::ZE_DOWNLOAD_DONE, manager->getTextDownloadStatus(text));
    std::string received;
    EXPECT_EQ(ZE::ZE_OK, manager->getDownloadedText(text, received));
    EXPECT_EQ("Hello, player!", received);
    EXPECT_EQ(ZE::ZE_OK, manager->releaseTextDownload(text));
    EXPECT_EQ(ZE::ZE_BAD_INDEX, manager->getDownloadedText(text, received));
    EXPECT_EQ(ZE::ZE_FAILED, manager->getTextDownloadStatus(text));

    // The freed slot is the next request's id.
    const int post = manager->startPostData(server->url("/echo-body"), "a=b", 3);
    EXPECT_EQ(1, post);
    ASSERT_TRUE(settles([&] { return manager->getPostDataStatus(post); }));
    EXPECT_TRUE(manager->isPostDataFinished(post));
    EXPECT_EQ(ZE::ZE_OK, manager->releasePostData(post, received));
    EXPECT_EQ("a=b", received);
    EXPECT_EQ(0u, manager->backEnd()->requestCount());
}

TEST_F(PlayerDownloadTest, FailedRequestsAreReleasedWithoutText) {
    const int post = manager->startPostData(server->url("/missing"), "x", 1);
    const int generic = manager->startGenericHTTPRequest(false, server->url("/missing"), "", 0, "", 0);
    ASSERT_LT(0, post);
    ASSERT_LT(0, generic);
    ASSERT_TRUE(settles([&] { return manager->getPostDataStatus(post); }));
    ASSERT_TRUE(settles([&] { return manager->getGenericHTTPRequestStatus(generic); }));
    EXPECT_EQ(ZE::ZE_DOWNLOAD_FAILED, manager->getPostDataStatus(post));
    std::string text = "stale";
    EXPECT_EQ(ZE::ZE_FAILED, manager->releasePostData(post, text));
    EXPECT_EQ("", text);
    EXPECT_EQ(ZE::ZE_FAILED, manager->releaseGenericHTTPRequest(generic, text));
    EXPECT_EQ(ZE::ZE_FAILED, manager->getPostDataStatus(post));
    EXPECT_EQ(0u, manager->backEnd()->requestCount());

    // A start that fails leaves nothing behind.
    EXPECT_GT(0, manager->startUploadFileAsMultipartFormData(server->url("/echo-form"), L"/no/such/file", {}, "f",
                                                             "text/plain"));
    EXPECT_EQ(0u, manager->backEnd()->requestCount());
    EXPECT_EQ(ZE::ZE_BAD_INDEX, manager->stopRemoteUpdate(1));
    EXPECT_EQ(ZE::ZE_FAILED, manager->getRemoteUpdateStatus(1));
}

TEST_F(PlayerDownloadTest, DestructionStopsWhatStillRunsAndLeavesNoThread) {
    for (int i = 0; i < 2; ++i) ASSERT_LT(0, manager->startTextDownload(server->url("/stall")));
    ASSERT_LT(0, manager->startPostData(server->url("/stall"), "x", 1));
    ASSERT_TRUE(ZE::test::waitUntil([&] { return server->requests().size() == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(0, manager->getTextDownloadStatus(1));
    manager.reset();
    EXPECT_EQ(0u, ZE::lockThreadRegistry()->size());
}

// A download is keyed by its object: one deleted mid-download leaves the table at once
// (its address names nothing), and its download is collected once it has ended.
TEST_F(PlayerDownloadTest, AnObjectDeletedWhileItsFileDownloadsLeavesTheTable) {
    auto object = [&](const std::string& name) {
        auto made = std::make_unique<moxcObject>(nullptr);
        made->setResource(ZE::utf8ToWide(root.file(name)));
        return made;
    };
    std::unique_ptr<moxcObject> stalled = object("stalled.txt");
    ASSERT_EQ(ZE::ZE_OK, manager->startDownload(stalled.get(), server->url("/stall")));
    ASSERT_TRUE(ZE::test::waitUntil([&] { return server->requests().size() == 1; }, std::chrono::seconds(10)));
    moxcObject* const stalledAddress = stalled.get();
    stalled.reset();
    EXPECT_FALSE(manager->isDownloading(stalledAddress));
    EXPECT_EQ(ZE::ZE_FAILED, manager->getDownloadStatus(stalledAddress));
    EXPECT_EQ(ZE::ZE_BAD_INDEX, manager->releaseDownload(stalledAddress));

    std::unique_ptr<moxcObject> quick = object("copy.txt");
    ASSERT_EQ(ZE::ZE_OK, manager->startDownload(quick.get(), server->url("/hello.txt")));
    quick.reset();
    ASSERT_EQ(2u, manager->backEnd()->requestCount());
    // The abandoned download ends as it would have: its file is written, then its slot is freed.
    std::unique_ptr<moxcObject> stray = object("stray.txt");
    EXPECT_TRUE(ZE::test::waitUntil(
        [&] { return manager->releaseDownload(stray.get()) == ZE::ZE_BAD_INDEX && manager->backEnd()->requestCount() == 1; },
        std::chrono::seconds(20)));
    EXPECT_EQ("Hello, player!", ZE::test::readWholeFile(root.file("copy.txt")));

    // A live object's download still reports and releases as before; the stalled one ends with the manager.
    ASSERT_EQ(ZE::ZE_OK, manager->startDownload(stray.get(), server->url("/hello.txt")));
    ASSERT_TRUE(settles([&] { return manager->getDownloadStatus(stray.get()); }));
    EXPECT_EQ(ZE::ZE_DOWNLOAD_DONE, manager->getDownloadStatus(stray.get()));
    EXPECT_EQ(ZE::ZE_OK, manager->releaseDownload(stray.get()));
    manager.reset();
    EXPECT_EQ(0u, ZE::lockThreadRegistry()->size());
}

}  // namespace
}  // namespace MOX
