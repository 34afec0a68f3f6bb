/*
 * Sends and receives datagrams through one process-wide socket, whose handle is -1 while none is
 * open. udpOpen comes before sending or polling and replaces a socket left from an earlier call;
 * udpClose sets the handle back to -1. Data comes in through udpPoll or through a notification
 * word, and both paths fill the same static buffer before calling back. Handle and buffer have no
 * lock, so calls must be serialized.
 */
#include "Coeur/Communication/zeUDPSocket.h"

#include <cerrno>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Error/zeErrorReporter.h"
#include "Coeur/Platform/zePlatformSocket.h"

namespace ZE {

namespace {

namespace zp = zePlatform;

int g_socket = -1;
// Each receive overwrites it and adds no terminator, so a callback must go by the length and copy
// what it wants to keep.
char g_receiveBuffer[ZE_UDP_RECEIVE_BUFFER];

void report(unsigned flags, const char* text) { reportError(flags, __LINE__, __FILE__, "%s", text); }

const char* sendErrorText(zp::zeSocketError kind) {
    switch (kind) {
        case zp::ZE_SOCKET_WOULD_BLOCK:
            return "UDP error: The socket is marked as nonblocking and the requested operation would block";
        case zp::ZE_SOCKET_IN_PROGRESS: return "UDP error: Provider Still Processing Callback";
        case zp::ZE_SOCKET_NETWORK_DOWN: return "UDP error: Network Subsystem has failed";
        case zp::ZE_SOCKET_NO_BUFFERS: return "UDP error: Overrun";
        case zp::ZE_SOCKET_TIMED_OUT:
            return "UDP error: The connection has been dropped, because of a network failure or because the "
                   "system on the other end went down without notice";
        case zp::ZE_SOCKET_HOST_UNREACHABLE: return "UDP error: Host Unreachable";
        default: return nullptr;
    }
}

// One datagram into the receive buffer: its length, or ZE_FAILED after reporting.
int receiveDatagram(unsigned failureFlags) {
    long length = zp::udpSocketReceive(g_socket, g_receiveBuffer, sizeof(g_receiveBuffer));
    if (length >= 0) return static_cast<int>(length);
    if (zp::socketErrorKind(errno) == zp::ZE_SOCKET_CONNECTION_RESET)
        report(failureFlags, "[UDP] Remote Host not found for a message");
    else
        report(failureFlags, "[UDP] recvfrom() socket_error");
    return ZE_FAILED;
}

bool setOption(zp::zeSocketOption option, int value, const char* failureText) {
    if (zp::udpSocketSetOption(g_socket, option, value) == 0) return true;
    report(6, failureText);
    return false;
}

}  // namespace

uint32_t makeIpv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // The casts come first because a uint8_t is promoted to int, where a value of 128 or more
    // shifted by 24 would reach the sign bit. Bytes 1, 2, 3, 4 make 0x01020304 before the
    // reordering.
    return zp::ipv4NetworkOrder(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                                static_cast<uint32_t>(c) << 8 | d);
}

bool udpStartup() { return true; }

bool udpOpen(uint16_t port, uint32_t localAddress) {
    if (g_socket != -1) {
        int error = zp::udpSocketClose(g_socket);
        // Cleared before the error test, so a failed close leaves no stale handle and the next
        // call starts afresh.
        g_socket = -1;
        if (error != 0) {
            report(2, "duZezadoDidov : [UDP] socket() error");
            return false;
        }
    }
    g_socket = zp::udpSocketCreate();
    if (g_socket == -1) {
        report(6, "duZezadoDidov : [UDP] socket() error");
        return false;
    }
    bool result = setOption(zp::ZE_SOCKET_BROADCAST, 1, "duZezadoDidov : [UDP] SetSocketOptions SO_BROADCAST");
    // setOption stands left of && so that this option is still tried after an earlier one was
    // refused, while result stays false.
    result = setOption(zp::ZE_SOCKET_SEND_BUFFER, 0xFFFF, "duZezadoDidov : [UDP] SetSocketOptions SO_SNDBUF") &&
             result;
    result = setOption(zp::ZE_SOCKET_RECEIVE_BUFFER, 0xFFFF, "duZezadoDidov : [UDP] SetSocketOptions SO_RCVBUF") &&
             result;
    if (zp::udpSocketBind(g_socket, localAddress, port) != 0) {
        report(6, "duZezadoDidov : [UDP] bind() error");
        return false;
    }
    return result;
}

void sendUdp(const void* data, int count, uint16_t port, uint32_t address) {
    // The negative test comes first, as the cast to size_t would turn -1 into a huge length.
    if (count >= 0 && zp::udpSocketSendTo(g_socket, data, static_cast<size_t>(count), address, port) >= 0) return;
    if (const char* text = sendErrorText(zp::socketErrorKind(errno))) report(1, text);
    report(2, "UDP error: SendUDP.sento():");
}

void udpClose() {
    if (g_socket == -1) return;
    zp::udpSocketClose(g_socket);
    g_socket = -1;
}

uint16_t udpLocalPort() { return g_socket == -1 ? 0 : zp::udpSocketLocalPort(g_socket); }

int udpOnAsyncMessage(uint32_t notification, const zeUdpReceiveCallback& callback) {
    // 0x00050001 splits into error 5 and event 1: the error is reported, yet a datagram is still
    // received. 0x00000002 holds event 2 and returns 1 without receiving.
    const uint32_t error = notification >> 16;
    const int event = static_cast<int>(notification & 0xFFFF);
    if (error != 0) report(2, "Error in asynch notification message:FD_READ");
    if (event != static_cast<int>(ZE_UDP_FD_READ)) return event - 1;
    int length = receiveDatagram(2);
    if (length < 0) return ZE_FAILED;
    return callback(g_receiveBuffer, length);
}

void udpPoll(const zeUdpReceiveCallback& callback) {
    if (g_socket == -1) return;
    while (true) {
        int ready = zp::udpSocketWaitReadable(g_socket, 0);
        if (ready < 0) {
            report(6, "poll() error");
            return;
        }
        if (ready == 0) return;
        int length = receiveDatagram(6);
        // A failed receive is already reported and just skips the callback; the loop goes on to
        // the next wait. The callback's result is not used here.
        if (length >= 0) callback(g_receiveBuffer, length);
    }
}

}  // namespace ZE
