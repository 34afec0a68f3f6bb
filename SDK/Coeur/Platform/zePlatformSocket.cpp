/*
 * Wraps the system's IPv4 datagram calls and turns dotted text or host names into addresses.
 * Addresses stay in network order from parsing to sending, while ports are converted where a
 * socket address is filled or read. No state is kept here: the caller owns the descriptor from
 * udpSocketCreate to udpSocketClose, and can wait with udpSocketWaitReadable because the receiving
 * calls do not block.
 */
#include "Coeur/Platform/zePlatformSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Coeur/Base/zeResult.h"

namespace ZE {
namespace zePlatform {

namespace {

struct sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    struct sockaddr_in result;
    std::memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

}  // namespace

uint32_t ipv4NetworkOrder(uint32_t hostOrder) { return htonl(hostOrder); }

zeSocketError socketErrorKind(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names have the same number, a second case label would not compile.
        case EWOULDBLOCK:
#endif
            return ZE_SOCKET_WOULD_BLOCK;
        case EINPROGRESS: return ZE_SOCKET_IN_PROGRESS;
        case ENETDOWN: return ZE_SOCKET_NETWORK_DOWN;
        case ENOBUFS: return ZE_SOCKET_NO_BUFFERS;
        case ETIMEDOUT: return ZE_SOCKET_TIMED_OUT;
        case EHOSTUNREACH:
        case ENETUNREACH: return ZE_SOCKET_HOST_UNREACHABLE;
        case ECONNRESET:
        case ECONNREFUSED: return ZE_SOCKET_CONNECTION_RESET;
        default: return ZE_SOCKET_OTHER;
    }
}

int udpSocketCreate() { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int udpSocketClose(int socket) {
    shutdown(socket, SHUT_RDWR);  // a socket that was never connected refuses: nothing to undo
    return close(socket) == 0 ? 0 : errno;
}

int udpSocketSetOption(int socket, zeSocketOption option, int value) {
    // An option other than the two buffer sizes is taken as broadcast.
    int name = SO_BROADCAST;
    if (option == ZE_SOCKET_SEND_BUFFER) name = SO_SNDBUF;
    if (option == ZE_SOCKET_RECEIVE_BUFFER) name = SO_RCVBUF;
    return setsockopt(socket, SOL_SOCKET, name, &value, sizeof(value)) == 0 ? 0 : errno;
}

int udpSocketBind(int socket, uint32_t address, uint16_t port) {
    struct sockaddr_in local = makeAddress(address, port);
    return bind(socket, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) == 0 ? 0 : errno;
}

// After udpSocketBind with port 0 the system picks a port, and this call tells which.
uint16_t udpSocketLocalPort(int socket) {
    struct sockaddr_in local;
    socklen_t size = sizeof(local);
    if (getsockname(socket, reinterpret_cast<struct sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

long udpSocketSendTo(int socket, const void* data, size_t count, uint32_t address, uint16_t port) {
    struct sockaddr_in remote = makeAddress(address, port);
    return sendto(socket, data, count, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&remote),
                  sizeof(remote));
}

long udpSocketReceive(int socket, void* buffer, size_t capacity) {
    // Without MSG_TRUNC the result is the number of bytes copied: a datagram of 100 bytes read
    // into 60 answers 60.
    return recv(socket, buffer, capacity, MSG_DONTWAIT);
}

long udpSocketReceiveFrom(int socket, void* buffer, size_t capacity, uint32_t* senderAddress) {
    struct sockaddr_in sender;
    socklen_t size = sizeof(sender);
    std::memset(&sender, 0, sizeof(sender));
    // With MSG_TRUNC the same datagram answers 100, so a caller sees the cut by comparing the
    // result with the capacity, and must not take the result as the count of valid bytes in the
    // buffer.
    long length = recvfrom(socket, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<struct sockaddr*>(&sender), &size);
    if (length >= 0) *senderAddress = sender.sin_addr.s_addr;
    return length;
}

int udpSocketWaitReadable(int socket, int timeoutMilliseconds) {
    struct pollfd entry = {socket, POLLIN, 0};
    int ready = poll(&entry, 1, timeoutMilliseconds);
    if (ready < 0) return ZE_FAILED;
    // A pending error counts as readable, so the caller goes on to a receive call, which reports
    // it.
    return ready > 0 && (entry.revents & (POLLIN | POLLERR)) ? 1 : 0;
}

bool ipv4FromDottedText(const std::string& text, uint32_t* address) {
    uint32_t sum = 0;
    unsigned shift = 0;
    int fields = 0;
    // These flags decide only the answer; the sum is stored either way. "1.2.3.4.5" stops after
    // four fields with lastField still false, so it answers false with the address of 1.2.3.4.
    bool strict = true;
    bool lastField = false;
    size_t start = 0;
    while (start <= text.size() && shift < 32) {
        uint32_t field = 0;
        size_t end = start;
        for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
            field = field * 10 + static_cast<uint32_t>(text[end] - '0');
        // A field above 255 spills into the next byte: "256.1" gives 256 + (1 << 8) = 512.
        sum += field << shift;
        shift += 8;
        ++fields;
        const size_t dot = text.find('.', start);
        const size_t fieldEnd = dot == std::string::npos ? text.size() : dot;
        // end stops at the first character that is not a digit, so it differs from fieldEnd for
        // "1x.2". The length test also catches long runs of digits whose value wrapped round to a
        // small one.
        if (end != fieldEnd || end == start || end - start > 3 || field > 255) strict = false;
        if (dot == std::string::npos) {
            lastField = true;
            break;
        }
        start = dot + 1;
    }
    *address = sum;
    return strict && lastField && fields == 4;
}

bool ipv4Lookup(const std::string& host, uint32_t* address) {
    uint32_t dotted = 0;
    if (ipv4FromDottedText(host, &dotted)) {
        *address = dotted;
        return true;
    }
    // getaddrinfo would accept short forms such as "127.1", so texts of digits and dots that
    // failed above stop here. An empty text does too.
    if (host.find_first_not_of("0123456789.") == std::string::npos) return false;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type; only
    // the first entry is used.
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    *address = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace zePlatform
}  // namespace ZE
