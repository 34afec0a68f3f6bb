#pragma once
// Bytes as the whole answer of an HTTP server on 127.0.0.1, read through the
// download manager's HTTP back-end: the http_response harness, and the test that
// replays its kept inputs. Transfers get short time limits, so that an answer
// that never ends stops in about a second, as the back-end's own limits stop it
// for a user; an input that runs into the harness's time-out is a transfer the
// back-end does not stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"
#include "Coeur/Platform/zePlatformHttp.h"

namespace ZE {
namespace fuzz {

constexpr long kHttpConnectSeconds = 1;
constexpr long kHttpStallSeconds = 1;

class HttpAnswerPeer {
public:
    HttpAnswerPeer() {
        zePlatform::setHttpTimeLimits(kHttpConnectSeconds, kHttpStallSeconds);
        m_server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_server, 4) != 0 ||
            getsockname(m_server, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            m_manager.openSession() != 0) {
            std::abort();
        }
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/fuzz";
    }
    ~HttpAnswerPeer() {
        m_manager.closeSession();
        close(m_server);
    }
    HttpAnswerPeer(const HttpAnswerPeer&) = delete;
    HttpAnswerPeer& operator=(const HttpAnswerPeer&) = delete;

    // One request answered with the bytes; the back-end's result.
    int exchange(const std::string& answer) {
        std::thread peer(&HttpAnswerPeer::answerOnce, this, answer);
        zecDefaultPostDataHandler handler;
        const int result = m_manager.downloadSynchronously(m_url, &handler);
        peer.join();
        return result;
    }

private:
    // Answers one connection with the bytes once the request's head is in, then closes it.
    void answerOnce(const std::string& answer) {
        const int client = accept(m_server, nullptr, nullptr);
        if (client < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
        }
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t put = send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<size_t>(put);
        }
        close(client);
    }

    int m_server = -1;
    std::string m_url;
    zecDownloadManagerWin32 m_manager;
};

}  // namespace fuzz
}  // namespace ZE
