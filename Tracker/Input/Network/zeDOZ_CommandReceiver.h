#pragma once
// Text commands received as UDP datagrams: up to four local ports, each with a
// socket and a thread of its own, filling one first-in first-out queue of at
// most 30 texts that the tracker takes from once per frame.
//
// The ports listen on the NETWORK address (Ip1 to Ip4, 127.0.0.1 unless the
// configuration names another) and take datagrams only from 127.0.0.1 and the
// configured hosts (Host1 to Host8); a datagram from any other sender is dropped
// with a warning. The texts are carried as they came, never read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/System/zeMutex.h"
#include "Coeur/System/zeThread.h"
#include "Tracker/DOZ/Config/zeNetworkSettings.h"

namespace ZE {

class zecDOZ_CommandReceiver {
public:
    static constexpr int kPortCount = zecDOZ_NetworkSettings::kCommandPortCount;
    static constexpr int kQueueCapacity = 30;
    static constexpr size_t kDatagramCapacity = 1024;

    zecDOZ_CommandReceiver();
    // Stops every port.
    ~zecDOZ_CommandReceiver();
    zecDOZ_CommandReceiver(const zecDOZ_CommandReceiver&) = delete;
    zecDOZ_CommandReceiver& operator=(const zecDOZ_CommandReceiver&) = delete;

    // Nothing unless UseCommandReceiver is set; else (re)starts every port whose
    // CommandReceiverPort key is not 0. A port that cannot be opened is logged and skipped.
    void Start(const zecDOZ_NetworkSettings& settings);
    // False, and the text untouched, when the queue is empty; else the oldest text, removed.
    bool PopCommand(std::string& text);
    int QueuedCount();
    // Ends the port's thread (joined) and closes its socket; nothing when it has no thread.
    void Stop(int port);

private:
    enum PortState { RUNNING = 0, STOP_REQUESTED = 1, STOPPED = 2 };

    struct zesPort {
        zecDOZ_CommandReceiver* receiver = nullptr;
        int index = 0;
        std::unique_ptr<zecThread> thread;
        std::atomic<int> state{STOPPED};
        int socket = -1;
        // Written before the thread starts, only read while it runs.
        std::vector<uint32_t> allowedSenders;
        char buffer[kDatagramCapacity];
    };

    static int Run(void* port);
    static int OpenSocket(uint32_t address, uint16_t port);
    // Takes one waiting datagram; false when the receive failed.
    bool ReceiveOne(zesPort& port);
    void Append(const char* text, size_t length);

    zesPort m_ports[kPortCount];
    zecMutex m_lock;
    std::string m_queue[kQueueCapacity];  // a ring: m_first is the oldest text
    int m_first = 0;
    int m_count = 0;
};

}  // namespace ZE
