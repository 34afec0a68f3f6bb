#include "Coeur/Download/zeDownloadManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"
#include "Coeur/Platform/zePlatformHttp.h"
#include "Coeur/System/zeThread.h"
#include "support/zeHttpTestServer.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

using test::HttpTestServer;
using test::readWholeFile;
using test::writeWholeFile;

struct Event {
    int event;
    uint64_t received;
    uint64_t total;
    bool operator==(const Event& other) const {
        return event == other.event && received == other.received && total == other.total;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.event << ", " << e.received << ", " << e.total << "}";
}

// Records every event and keeps the bytes; answers as told.
class RecordingHandler : public zecDownloadManager::Handler {
public:
    bool notify(int event, const uint64_t* received, const uint64_t* total) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({event, *received, *total});
        return !(stopOnEvent >= 0 && event == stopOnEvent);
    }
    int writeData(const char* bytes, const uint64_t* length) override {
        std::lock_guard<std::mutex> lock(mutex);
        data.append(bytes, static_cast<size_t>(*length));
        return writeAnswer;
    }
    std::vector<int> kinds() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> out;
        for (const Event& e : events) out.push_back(e.event);
        return out;
    }
    std::mutex mutex;
    std::vector<Event> events;
    std::string data;
    int stopOnEvent = -1;
    int writeAnswer = 0;
};

std::string randomBytes(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

class DownloadTest : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        writeWholeFile(root.file("hello.txt"), "Hello, loopback!\n");
        writeWholeFile(root.file("big.bin"), randomBytes(3 * 1024 * 1024 + 17, 7));
        server = std::make_unique<HttpTestServer>(root.path());
        ASSERT_TRUE(server->started());
        ASSERT_EQ(ZE_OK, manager.openSession());
    }
    void TearDown() override { manager.closeSession(); }

    test::ScopedTempDir root;
    test::ScopedTempDir out;
    std::unique_ptr<HttpTestServer> server;
    zecDownloadManagerWin32 manager;
};

TEST(DownloadUrl, ParsesSchemesHostsPortsAndPaths) {
    test::LogCapture log;
    struct Case {
        std::string url;
        bool ok;
        int protocol;
        std::string host;
        uint16_t port;
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"HTTP://example.org/a", true, ZE_URL_HTTP, "example.org", 0, "/a", ""},
        {"https://user:secret@host.test:8080/p/q?x=1&y=2", true, ZE_URL_HTTPS, "host.test", 8080, "/p/q?x=1&y=2", ""},
        {"http://host:/x", true, ZE_URL_HTTP, "host", 0, "/x", ""},
        {"ftp://files.test/pub", true, ZE_URL_FTP, "files.test", 0, "/pub", ""},
        {"example.org/a", false, 0, "", 0, "", "Invalid URL: cannot find ://"},
        {"gopher://example.org/a", false, 0, "", 0, "", "Invalid URL: unknown protocol"},
        {"http://example.org", false, 0, "", 0, "", "Invalid URL: cannot find the / which begins the path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        log.listener.clear();
        int protocol = -1;
        std::string host, path;
        uint16_t port = 99;
        ASSERT_EQ(c.ok, parseURL(c.url, &protocol, &host, &port, &path));
        if (c.ok) {
            EXPECT_EQ(c.protocol, protocol);
            EXPECT_EQ(c.host, host);
            EXPECT_EQ(c.port, port);
            EXPECT_EQ(c.path, path);
        } else {
            EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, c.error).size());
        }
    }
    EXPECT_EQ("https://host.test:8080/p?a=b@c", urlForLog("https://user:secret@host.test:8080/p?a=b@c"));
    EXPECT_EQ("http://host/x", urlForLog("http://host/x"));
}

TEST(DownloadHeaders, LinesEndAtEachLineEndAndTheRestIsDropped) {
    const std::string text = "A: 1\r\nB: 2";
    std::vector<std::string> lines;
    splitHeaderLines(text.data(), text.size(), lines);
    EXPECT_EQ(std::vector<std::string>({"A: 1\r\n"}), lines);
    lines.clear();
    const std::string two = "A: 1\r\nB: 2\r\n";
    splitHeaderLines(two.data(), two.size(), lines);
    EXPECT_EQ(std::vector<std::string>({"A: 1\r\n", "B: 2\r\n"}), lines);
}

