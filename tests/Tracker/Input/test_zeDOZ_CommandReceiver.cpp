// The UDP command receiver against an independent python sender on loopback
// addresses: the bounded queue, arrival order across ports, datagram texts, the
// configured ports, the listening address and the allowed senders.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/Platform/zePlatformSocket.h"
#include "Coeur/System/zeThread.h"
#include "Tracker/Input/Network/zeDOZ_CommandReceiver.h"
#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace zp = zePlatform;

// An upper bound for waits that include the start of a python process and the delivery of its
// datagrams.
const std::chrono::milliseconds kDeadline(10000);

// Free UDP ports on 127.0.0.1 as the system hands them out (held together so they differ).
std::vector<uint16_t> freePorts(int count) {
    std::vector<int> sockets;
    std::vector<uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(zp::udpSocketCreate());
        zp::udpSocketBind(sockets.back(), makeIpv4Address(127, 0, 0, 1), 0);
        ports.push_back(zp::udpSocketLocalPort(sockets.back()));
    }
    // Closed only after the last port is known, and before returning, so that a receiver can bind
    // them.
    for (int socket : sockets) zp::udpSocketClose(socket);
    return ports;
}

// Hex lets zero bytes and shell characters pass through a command line: "a;" becomes 613b. An
// empty text becomes a quoted empty argument, as otherwise the shell would drop it and no empty
// datagram would be sent. The bytes are read as unsigned, since a negative char would be widened
// and print more than two digits.
std::string hex(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text.empty() ? std::string("''") : text;
}

// Sends each datagram from `from` (port chosen by the system) to to:port; "" or the sender's output.
std::string pythonSend(const std::string& from, const std::string& to, uint16_t port,
                       const std::vector<std::string>& datagrams) {
    // With -c, sys.argv[0] is "-c" itself, so the arguments start at 1: sender address,
    // destination, port, then one hex text per datagram. One socket sends them all in the order
    // given.
    const std::string script = "import socket,sys\n"
                               "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                               "s.bind((sys.argv[1],0))\n"
                               "for p in sys.argv[4:]: s.sendto(bytes.fromhex(p),(sys.argv[2],int(sys.argv[3])))\n";
    std::string command = "/usr/bin/python3 -c " + test::shellQuote(script) + " " + from + " " + to + " " +
                          std::to_string(port);
    for (const std::string& datagram : datagrams) command += " " + hex(datagram);
    test::CommandResult result = test::runCommand(command);
    // The output is returned on failure, so that comparing with "" prints python's message in the
    // test report.
    return result.exitCode == 0 ? std::string() : result.output;
}

std::string send(uint16_t port, const std::vector<std::string>& datagrams) {
    return pythonSend("127.0.0.1", "127.0.0.1", port, datagrams);
}

// The position in the list is the receiver's slot, and a 0 leaves that slot without a port. The
// list must not be longer than CommandReceiverPort.
zecDOZ_NetworkSettings receiving(std::vector<int> ports) {
    zecDOZ_NetworkSettings settings;
    settings.UseCommandReceiver = true;
    for (size_t i = 0; i < ports.size(); ++i) settings.CommandReceiverPort[i] = ports[i];
    return settings;
}

// Names of the receiver threads now registered, read while the registry is locked. The prefix must
// match the registered spelling letter for letter; rfind from position 0 tests only the start of
// the name.
std::vector<std::string> receiverThreads() {
    std::vector<std::string> names;
    auto registry = lockThreadRegistry();
    for (const auto& entry : *registry)
        if (entry.first.rfind("Command Receicer #", 0) == 0) names.push_back(entry.first);
    return names;
}

class CommandReceiverTest : public test::LoggedTest {
protected:
    // Waits for exactly this count, so texts that are still queued from before have to be
    // included.
    bool waitForCount(int count) {
        return test::waitUntil([&] { return receiver.QueuedCount() == count; }, kDeadline);
    }
    // Empties the queue, oldest text first, until PopCommand returns false.
    std::vector<std::string> popAll() {
        std::vector<std::string> texts;
        std::string text;
        while (receiver.PopCommand(text)) texts.push_back(text);
        return texts;
    }

    zecDOZ_CommandReceiver receiver;
};

