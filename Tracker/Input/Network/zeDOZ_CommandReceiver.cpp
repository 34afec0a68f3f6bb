/*
 * Carries text commands from UDP datagrams to a consumer on another thread. Start opens a socket
 * for each configured port and launches Run on it; Run waits for datagrams, ReceiveOne checks
 * length and sender, and Append copies the text into a ring that PopCommand empties. The ring and
 * its two indexes are shared and guarded by m_lock, while a port's atomic state is how Stop tells
 * its thread to end. A port's other fields are written before its thread starts and after it has
 * been joined, so they need no lock.
 */
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"

#include <cstdio>
#include <cstring>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/Platform/zePlatformSocket.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"

namespace ZE {

namespace zp = zePlatform;

namespace {

const uint32_t kLoopback = makeIpv4Address(127, 0, 0, 1);
constexpr int kSocketBufferBytes = 65535;
// How long a port waits for a datagram before it looks at its state again, and
// how long it rests after a failed wait or receive.
constexpr int kWaitMilliseconds = 10;

// The address of Ip1 to Ip4; loopback when a byte is not one.
uint32_t listeningAddress(const zecDOZ_NetworkSettings& settings) {
    for (int byte : settings.Ip)
        if (byte < 0 || byte > 255) return kLoopback;
    return makeIpv4Address(static_cast<uint8_t>(settings.Ip[0]), static_cast<uint8_t>(settings.Ip[1]),
                           static_cast<uint8_t>(settings.Ip[2]), static_cast<uint8_t>(settings.Ip[3]));
}

// Loopback and the addresses of the configured hosts; a host without an address adds none.
std::vector<uint32_t> allowedSenders(const zecDOZ_NetworkSettings& settings) {
    // Host names are resolved here, once per Start, so the receive path only compares numbers; a
    // host whose address changes later is recognised after the next Start.
    std::vector<uint32_t> allowed{kLoopback};
    for (const std::string& host : settings.Host) {
        uint32_t address = 0;
        if (zp::ipv4Lookup(host, &address)) allowed.push_back(address);
    }
    return allowed;
}

std::string addressText(uint32_t address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);  // network order
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace

zecDOZ_CommandReceiver::zecDOZ_CommandReceiver() {
    // The thread entry is static and is handed only its port, so each port carries a pointer back
    // to the receiver and its own index for the log.
    for (int i = 0; i < kPortCount; ++i) {
        m_ports[i].receiver = this;
        m_ports[i].index = i;
    }
    // A queued text has at most kDatagramCapacity bytes, so with this reserve Append can assign
    // into a slot without allocating while it holds the lock.
    for (std::string& slot : m_queue) slot.reserve(kDatagramCapacity);
}

zecDOZ_CommandReceiver::~zecDOZ_CommandReceiver() {
    // The threads use the ring and the lock, so they must be joined before those members are
    // destroyed.
    for (int i = 0; i < kPortCount; ++i) Stop(i);
}

void zecDOZ_CommandReceiver::Start(const zecDOZ_NetworkSettings& settings) {
    if (!settings.UseCommandReceiver) return;
    const uint32_t address = listeningAddress(settings);
    const std::vector<uint32_t> allowed = allowedSenders(settings);
    for (int i = 0; i < kPortCount; ++i) {
        const int number = settings.CommandReceiverPort[i];
        // A port numbered 0 is left as it is, even if an earlier Start set it running.
        if (number == 0) continue;
        // The old thread must be gone before its socket and sender list are replaced below.
        Stop(i);
        zesPort& port = m_ports[i];
        // The range is checked before the cast, which would otherwise wrap: 70000 would open port
        // 4464.
        port.socket =
            number > 0 && number <= 65535 ? OpenSocket(address, static_cast<uint16_t>(number)) : zp::kNoSocket;
        if (port.socket < 0) {
            ZE_LOG_WARNING(trackerText("WARN_UDP_LOCAL_PORT"), number);
            continue;
        }
        ZE_LOG_INFO(trackerText("INFO_UDP_LOCAL_PORT"), number);
        port.allowedSenders = allowed;
        port.thread = std::make_unique<zecThread>();
        port.state = RUNNING;
        // When the thread does not start, its object is dropped and the socket closed here,
        // because Stop does nothing for a port without a thread.
        if (port.thread->start("Command Receicer #" + std::to_string(i), &zecDOZ_CommandReceiver::Run, &port) != 0) {
            ZE_LOG_WARNING(trackerText("WARN_UDP_LOCAL_PORT"), number);
            port.thread.reset();
            port.state = STOPPED;
            zp::udpSocketClose(port.socket);
            port.socket = -1;
            continue;
        }
        port.thread->setPriority(-1);
    }
}

bool zecDOZ_CommandReceiver::PopCommand(std::string& text) {
    zecMutexLock lock(m_lock);
    if (m_count == 0) return false;
    // Copied rather than moved out, so that the slot keeps its reserved memory for later texts.
    text = m_queue[m_first];
    m_first = (m_first + 1) % kQueueCapacity;
    --m_count;
    return true;
}

int zecDOZ_CommandReceiver::QueuedCount() {
    zecMutexLock lock(m_lock);
    return m_count;
}

void zecDOZ_CommandReceiver::Stop(int index) {
    zesPort& port = m_ports[index];
    if (!port.thread) return;
    const bool running = port.state != STOPPED;
    if (running) port.state = STOP_REQUESTED;
    // Joining comes before closing, since the thread may still be waiting on the socket. That wait
    // lasts at most kWaitMilliseconds, which keeps the join short.
    port.thread->join();
    if (running) ZE_LOG_INFO(trackerText("TRACE_COMMAND_RECEIVER_THREAD_STOP"), index);
    port.thread.reset();
    zp::udpSocketClose(port.socket);
    port.socket = -1;
}

int zecDOZ_CommandReceiver::OpenSocket(uint32_t address, uint16_t port) {
    const int socket = zp::udpSocketCreate();
    if (socket < 0) return zp::kNoSocket;
    // The first failing call ends the chain, and the single close below then releases the socket
    // whichever call it was.
    if (zp::udpSocketSetOption(socket, zp::ZE_SOCKET_BROADCAST, 1) != 0 ||
        zp::udpSocketSetOption(socket, zp::ZE_SOCKET_SEND_BUFFER, kSocketBufferBytes) != 0 ||
        zp::udpSocketSetOption(socket, zp::ZE_SOCKET_RECEIVE_BUFFER, kSocketBufferBytes) != 0 ||
        zp::udpSocketBind(socket, address, port) != 0) {
        zp::udpSocketClose(socket);
        return zp::kNoSocket;
    }
    return socket;
}

int zecDOZ_CommandReceiver::Run(void* data) {
    zesPort& port = *static_cast<zesPort*>(data);
    ZE_LOG_INFO(trackerText("TRACE_COMMAND_RECEIVER_THREAD_START"), port.index);
    while (port.state != STOP_REQUESTED) {
        const int ready = zp::udpSocketWaitReadable(port.socket, kWaitMilliseconds);
        // The state is read again after the wait, so a datagram that arrives while the port is
        // stopping is not queued.
        if (ready == 0 || port.state == STOP_REQUESTED) continue;
        // The pause keeps a socket that fails at once on each call from turning this loop into a
        // busy one.
        if (ready < 0 || !port.receiver->ReceiveOne(port)) sleepMilliseconds(kWaitMilliseconds);
    }
    port.state = STOPPED;
    return 0;
}

bool zecDOZ_CommandReceiver::ReceiveOne(zesPort& port) {
    uint32_t sender = 0;
    const long length = zp::udpSocketReceiveFrom(port.socket, port.buffer, kDatagramCapacity, &sender);
    if (length < 0) return false;
    if (static_cast<size_t>(length) > kDatagramCapacity) return true;  // too long: taken, not queued
    bool allowed = false;
    for (uint32_t address : port.allowedSenders) allowed = allowed || address == sender;
    if (!allowed) {
        ZE_LOG_WARNING(trackerText("WARN_COMMAND_RECEIVER_SENDER"), addressText(sender).c_str());
        return true;
    }
    // The buffer has no terminating zero of its own, so the search is bounded by the received
    // length. The text ends at the first zero byte: five bytes "ab", 0, "cd" are queued as "ab",
    // and an empty datagram as an empty text.
    Append(port.buffer, strnlen(port.buffer, static_cast<size_t>(length)));
    return true;
}

void zecDOZ_CommandReceiver::Append(const char* text, size_t length) {
    {
        zecMutexLock lock(m_lock);
        if (m_count < kQueueCapacity) {
            // The free slot follows the newest text, wrapping at the end: with m_first 28 and
            // m_count 5 it is 33 % 30 = 3. When the ring is full the new text is dropped and the
            // older ones stay.
            m_queue[(m_first + m_count) % kQueueCapacity].assign(text, length);
            ++m_count;
            return;
        }
    }
    // Logged after the lock is released, so that PopCommand does not wait for the log.
    ZE_LOG_INFO("%s", trackerText("WARN_COMMAND_RECEIVER_OVERFLOW"));
}

}  // namespace ZE
