#pragma once
// IPv4 datagram sockets. Addresses are 32-bit IPv4 addresses in network byte
// order; ports are in host byte order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZE {
namespace zePlatform {

// The socket errors the core tells apart.
enum zeSocketError : int {
    ZE_SOCKET_OTHER = 0,
    ZE_SOCKET_WOULD_BLOCK,
    ZE_SOCKET_IN_PROGRESS,
    ZE_SOCKET_NETWORK_DOWN,
    ZE_SOCKET_NO_BUFFERS,
    ZE_SOCKET_TIMED_OUT,
    ZE_SOCKET_HOST_UNREACHABLE,
    ZE_SOCKET_CONNECTION_RESET,
};

enum zeSocketOption : int { ZE_SOCKET_BROADCAST, ZE_SOCKET_SEND_BUFFER, ZE_SOCKET_RECEIVE_BUFFER };

// An IPv4 address given in host byte order, in network byte order.
uint32_t ipv4NetworkOrder(uint32_t hostOrder);

// The kind of the error number a call below left in errno.
zeSocketError socketErrorKind(int error);

// What udpSocketCreate answers when it makes no socket.
constexpr int kNoSocket = -1;
// A datagram socket (close-on-exec); kNoSocket with errno on failure.
int udpSocketCreate();
// Shuts the socket down both ways and closes it; 0 or errno.
int udpSocketClose(int socket);
int udpSocketSetOption(int socket, zeSocketOption option, int value);  // 0 or errno
int udpSocketBind(int socket, uint32_t address, uint16_t port);        // 0 or errno
// The local port the socket is bound to; 0 when unknown.
uint16_t udpSocketLocalPort(int socket);
// The bytes sent, or -1 with errno.
long udpSocketSendTo(int socket, const void* data, size_t count, uint32_t address, uint16_t port);
// One waiting datagram (cut to the capacity) without blocking: its length, or -1
// with errno (EAGAIN when none is waiting).
long udpSocketReceive(int socket, void* buffer, size_t capacity);
// One waiting datagram without blocking, with its sender's address: the datagram's
// whole length (bytes past the capacity are lost), or -1 with errno (EAGAIN when
// none is waiting).
long udpSocketReceiveFrom(int socket, void* buffer, size_t capacity, uint32_t* senderAddress);
// Whether a datagram is waiting; 1, 0 (none before the time-out), or ZE_FAILED with errno.
int udpSocketWaitReadable(int socket, int timeoutMilliseconds);

// The address of a dotted decimal text, read leniently: split at each ".", field
// k (its leading digits, 0 without any) is added shifted left by 8·k bits, so
// "a.b.c.d" gives the bytes a, b, c, d in memory order. True only when the text
// is exactly four fields of one to three digits, each at most 255.
bool ipv4FromDottedText(const std::string& text, uint32_t* address);
// The address of four dotted fields (ipv4FromDottedText) or of a host name;
// false for an empty text, other texts of digits and dots, and unknown names.
bool ipv4Lookup(const std::string& host, uint32_t* address);

}  // namespace zePlatform
}  // namespace ZE