TEST_F(CommandReceiverTest, ThirtyTextsAreQueuedAndTheThirtyFirstIsDroppedWithAWarning) {
    const uint16_t port = freePorts(1)[0];
    receiver.Start(receiving({port}));
    std::vector<std::string> sent;
    for (int i = 0; i < 31; ++i) sent.push_back("command;" + std::to_string(i));
    ASSERT_EQ(send(port, sent), "");

    // The queue already holds 30 texts before the last datagram is handled, so waiting for the
    // count could end too early. The warning appears only once the extra one has been dropped.
    ASSERT_TRUE(test::waitUntil([&] { return !log.listener.containing("WARN_COMMAND_RECEIVER_OVERFLOW").empty(); },
                                kDeadline));
    EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "WARN_COMMAND_RECEIVER_OVERFLOW").size(), 1u);
    // The newest text is the one lost: "command;0" to "command;29" remain.
    sent.pop_back();
    EXPECT_EQ(popAll(), sent);

    // A failed pop must leave the caller's string as it was.
    std::string untouched = "kept";
    EXPECT_FALSE(receiver.PopCommand(untouched));
    EXPECT_EQ(untouched, "kept");
    // Room again once texts were taken.
    ASSERT_EQ(send(port, {"after"}), "");
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(popAll(), std::vector<std::string>{"after"});
}

TEST_F(CommandReceiverTest, TextsOfTwoPortsComeOutInArrivalOrder) {
    const std::vector<uint16_t> ports = freePorts(2);
    receiver.Start(receiving({ports[0], ports[1]}));
    const std::vector<std::pair<int, std::string>> sequence = {
        {1, "first"}, {0, "second"}, {0, "third"}, {1, "fourth"}, {0, "fifth"}};
    int count = 0;
    // Each text is waited for before the next is sent. Sent without a pause, datagrams on two
    // ports could be picked up in either order, and the expected sequence would be a matter of
    // luck.
    for (const auto& step : sequence) {
        ASSERT_EQ(send(ports[step.first], {step.second}), "");
        ASSERT_TRUE(waitForCount(++count)) << step.second;
    }
    EXPECT_EQ(popAll(), (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
}

TEST_F(CommandReceiverTest, EachDatagramGivesItsOwnTextUpToItsFirstZeroByte) {
    const uint16_t port = freePorts(1)[0];
    receiver.Start(receiving({port}));
    // Exactly fills the buffer, the longest text that still gets through.
    const std::string longest(zecDOZ_CommandReceiver::kDatagramCapacity, 'L');
    struct Case {
        std::string datagram;
        std::string text;
    };
    // The explicit lengths 7 and 5 keep the embedded zero bytes; built from the literal alone, the
    // strings would end at the first one.
    const std::vector<Case> cases = {
        {"ABCDEFGHI", "ABCDEFGHI"},
        {"xyz", "xyz"},  // nothing of the longer one before it
        {std::string("ab\0cd;e", 7), "ab"},
        {std::string("\0tail", 5), ""},
        {"", ""},
        {longest, longest},
    };
    std::vector<std::string> datagrams;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        datagrams.push_back(c.datagram);
        expected.push_back(c.text);
    }
    // One byte too long for the buffer: taken and dropped, the next one still comes.
    datagrams.push_back(longest + "X");
    // Eight datagrams are sent but seven texts expected. Since this one follows the oversized one
    // on the same port, its arrival shows that the dropped one has been dealt with.
    datagrams.push_back("last");
    expected.push_back("last");
    ASSERT_EQ(send(port, datagrams), "");
    ASSERT_TRUE(waitForCount(static_cast<int>(expected.size())));
    EXPECT_EQ(popAll(), expected);
}

TEST_F(CommandReceiverTest, OnlyConfiguredPortsRun) {
    const std::vector<uint16_t> ports = freePorts(2);
    receiver.Start(receiving({0, ports[1]}));
    // The thread is numbered by slot, counted from 0, so the second port runs as #1 although it is
    // the only one.
    EXPECT_EQ(receiverThreads(), std::vector<std::string>{"Command Receicer #1"});
    EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "INFO_UDP_LOCAL_PORT").size(), 1u);
    EXPECT_TRUE(test::waitUntil(
        [&] { return !log.listener.containing(ZE_LOG_INFO, "TRACE_COMMAND_RECEIVER_THREAD_START").empty(); },
        kDeadline));
    ASSERT_EQ(send(ports[1], {"through port 2"}), "");
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(popAll(), std::vector<std::string>{"through port 2"});

    receiver.Stop(1);
    EXPECT_TRUE(receiverThreads().empty());
    EXPECT_EQ(log.listener.containing(ZE_LOG_INFO, "TRACE_COMMAND_RECEIVER_THREAD_STOP").size(), 1u);
    // The port is free again.
    const int socket = zp::udpSocketCreate();
    // Binding succeeds with 0 only if the receiver has really let go of the port.
    EXPECT_EQ(zp::udpSocketBind(socket, makeIpv4Address(127, 0, 0, 1), ports[1]), 0);
    zp::udpSocketClose(socket);
}

