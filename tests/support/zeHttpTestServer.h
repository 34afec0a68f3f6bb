#pragma once
// The loopback HTTP(S) server of tests/tools/http_test_server.py, run in the
// background for a test's scope: it serves the files of a folder and the echo,
// cut and stall paths that the script describes.

#include <string>
#include <vector>

#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

class HttpTestServer {
public:
    // With a certificate and its key, the server speaks HTTPS.
    explicit HttpTestServer(const std::string& root, const std::string& certificate = "",
                            const std::string& key = "");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by the path (which begins with "/").
    std::string url(const std::string& path) const;
    // The request lines received so far ("GET /path").
    std::vector<std::string> requests() const;

private:
    ScopedTempDir m_work;
    std::string m_scheme;
    std::string m_pid;
    int m_port = 0;
};

// A self-signed certificate for 127.0.0.1 made with openssl; false when it fails.
bool makeCertificate(const std::string& certificate, const std::string& key);

}  // namespace test
}  // namespace ZE
