// The UDP socket against python listeners and senders on the loopback address.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/Error/zeErrorReporter.h"
#include "support/zeTestSupport.h"

namespace {

// Runs the UDP socket functions against real python3 processes on the loopback address. A test
// opens the socket, lets python send or listen, then compares the bytes that arrived with what was
// sent. Error texts pass through a hook into g_reported, a vector shared by the tests, so SetUp
// empties it before installing the hook. The socket functions take no handle and work on one
// current socket, which is why a port can be asked for only after udpOpen and why TearDown closes
// it.
const uint32_t kLoopback = ZE::makeIpv4Address(127, 0, 0, 1);

std::vector<std::string> g_reported;
void recordReport(const char* text) { g_reported.push_back(text); }

class UdpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reported.clear();
        ZE::setErrorTextHook(recordReport);
    }
    void TearDown() override {
        // Closing comes before the hook is removed, so a report made during the close still
        // reaches recordReport.
        ZE::udpClose();
        ZE::setErrorTextHook(nullptr);
    }

    // Polls until `count` datagrams came or ten seconds passed.
    std::vector<std::string> receive(size_t count) {
        std::vector<std::string> datagrams;
        ZE::test::waitUntil(
            [&] {
                // One poll may deliver several datagrams, so the list can end up longer than
                // count. After a timeout it is shorter, and callers must check the size.
                ZE::udpPoll([&](const char* data, int length) {
                    datagrams.emplace_back(data, static_cast<size_t>(length));
                    return 0;
                });
                return datagrams.size() >= count;
            },
            std::chrono::seconds(10));
        return datagrams;
    }
};

// The payloads are hex strings separated by blanks and left unquoted, so the shell makes each one
// an argument and python sends each as its own datagram: "aa 0102" sends one byte, then two.
// Returns an empty string on success, otherwise the command's output.
std::string pythonSend(uint16_t port, const std::string& payloads) {
    const std::string script = "import socket,sys\n"
                               "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "for p in sys.argv[2:]: s.sendto(bytes.fromhex(p),('127.0.0.1',int(sys.argv[1])))\n";
    ZE::test::CommandResult result = ZE::test::runCommand("python3 -c " + ZE::test::shellQuote(script) + " " +
                                                         std::to_string(port) + " " + payloads);
    return result.exitCode == 0 ? std::string() : result.output;
}

TEST_F(UdpSocketTest, DatagramReachesAPythonListenerByteExact) {
    ZE::test::ScopedTempDir dir;
    const std::string portFile = dir.file("port");
    // The script binds to port 0 to get a free port and publishes the number by renaming a
    // finished file, so the polling below cannot read half a number. Binding first means a
    // datagram sent before recv() starts is queued.
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('127.0.0.1',0)); s.settimeout(60)\n"
        "open(sys.argv[1]+'.tmp','w').write(str(s.getsockname()[1]))\n"
        "import os; os.rename(sys.argv[1]+'.tmp',sys.argv[1])\n"
        "d=s.recv(65536); print(len(d), d.hex())\n";
    ZE::test::CommandResult listener;
    // runCommand returns only when python exits, and python is waiting for the datagram, so it
    // needs its own thread.
    std::thread listening([&] {
        listener = ZE::test::runCommand("python3 -c " + ZE::test::shellQuote(script) + " " +
                                        ZE::test::shellQuote(portFile));
    });
    int port = 0;
    ZE::test::waitUntil(
        [&] {
            std::ifstream(portFile) >> port;
            return port != 0;
        },
        std::chrono::seconds(60));

    ASSERT_TRUE(ZE::udpOpen(0, kLoopback));
    std::string payload(160, '\0');
    std::string expectedHex;
    for (int i = 0; i < 160; ++i) {
        // The factor 7 is odd, so the 160 bytes are all different and a shifted or swapped byte
        // shows. Values wrap at 256: i = 37 gives 262, stored as 6.
        payload[i] = static_cast<char>(i * 7 + 3);
        char byte[3];
        std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(payload[i]));
        expectedHex += byte;
    }
    if (port != 0) ZE::sendUdp(payload.data(), static_cast<int>(payload.size()), static_cast<uint16_t>(port), kLoopback);
    // The thread fills listener, so its output may be read only after the join.
    listening.join();
    ASSERT_NE(port, 0) << listener.output;
    EXPECT_EQ(listener.output, "160 " + expectedHex + "\n");
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(UdpSocketTest, ReceiverGetsEachDatagramWithItsLength) {
    ASSERT_TRUE(ZE::udpOpen(0, kLoopback));
    const uint16_t port = ZE::udpLocalPort();
    ASSERT_NE(port, 0);
    // A long datagram, then a short one: the second must not show the first's tail.
    const std::string longHex = std::string(200, 'a') + std::string(200, '5');
    ASSERT_EQ(pythonSend(port, longHex + " 0102030405"), "");
    std::vector<std::string> datagrams = receive(2);
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].size(), 200u);
    EXPECT_EQ(static_cast<unsigned char>(datagrams[0][0]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(datagrams[0][199]), 0x55);
    EXPECT_EQ(datagrams[1], std::string("\x01\x02\x03\x04\x05"));
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(UdpSocketTest, AsyncNotificationReceivesOneDatagram) {
    ASSERT_TRUE(ZE::udpOpen(0, kLoopback));
    auto lengthOf = [](const char*, int length) { return length; };
    EXPECT_EQ(ZE::udpOnAsyncMessage(8, lengthOf), 7) << "another event gives the event minus one";

    EXPECT_EQ(ZE::udpOnAsyncMessage(ZE::ZE_UDP_FD_READ, lengthOf), -1) << "nothing waiting";
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0], "[UDP] recvfrom() socket_error");

    ASSERT_EQ(pythonSend(ZE::udpLocalPort(), "00112233445566"), "");
    int result = -1;
    ZE::test::waitUntil(
        [&] {
            // An attempt on an empty socket adds a report, so the list is emptied before each
            // retry.
            g_reported.clear();
            result = ZE::udpOnAsyncMessage(ZE::ZE_UDP_FD_READ, lengthOf);
            return result >= 0;
        },
        std::chrono::seconds(10));
    // Fourteen hex digits are seven bytes, and the handler's return value is passed through as the
    // result.
    EXPECT_EQ(result, 7);
}

TEST_F(UdpSocketTest, ReopeningOnTheSamePortReplacesTheSocket) {
    ASSERT_TRUE(ZE::udpOpen(0, kLoopback));
    const uint16_t port = ZE::udpLocalPort();
    ASSERT_TRUE(ZE::udpOpen(port, kLoopback)) << "the first socket is closed before the second binds";
    EXPECT_EQ(ZE::udpLocalPort(), port);
    EXPECT_TRUE(g_reported.empty());
}

TEST_F(UdpSocketTest, FailedSendIsReported) {
    ZE::udpClose();
    const char data[4] = {1, 2, 3, 4};
    ZE::sendUdp(data, 4, 9, kLoopback);  // no socket
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0], "UDP error: SendUDP.sento():");
    EXPECT_EQ(ZE::lastErrorText(), "UDP error: SendUDP.sento():");
}

}  // namespace
