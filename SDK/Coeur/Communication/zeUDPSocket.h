#pragma once
// The process-wide UDP socket of the tracker's network output: opened for
// broadcast with 65,535-byte buffers, bound to a local address and port. Failures
// go to the error reporter, not to the log manager.

#include <cstdint>
#include <functional>

namespace ZE {

// Called with one received datagram: its bytes and its length.
using zeUdpReceiveCallback = std::function<int(const char* data, int length)>;

constexpr int ZE_UDP_RECEIVE_BUFFER = 8192;
constexpr uint32_t ZE_UDP_ANY_ADDRESS = 0;
constexpr uint32_t ZE_UDP_FD_READ = 1;

// a.b.c.d in network byte order, as sendUdp and udpOpen take it.
uint32_t makeIpv4Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d);

// Opens (or reopens) the socket on the local address and port. True when it is
// open and bound; a refused option still leaves a bound socket but gives false.
bool udpOpen(uint16_t port, uint32_t localAddress = ZE_UDP_ANY_ADDRESS);
// One datagram to address:port; failures are reported.
void sendUdp(const void* data, int count, uint16_t port, uint32_t address);
// Nothing to start on this system: true.
bool udpStartup();
void udpClose();
// The port the socket is bound to; 0 without a socket.
uint16_t udpLocalPort();

// A notification word: high half an error, low half the event (ZE_UDP_FD_READ).
// For a read, receives one datagram and returns the callback's result; another
// event gives the event minus one; a failed receive is reported and gives ZE_FAILED.
int udpOnAsyncMessage(uint32_t notification, const zeUdpReceiveCallback& callback);
// Receives every datagram waiting, calling back for each.
void udpPoll(const zeUdpReceiveCallback& callback);

}  // namespace ZE