TEST_F(DownloadTest, TextDownloadGivesItsBytesAndTheEventSequence) {
    RecordingHandler handler;
    ASSERT_EQ(ZE_OK, manager.downloadSynchronously(server->url("/hello.txt"), &handler));
    EXPECT_EQ("Hello, loopback!\n", handler.data);
    const uint64_t n = handler.data.size();
    EXPECT_EQ(std::vector<Event>({{0, 0, 0}, {1, 0, n}, {1, n, n}, {2, n, n}}), handler.events);
}

TEST_F(DownloadTest, BinaryFileArrivesByteIdenticalInBlocksOfTheBufferSize) {
    RecordingHandler handler;
    ASSERT_EQ(ZE_OK, manager.downloadSynchronously(server->url("/big.bin"), &handler));
    EXPECT_TRUE(handler.data == readWholeFile(root.file("big.bin")));
    // 0, the response, four blocks (three full), done.
    ASSERT_EQ(7u, handler.events.size());
    EXPECT_EQ(zecDownloadManagerWin32::kBlockSize, handler.events[2].received);

    const std::wstring target = out.wfile("new/folder/big.bin");
    ASSERT_EQ(ZE_OK, manager.downloadFileSynchronously(server->url("/big.bin"), target, nullptr, false));
    EXPECT_TRUE(readWholeFile(out.file("new/folder/big.bin")) == readWholeFile(root.file("big.bin")));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(out.file("new/folder")),
                                std::filesystem::directory_iterator()));
}

TEST_F(DownloadTest, WithoutContentLengthEveryTotalIsZero) {
    RecordingHandler handler;
    ASSERT_EQ(ZE_OK, manager.downloadSynchronously(server->url("/nolength/hello.txt"), &handler));
    EXPECT_EQ("Hello, loopback!\n", handler.data);
    for (const Event& e : handler.events) EXPECT_EQ(0u, e.total) << e;
}

TEST_F(DownloadTest, FailuresGiveTheirCodesAndEvents) {
    {
        SCOPED_TRACE("404");
        RecordingHandler handler;
        EXPECT_EQ(ZE_NOT_FOUND, manager.downloadSynchronously(server->url("/missing.txt"), &handler));
        EXPECT_EQ(std::vector<Event>({{0, 0, 0}, {3, 0, 0}}), handler.events);
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "HTTP Request Failed : /missing.txt (404)").size());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_WARNING, "HTTP_STATUS_NOT_FOUND").size());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "sendRequest failed").size());
    }
    {
        SCOPED_TRACE("start refused");
        RecordingHandler handler;
        handler.stopOnEvent = 0;
        EXPECT_EQ(ZE_ABORTED, manager.downloadSynchronously(server->url("/hello.txt"), &handler));
        EXPECT_EQ(std::vector<int>({0}), handler.kinds());
    }
    {
        SCOPED_TRACE("handler write fails");
        RecordingHandler handler;
        handler.writeAnswer = 7;
        EXPECT_EQ(7, manager.downloadSynchronously(server->url("/hello.txt"), &handler));
        EXPECT_EQ(std::vector<int>({0, 1, 1, 3}), handler.kinds());
    }
    {
        SCOPED_TRACE("connection cut halfway");
        RecordingHandler handler;
        EXPECT_GT(0, manager.downloadSynchronously(server->url("/cut/big.bin"), &handler));
        ASSERT_FALSE(handler.events.empty());
        EXPECT_EQ(3, handler.events.back().event);
        EXPECT_NE(2, handler.kinds()[handler.kinds().size() - 2]);
    }
    {
        SCOPED_TRACE("nobody listens");
        RecordingHandler handler;
        EXPECT_EQ(ZE_SYSCALL_FAILED, manager.downloadSynchronously("http://127.0.0.1:1/x", &handler));
        EXPECT_EQ(std::vector<int>({0, 3}), handler.kinds());
    }
    {
        SCOPED_TRACE("other protocol");
        RecordingHandler handler;
        EXPECT_EQ(ZE_BAD_INDEX, manager.downloadSynchronously("file:///etc/passwd", &handler));
        EXPECT_TRUE(handler.data.empty());
    }
}

TEST_F(DownloadTest, ClosedSessionRefusesWithInvalidState) {
    zecDownloadManagerWin32 closed;
    RecordingHandler handler;
    EXPECT_EQ(ZE_INVALID_STATE, closed.downloadSynchronously(server->url("/hello.txt"), &handler));
    EXPECT_EQ(std::vector<int>({0, 3}), handler.kinds());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "invalid state (handle null)").size());
}