TEST_F(CommandReceiverTest, WithoutUseCommandReceiverNothingIsOpened) {
    const uint16_t port = freePorts(1)[0];
    zecDOZ_NetworkSettings settings = receiving({port});
    settings.UseCommandReceiver = false;
    receiver.Start(settings);
    EXPECT_TRUE(receiverThreads().empty());
    EXPECT_TRUE(log.listener.messages().empty());
    const int socket = zp::udpSocketCreate();
    EXPECT_EQ(zp::udpSocketBind(socket, makeIpv4Address(127, 0, 0, 1), port), 0);
    zp::udpSocketClose(socket);
}

TEST_F(CommandReceiverTest, APortThatCannotBeOpenedIsLoggedAndTheOthersRun) {
    const std::vector<uint16_t> ports = freePorts(2);
    // Keeps the first port occupied while the receiver starts, so its own bind there must fail.
    const int taken = zp::udpSocketCreate();
    ASSERT_EQ(zp::udpSocketBind(taken, makeIpv4Address(127, 0, 0, 1), ports[0]), 0);
    receiver.Start(receiving({ports[0], 70000, ports[1]}));
    zp::udpSocketClose(taken);
    // One warning for the occupied port and one for 70000, which is above the highest port number,
    // 65535. The third port keeps its slot number, #2.
    EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "WARN_UDP_LOCAL_PORT").size(), 2u);
    EXPECT_EQ(receiverThreads(), std::vector<std::string>{"Command Receicer #2"});
    ASSERT_EQ(send(ports[1], {"still here"}), "");
    ASSERT_TRUE(waitForCount(1));
}

TEST_F(CommandReceiverTest, SendersOutsideLoopbackAndTheConfiguredHostsAreRefused) {
    struct Case {
        const char* host;  // Host1
        const char* sender;
        bool taken;
    };
    // A sender on another loopback address is refused unless Host1 names exactly that address; the
    // usual local address is accepted even with no host set.
    const Case cases[] = {
        {"", "127.0.0.2", false},
        {"127.0.0.3", "127.0.0.2", false},
        {"127.0.0.2", "127.0.0.2", true},
        {"", "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.sender);
        log.listener.clear();
        const uint16_t port = freePorts(1)[0];
        zecDOZ_NetworkSettings settings = receiving({port});
        settings.Host[0] = c.host;
        // A new receiver and port for each case, so no text or setting carries over from the one
        // before.
        zecDOZ_CommandReceiver own;
        own.Start(settings);
        ASSERT_EQ(pythonSend(c.sender, "127.0.0.1", port, {"from sender"}), "");
        // The marker comes from an accepted address in every case and is sent second to the same
        // port. Once it is out of the queue, the first datagram has been either queued or refused,
        // so its absence can be checked without waiting for a timeout.
        ASSERT_EQ(send(port, {"marker"}), "");
        std::vector<std::string> texts;
        std::string text;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                while (own.PopCommand(text)) texts.push_back(text);
                return !texts.empty() && texts.back() == "marker";
            },
            kDeadline));
        if (c.taken) {
            EXPECT_EQ(texts, (std::vector<std::string>{"from sender", "marker"}));
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{"marker"});
            // Only the refused datagram is warned about, not the marker.
            EXPECT_EQ(log.listener.containing(ZE_LOG_WARNING, "WARN_COMMAND_RECEIVER_SENDER").size(), 1u);
        }
    }
}

TEST_F(CommandReceiverTest, PortsListenOnTheConfiguredAddressOnly) {
    const uint16_t port = freePorts(1)[0];
    zecDOZ_NetworkSettings settings = receiving({port});
    const int address[4] = {127, 0, 0, 3};
    std::copy(address, address + 4, settings.Ip);
    receiver.Start(settings);
    // Sent to 127.0.0.1 nothing listens there; sent to 127.0.0.3 it comes.
    ASSERT_EQ(pythonSend("127.0.0.1", "127.0.0.1", port, {"elsewhere"}), "");
    // Sent second on purpose: if the receiver listened on the other address too, "elsewhere" would
    // have been queued first and would show up in the popped texts.
    ASSERT_EQ(pythonSend("127.0.0.1", "127.0.0.3", port, {"here"}), "");
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(popAll(), std::vector<std::string>{"here"});
}

}  // namespace
}  // namespace ZE
