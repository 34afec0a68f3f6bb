// The standard-output capture: one at a time, bytes kept across its end, and a
// bound on what waits in memory.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Coeur/Platform/zePlatformStdoutCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace zePlatform {
namespace {

std::string takeAll(zecStdoutCapture& capture) {
    std::string taken;
    std::vector<char> buffer(1 << 20);
    while (size_t count = capture.take(buffer.data(), buffer.size())) taken.append(buffer.data(), count);
    return taken;
}

TEST(StdoutCapture, OneCaptureAtATimeAndEachStartsAfresh) {
    std::string first;
    std::string second;
    bool secondStartedBeside = true;
    bool secondStartedAfter = false;
    {
        zecStdoutCapture a;
        zecStdoutCapture b;
        ASSERT_TRUE(a.start());
        secondStartedBeside = b.start();
        std::printf("for a\n");
        a.stop();
        first = takeAll(a);
        secondStartedAfter = b.start();
        std::printf("for b\n");
        second = takeAll(b);
    }
    EXPECT_FALSE(secondStartedBeside);
    EXPECT_TRUE(secondStartedAfter);
    EXPECT_EQ(first, "for a\n");
    EXPECT_EQ(second, "for b\n");
}

// What the reader thread holds is told without reading the pipe: nothing at
// the start, the bytes once the thread took them, nothing once all are taken.
TEST(StdoutCapture, HoldsOutputFromTheReadersTakeUntilAllIsTaken) {
    zecStdoutCapture capture;
    ASSERT_TRUE(capture.start());
    const bool heldAtStart = capture.holdsOutput();
    std::fputs("held\n", stdout);
    const bool heldAfterWrite = ZE::test::waitUntil([&] { return capture.holdsOutput(); }, std::chrono::seconds(10));
    char first[2];
    const size_t firstCount = capture.take(first, sizeof first);
    const bool heldWithBytesLeft = capture.holdsOutput();
    const std::string rest = takeAll(capture);
    const bool heldAfterAll = capture.holdsOutput();
    capture.stop();
    EXPECT_FALSE(heldAtStart);
    EXPECT_TRUE(heldAfterWrite);
    EXPECT_EQ(std::string(first, firstCount) + rest, "held\n");
    EXPECT_TRUE(heldWithBytesLeft);
    EXPECT_FALSE(heldAfterAll);
}

TEST(StdoutCapture, WhatWaitsInMemoryIsBounded) {
    const size_t written = zecStdoutCapture::kMaxPendingBytes + (1u << 20);
    std::string bytes(written, 'x');
    for (size_t i = 0; i < written; i += 4096) bytes[i] = static_cast<char>('a' + (i / 4096) % 26);
    std::string taken;
    {
        zecStdoutCapture capture;
        ASSERT_TRUE(capture.start());
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        capture.stop();
        taken = takeAll(capture);
    }
    EXPECT_EQ(taken.size(), zecStdoutCapture::kMaxPendingBytes);
    EXPECT_TRUE(taken == bytes.substr(0, taken.size())) << "the oldest bytes are the ones kept";
}

}  // namespace
}  // namespace zePlatform
}  // namespace ZE