TEST_F(DownloadTest, FailedFileDownloadLeavesTheOldFileAsItWas) {
    writeWholeFile(out.file("big.bin"), "the good old copy");
    for (const std::string path : {"/cut/big.bin", "/missing.bin"}) {
        SCOPED_TRACE(path);
        EXPECT_GT(0, manager.downloadFileSynchronously(server->url(path), out.wfile("big.bin"), nullptr, false));
        EXPECT_EQ("the good old copy", readWholeFile(out.file("big.bin")));
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(out.path()),
                                    std::filesystem::directory_iterator()));
    }
}

TEST_F(DownloadTest, AsynchronousRequestsTakeTheFirstFreeIndex) {
    std::vector<RecordingHandler> handlers(4);
    EXPECT_EQ(1, manager.downloadAsynchronously(server->url("/hello.txt"), &handlers[0], false));
    EXPECT_EQ(2, manager.downloadAsynchronously(server->url("/hello.txt"), &handlers[1], false));
    EXPECT_EQ(3, manager.downloadAsynchronously(server->url("/hello.txt"), &handlers[2], false));
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(2));
    EXPECT_EQ("Hello, loopback!\n", handlers[1].data);
    EXPECT_EQ(2, manager.downloadAsynchronously(server->url("/missing"), &handlers[3], false));
    EXPECT_EQ(ZE_NOT_FOUND, manager.waitEndOfDownload(2));
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(1));
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(3));
    EXPECT_EQ(0u, manager.requestCount());

    const int index = manager.downloadFileAsynchronously(server->url("/big.bin"), out.wfile("a/b/c.bin"), nullptr,
                                                          false);
    ASSERT_LT(0, index);
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index));
    EXPECT_TRUE(readWholeFile(out.file("a/b/c.bin")) == readWholeFile(root.file("big.bin")));
}

TEST_F(DownloadTest, PostsArriveParsedByPython) {
    std::string text;
    {
        SCOPED_TRACE("url-encoded");
        const std::string body = "name=Ada+Lovelace&note=a%26b%3Dc&empty=";
        const int index = postURLEncoded(server->url("/echo-form"), body.data(), body.size(), &manager, nullptr);
        ASSERT_LT(0, index);
        EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
        EXPECT_NE(std::string::npos, text.find("\"content_type\": \"application/x-www-form-urlencoded\""));
        EXPECT_NE(std::string::npos,
                  text.find("\"fields\": {\"name\": \"Ada Lovelace\", \"note\": \"a&b=c\", \"empty\": \"\"}"))
            << text;
    }
    {
        SCOPED_TRACE("multipart");
        writeWholeFile(out.file("photo.jpg"), randomBytes(5000, 3));
        const std::string md5 = test::runCommand("md5sum " + test::shellQuote(out.file("photo.jpg"))).output.substr(0, 32);
        const int index = postMultipartFile(server->url("/echo-form"), {{"title", "My \"photo\""}, {"id", "42"}},
                                            "upload", out.wfile("photo.jpg"), "image/jpeg", &manager, nullptr);
        ASSERT_LT(0, index);
        EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
        EXPECT_NE(std::string::npos, text.find("\"fields\": {\"id\": \"42\", \"title\": \"My \\\"photo\\\"\"}")) << text;
        EXPECT_NE(std::string::npos, text.find("\"upload\": {\"filename\": \"photo.jpg\", \"content_type\": "
                                               "\"image/jpeg\", \"md5\": \"" + md5 + "\", \"size\": 5000}"))
            << text;
    }
    {
        SCOPED_TRACE("multipart without its file");
        EXPECT_GT(0, postMultipartFile(server->url("/echo-form"), {}, "upload", out.wfile("none.jpg"), "image/jpeg",
                                       &manager, nullptr));
        EXPECT_EQ(0u, manager.requestCount());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Failed to prepare request").size());
    }
}

