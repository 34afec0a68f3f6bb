// The bytes as the whole answer of an HTTP server on 127.0.0.1, read through the
// download manager's HTTP back-end: status line, header lines and body alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"

namespace {

// A listening socket on a free loopback port.
int listenOnLoopback(uint16_t* port) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(server, 4) != 0 ||
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    *port = ntohs(address.sin_port);
    return server;
}

// Answers one connection with the bytes once the request's head is in, then closes it.
void answerOnce(int server, const std::string& answer) {
    const int client = accept(server, nullptr, nullptr);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint16_t port = 0;
    static const int server = listenOnLoopback(&port);
    static ZE::zecDownloadManagerWin32 manager;
    static const int opened = manager.openSession();
    if (opened != 0) std::abort();

    const std::string answer(reinterpret_cast<const char*>(data), size);
    std::thread peer(answerOnce, server, answer);
    ZE::zecDefaultPostDataHandler handler;
    manager.downloadSynchronously("http://127.0.0.1:" + std::to_string(port) + "/fuzz", &handler);
    peer.join();
    return 0;
}