TEST_F(DownloadTest, GenericRequestsSendTheirHeaderLinesAndBodies) {
    std::string text;
    const std::string headers = "X-First: one\r\nX-Second: two words\r\nX-Lost: no line end";
    int index = postRequest(server->url("/echo-request"), headers.data(), headers.size(), false, "", 0, &manager,
                            nullptr);
    ASSERT_LT(0, index);
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
    EXPECT_NE(std::string::npos, text.find("\"method\": \"GET\"")) << text;
    EXPECT_NE(std::string::npos, text.find("[\"X-First\", \"one\"], [\"X-Second\", \"two words\"]")) << text;
    EXPECT_EQ(std::string::npos, text.find("X-Lost"));

    // A body makes a POST even with the flag cleared.
    index = postRequest(server->url("/echo-request"), "", 0, false, "abc", 3, &manager, nullptr);
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
    EXPECT_NE(std::string::npos, text.find("\"method\": \"POST\"")) << text;
    EXPECT_NE(std::string::npos, text.find("\"body_length\": 3")) << text;

    // Prefix, file, suffix; empty prefix and suffix send exactly the file.
    writeWholeFile(out.file("blob.bin"), randomBytes(70000, 5));
    index = postRequestWithFile(server->url("/echo-body"), "", 0, true, "", 0, out.wfile("blob.bin"), "", 0, &manager,
                                nullptr);
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
    EXPECT_TRUE(text == readWholeFile(out.file("blob.bin")));
    index = postRequestWithFile(server->url("/echo-body"), "", 0, true, "<<", 2, out.wfile("blob.bin"), ">>", 2,
                                &manager, nullptr);
    EXPECT_EQ(ZE_OK, manager.waitEndOfDownload(index, text));
    EXPECT_TRUE(text == "<<" + readWholeFile(out.file("blob.bin")) + ">>");
    EXPECT_EQ(ZE_IO_ERROR, postRequestWithFile(server->url("/echo-body"), "", 0, true, "", 0, out.wfile("none"), "",
                                               0, &manager, nullptr));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "Failed to load file (doesn't exist)").size());

    // A failed request gives no text.
    index = postRequest(server->url("/nothing-here"), "", 0, true, "x", 1, &manager, nullptr);
    EXPECT_EQ(ZE_NOT_FOUND, manager.waitEndOfDownload(index, text));
    EXPECT_EQ("", text);
}

TEST_F(DownloadTest, StoppingWithTransfersRunningEndsThemAndLeavesNoThread) {
    std::vector<RecordingHandler> handlers(3);
    for (RecordingHandler& handler : handlers) {
        ASSERT_LT(0, manager.downloadAsynchronously(server->url("/stall"), &handler, false));
    }
    ASSERT_TRUE(test::waitUntil([&] { return server->requests().size() == 3; }, std::chrono::seconds(10)));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ZE_OK, manager.closeSession());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    RecordProperty("stop_seconds", std::to_string(seconds));
    EXPECT_EQ(0u, manager.requestCount());
    EXPECT_TRUE(lockThreadRegistry()->count("zecDownloadManagerWin32Thread") == 0);
    for (RecordingHandler& handler : handlers) EXPECT_EQ(std::vector<int>({0, 4}), handler.kinds());
}

class HttpsTest : public test::LoggedTest {
protected:
    void TearDown() override { zePlatform::setHttpTrustedCertificates(""); }
    test::ScopedTempDir keys;
    test::ScopedTempDir root;
};

TEST_F(HttpsTest, TheTrustedCertificateWorksAndAnUntrustedOneIsRefused) {
    ASSERT_TRUE(test::makeCertificate(keys.file("trusted.pem"), keys.file("trusted.key")));
    ASSERT_TRUE(test::makeCertificate(keys.file("other.pem"), keys.file("other.key")));
    writeWholeFile(root.file("secret.txt"), "over TLS");
    HttpTestServer trusted(root.path(), keys.file("trusted.pem"), keys.file("trusted.key"));
    HttpTestServer untrusted(root.path(), keys.file("other.pem"), keys.file("other.key"));
    ASSERT_TRUE(trusted.started() && untrusted.started());
    zePlatform::setHttpTrustedCertificates(keys.file("trusted.pem"));
    zecDownloadManagerWin32 manager;
    ASSERT_EQ(ZE_OK, manager.openSession());

    RecordingHandler good;
    EXPECT_EQ(ZE_OK, manager.downloadSynchronously(trusted.url("/secret.txt"), &good));
    EXPECT_EQ("over TLS", good.data);

    RecordingHandler bad;
    EXPECT_EQ(ZE_SYSCALL_FAILED, manager.downloadSynchronously(untrusted.url("/secret.txt"), &bad));
    EXPECT_TRUE(bad.data.empty());
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "certificate").size());
    manager.closeSession();
}

}  // namespace
}  // namespace ZE
